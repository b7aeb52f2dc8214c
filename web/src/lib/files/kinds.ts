// What kind of file a chat attachment is, how it can be previewed, and the limits on attachments.

/** What the checks need to know about a file: a picked browser file gives its name, size and type. */
export interface FileDescription {
  name: string;
  /** Bytes. */
  size: number;
  /** May be empty when the browser could not tell. */
  mime: string;
}

export type FileKind =
  | "image"
  | "pdf"
  | "sheet"
  | "csv"
  | "slides"
  | "doc"
  | "audio"
  | "video"
  | "archive"
  | "code"
  | "text"
  | "other";

export type PreviewKind =
  | "none"
  | "image"
  | "pdf"
  | "sheet"
  | "doc"
  | "slides"
  | "audio"
  | "video"
  | "table"
  | "markdown"
  | "code"
  | "text";

export const MAX_FILES_PER_MESSAGE = 10;
export const MAX_ATTACHMENT_BYTES = 26_214_400;
/** SVG, CSV/TSV, markdown, code and text files are read whole into the page, so they stay small. */
export const MAX_TEXT_PREVIEW_BYTES = 2_097_152;
export const MAX_XLSX_PREVIEW_BYTES = 10_485_760;
export const MAX_DOCX_PREVIEW_BYTES = 20_971_520;
export const MAX_PPTX_PREVIEW_BYTES = 52_428_800;

/**
 * The text after the last dot, lower-cased; null when there is no dot or the only dot is the
 * first character (".bashrc"). A name ending in a dot has the empty extension.
 */
export function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return null;
  return name.slice(dot + 1).toLowerCase();
}

const SHEET_EXTENSIONS = new Set(["xlsx", "xls", "ods"]);
const CSV_EXTENSIONS = new Set(["csv", "tsv"]);
const SLIDES_EXTENSIONS = new Set(["pptx", "ppt", "odp"]);
const DOC_EXTENSIONS = new Set(["docx", "doc", "odt", "rtf"]);
const ARCHIVE_EXTENSIONS = new Set(["zip", "gz", "tar", "7z", "rar"]);
const CODE_EXTENSIONS = new Set([
  "js", "mjs", "ts", "tsx", "jsx", "py", "go", "rs", "java", "kt", "swift", "rb", "php", "c", "h",
  "cpp", "cs", "sh", "json", "yaml", "yml", "toml", "xml", "html", "htm", "css", "scss", "sql",
]);
const TEXT_EXTENSIONS = new Set(["txt", "md", "markdown", "log"]);

function has(set: ReadonlySet<string>, ext: string | null): boolean {
  return ext !== null && set.has(ext);
}

export function fileKind(file: Pick<FileDescription, "name" | "mime">): FileKind {
  const mime = (file.mime ?? "").toLowerCase();
  const ext = extensionOf(file.name ?? "");
  if (mime.startsWith("image/")) return "image";
  if (mime === "application/pdf" || ext === "pdf") return "pdf";
  if (mime.includes("spreadsheet") || mime === "application/vnd.ms-excel" || has(SHEET_EXTENSIONS, ext)) return "sheet";
  if (mime === "text/csv" || mime === "text/tab-separated-values" || has(CSV_EXTENSIONS, ext)) return "csv";
  if (mime.includes("presentation") || mime === "application/vnd.ms-powerpoint" || has(SLIDES_EXTENSIONS, ext)) {
    return "slides";
  }
  if (mime.includes("wordprocessing") || mime === "application/msword" || has(DOC_EXTENSIONS, ext)) return "doc";
  if (mime.startsWith("audio/")) return "audio";
  if (mime.startsWith("video/")) return "video";
  if (has(ARCHIVE_EXTENSIONS, ext) || mime.includes("zip") || mime.includes("compressed")) return "archive";
  if (
    has(CODE_EXTENSIONS, ext) ||
    mime === "application/json" ||
    mime === "text/javascript" ||
    mime.startsWith("text/x-")
  ) {
    return "code";
  }
  if (mime.startsWith("text/") || has(TEXT_EXTENSIONS, ext)) return "text";
  return "other";
}

/**
 * How a file can be shown inside the page. MIME types are compared without regard to case, so
 * "image/SVG+xml" is still shown as source text and still held to the text limit.
 */
export function previewKind(file: FileDescription): PreviewKind {
  const mime = (file.mime ?? "").toLowerCase();
  const ext = extensionOf(file.name ?? "");
  const size = file.size;
  const kind = fileKind(file);
  if (mime === "image/svg+xml") return size <= MAX_TEXT_PREVIEW_BYTES ? "code" : "none";
  switch (kind) {
    case "image":
      return mime === "image/heic" ? "none" : "image";
    case "pdf":
      return "pdf";
    case "sheet":
      return ext === "xlsx" && size <= MAX_XLSX_PREVIEW_BYTES ? "sheet" : "none";
    case "doc":
      return ext === "docx" && size <= MAX_DOCX_PREVIEW_BYTES ? "doc" : "none";
    case "slides":
      return ext === "pptx" && size <= MAX_PPTX_PREVIEW_BYTES ? "slides" : "none";
    case "audio":
      return "audio";
    case "video":
      return "video";
    default:
      break;
  }
  if (size > MAX_TEXT_PREVIEW_BYTES) return "none";
  if (kind === "csv") return "table";
  if (ext === "md" || ext === "markdown" || mime === "text/markdown") return "markdown";
  if (kind === "code") return "code";
  if (kind === "text") return "text";
  return "none";
}

const LANGUAGE_OF_EXTENSION: Readonly<Record<string, string>> = {
  js: "javascript",
  mjs: "javascript",
  ts: "typescript",
  py: "python",
  rb: "ruby",
  rs: "rust",
  kt: "kotlin",
  sh: "bash",
  yml: "yaml",
  htm: "html",
  cs: "csharp",
  h: "c",
  md: "markdown",
};

/** The highlighter's language word for a file; the renderer decides whether it knows it. */
export function codeLanguageOf(name: string): string {
  const ext = extensionOf(name) ?? "";
  return Object.hasOwn(LANGUAGE_OF_EXTENSION, ext) ? LANGUAGE_OF_EXTENSION[ext]! : ext;
}

function oneDecimal(value: number): string {
  return String(Math.round(value * 10) / 10);
}

export function formatFileSize(bytes: number): string {
  if (bytes >= 1024 ** 3) return `${oneDecimal(bytes / 1024 ** 3)} GB`;
  if (bytes >= 1024 ** 2) return `${oneDecimal(bytes / 1024 ** 2)} MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} bytes`;
}

/**
 * The sentence that refuses a file, or null when it may be uploaded. `countSoFar` is the number
 * of the message's files that have not failed, those accepted earlier in the same batch included.
 */
export function checkAttachment(
  file: FileDescription,
  countSoFar: number,
  maxBytes: number = MAX_ATTACHMENT_BYTES,
): string | null {
  if (countSoFar >= MAX_FILES_PER_MESSAGE) return `A message can carry up to ${MAX_FILES_PER_MESSAGE} files.`;
  if (!(file.size > 0)) return `${file.name} is empty.`;
  if (file.size > maxBytes) {
    return `${file.name} is ${formatFileSize(file.size)}; files can be up to ${formatFileSize(maxBytes)}.`;
  }
  return null;
}
