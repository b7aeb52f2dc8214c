// Images pasted into the page: files from the clipboard, an image inside pasted HTML, and a
// screenshot that only the shell's clipboard can read.
import { invoke, isInShell } from "./bridge.js";

const EXTENSIONS: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
  "image/bmp": "bmp",
};

const two = (value: number) => String(value).padStart(2, "0");

export function pastedFileName(mime: string, time: Date | number = Date.now()): string {
  const at = new Date(time);
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  const clock = `${two(at.getHours())}.${two(at.getMinutes())}.${two(at.getSeconds())}`;
  return `Pasted image ${date} ${clock}.${EXTENSIONS[mime] ?? "png"}`;
}

/** Names that browsers and other programs give every pasted image. */
const GENERIC_NAMES: ReadonlySet<string> = new Set(["image.png", "image.jpg", "image.jpeg", "image.gif", "image.webp", "image.bmp"]);

export function normalisePastedFile(file: File): File {
  if (!file.type.startsWith("image/")) return file;
  if (file.name && !GENERIC_NAMES.has(file.name.toLowerCase())) return file;
  return new File([file], pastedFileName(file.type), { type: file.type, lastModified: file.lastModified });
}

export function filesFromClipboard(data: DataTransfer | null | undefined): File[] {
  if (!data) return [];
  const files = Array.from(data.files ?? []);
  if (files.length > 0) return files.map(normalisePastedFile);
  const fromItems: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== "file") continue;
    const file = item.getAsFile();
    if (file) fromItems.push(normalisePastedFile(file));
  }
  return fromItems;
}

const isWebUrl = (text: string) => /^https?:\/\/\S+$/i.test(text);

/** The image source of pasted HTML when the paste is an image rather than text. */
export function imageFromPastedHtml(data: Pick<DataTransfer, "getData"> | null | undefined): string | null {
  if (!data) return null;
  const html = data.getData("text/html") ?? "";
  if (!/<img\b/i.test(html)) return null;
  const plain = (data.getData("text/plain") ?? "").trim();
  if (plain !== "" && !isWebUrl(plain)) return null;
  // Parsed as an inert document: nothing in it loads or runs.
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const img of Array.from(doc.querySelectorAll("img"))) {
    const src = (img.getAttribute("src") ?? "").trim();
    if (/^data:image\//i.test(src) || isWebUrl(src)) return src;
  }
  return null;
}

export async function fetchPastedImage(url: string, fetcher: typeof fetch = (input, init) => fetch(input, init)): Promise<File | null> {
  try {
    const response = await fetcher(url);
    if (!response.ok) return null;
    const blob = await response.blob();
    const type = blob.type.split(";")[0]!.trim().toLowerCase();
    if (!type.startsWith("image/")) return null;
    return new File([blob], pastedFileName(type), { type });
  } catch {
    return null;
  }
}

export function isClipboardEmpty(data: DataTransfer | null | undefined): boolean {
  if (!data) return true;
  const hasFiles = (data.files?.length ?? 0) > 0;
  return !hasFiles && (data.getData("text/plain") ?? "").trim() === "" && (data.getData("text/html") ?? "").trim() === "";
}

interface ShellImage {
  width: number;
  height: number;
  rgba: Uint8Array;
}

function asShellImage(value: unknown): ShellImage | null {
  if (!value || typeof value !== "object") return null;
  const { width, height, rgba } = value as { width?: unknown; height?: unknown; rgba?: unknown };
  if (typeof width !== "number" || typeof height !== "number" || !ArrayBuffer.isView(rgba)) return null;
  const bytes = new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.byteLength);
  return { width, height, rgba: bytes };
}

/** The shell clipboard's image as a PNG file; nothing outside the shell or on any failure. */
export async function readShellClipboardImage(): Promise<File | null> {
  if (!isInShell()) return null;
  try {
    const image = asShellImage(await invoke("plugin:clipboard-manager|read_image"));
    if (!image || image.width <= 0 || image.height <= 0) return null;
    if (image.rgba.byteLength !== image.width * image.height * 4) return null;
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.putImageData(new ImageData(new Uint8ClampedArray(image.rgba), image.width, image.height), 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) return null;
    return new File([blob], pastedFileName("image/png"), { type: "image/png" });
  } catch {
    return null;
  }
}

/**
 * The files a paste attaches, in the page's order: the clipboard's files; else the image of
 * pasted HTML, downloaded; else, with `shellImage` and only when the clipboard data is empty, the
 * shell clipboard's image (a screenshot copied in another program arrives this way). Empty when
 * none applies, so the paste stays an ordinary text paste.
 */
export async function pastedFiles(
  data: DataTransfer | null | undefined,
  { shellImage = false, fetcher }: { shellImage?: boolean; fetcher?: typeof fetch } = {},
): Promise<File[]> {
  const files = filesFromClipboard(data);
  if (files.length > 0) return files;
  const source = imageFromPastedHtml(data);
  if (source) {
    const image = await fetchPastedImage(source, fetcher);
    return image ? [image] : [];
  }
  if (shellImage && isClipboardEmpty(data)) {
    const image = await readShellClipboardImage();
    return image ? [image] : [];
  }
  return [];
}

/** Whether a paste must be left to what has the focus: text fields, selection boxes, editable text. */
export function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return Boolean(target.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]'));
}

/** Whether a paste should attach something at all: the data carries files or an image. */
export function mayAttach(data: DataTransfer | null | undefined): boolean {
  return filesFromClipboard(data).length > 0 || imageFromPastedHtml(data) !== null;
}
