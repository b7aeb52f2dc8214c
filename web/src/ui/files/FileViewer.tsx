// File cards and the full-window preview they open: the content is fetched from a short-lived
// inline link and drawn by its preview kind; anything without a preview offers a download.

import { useEffect, useMemo, useState } from "react";
import { apiClient } from "../../lib/api/index.js";
import { WindowButtons } from "../../lib/desktop/index.js";
import { openInBrowser } from "../../lib/desktop/links.js";
import {
  codeLanguageOf,
  fileKind,
  formatFileSize,
  loadPreview,
  previewKind,
  uploadErrorText,
  type FileKind,
  type PreviewData,
  type PreviewFile,
} from "../../lib/files/index.js";
import { CodeBlock, MarkdownView } from "../content/index.js";
import { Icon } from "../Icon.js";
import { Button, cx, Dialog, IconButton, lazyScreen } from "../primitives/index.js";
import { DocxPreview, ImagePreview, PaperFrame, SheetPreview, SlidesPreview, TablePreview } from "./previews.js";
import "./files.css";

const PdfPreview = lazyScreen(() => import("./PdfPreview.js").then((m) => m.default));

const BADGES: Record<FileKind, { badge: string; colour: string }> = {
  image: { badge: "IMG", colour: "var(--vesko-crew-plum)" },
  pdf: { badge: "PDF", colour: "var(--vesko-crew-rose)" },
  sheet: { badge: "XLS", colour: "var(--vesko-crew-moss)" },
  csv: { badge: "CSV", colour: "var(--vesko-crew-teal)" },
  doc: { badge: "DOC", colour: "var(--vesko-crew-cobalt)" },
  slides: { badge: "PPT", colour: "var(--vesko-crew-tangerine)" },
  code: { badge: "CODE", colour: "var(--vesko-text-2)" },
  text: { badge: "TXT", colour: "var(--vesko-text-2)" },
  archive: { badge: "ZIP", colour: "var(--vesko-text-2)" },
  audio: { badge: "AUD", colour: "var(--vesko-text-2)" },
  video: { badge: "VID", colour: "var(--vesko-text-2)" },
  other: { badge: "FILE", colour: "var(--vesko-text-3)" },
};

export function FileIcon({ file, size = 36 }: { file: Pick<PreviewFile, "name" | "mime">; size?: number }) {
  const { badge, colour } = BADGES[fileKind(file)];
  return (
    <span className="vesko-file-icon" style={{ width: size, height: size, color: colour }} aria-hidden="true">
      <Icon name="file" size={size} />
      <span className="vesko-file-badge" style={{ background: colour, fontSize: Math.max(7, Math.round(size / 4.5)) }}>
        {badge}
      </span>
    </span>
  );
}

/** Opens the file's attachment link in the user's browser. */
async function download(file: PreviewFile): Promise<void> {
  const { url } = await apiClient().chatFilesApi.link(file.id, "attachment");
  await openInBrowser(url);
}

function isAbort(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === "AbortError";
}

export interface FileViewerProps {
  file: PreviewFile;
  onClose: () => void;
  /** How the content is loaded; the service's inline link unless a test gives another. */
  load?: typeof loadPreview;
}

/** What makes a file another file: an equal description drawn again is the same file. */
const fileKey = (file: PreviewFile) => JSON.stringify([file.id, file.name, file.mime, file.size]);

export function FileViewer({ file: given, onClose, load = loadPreview }: FileViewerProps) {
  // The card is drawn again with an equal new object whenever its list reloads; only another
  // file starts another load.
  const key = fileKey(given);
  const file = useMemo(() => given, [key]);
  const [state, setState] = useState<{ file: PreviewFile; data?: PreviewData; error?: string } | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    setState(null);
    load(file, controller.signal).then(
      (data) => !controller.signal.aborted && setState({ file, data }),
      (error: unknown) => !controller.signal.aborted && !isAbort(error) && setState({ file, error: uploadErrorText(error) }),
    );
    return () => controller.abort();
  }, [file, load]);
  const [downloadError, setDownloadError] = useState<string | null>(null);
  const onDownload = () => {
    setDownloadError(null);
    download(file).catch((error: unknown) => setDownloadError(uploadErrorText(error)));
  };
  // A result of another file is never shown, not even for the moment before the new load starts.
  const current = state?.file === file ? state : null;
  const opening = <p className="vesko-preview-note vesko-preview-opening">Opening {file.name}…</p>;

  let content;
  if (downloadError) content = <p role="alert" className="vesko-preview-error">{downloadError}</p>;
  else if (!current) content = opening;
  else if (current.error !== undefined) content = <p role="alert" className="vesko-preview-error">{current.error}</p>;
  else content = <PreviewContent file={file} data={current.data!} opening={opening} onDownload={onDownload} />;

  return (
    <Dialog label={file.name} onClose={onClose} className="vesko-file-viewer">
      <header className="vesko-file-viewer-head">
        <Icon name="file" size={18} />
        <span className="vesko-ellipsis vesko-file-viewer-name">{file.name}</span>
        <span className="vesko-muted">{formatFileSize(file.size)}</span>
        <span className="vesko-file-viewer-actions">
          <IconButton icon="download" label="Download" variant="ghost" onClick={onDownload} />
          <IconButton icon="close" label="Close preview" title="Close (Esc)" variant="ghost" onClick={onClose} />
        </span>
        {/* The preview covers the window's own buttons, so it carries them. */}
        <WindowButtons height={40} />
      </header>
      <div className="vesko-file-viewer-body">{content}</div>
    </Dialog>
  );
}

function PreviewContent({ file, data, opening, onDownload }: { file: PreviewFile; data: PreviewData; opening: React.ReactNode; onDownload: () => void }) {
  switch (data.kind) {
    case "image":
      return <ImagePreview url={data.url} name={file.name} />;
    case "pdf":
      return (
        <PdfPreview fallback={opening} url={data.url} name={file.name} />
      );
    case "audio":
      return (
        <div className="vesko-media-preview">
          <audio src={data.url} controls aria-label={file.name} />
        </div>
      );
    case "video":
      return (
        <div className="vesko-media-preview vesko-video-preview">
          <video src={data.url} controls aria-label={file.name} />
        </div>
      );
    case "doc":
      return (
        <PaperFrame>
          <DocxPreview blocks={data.blocks} more={data.more} />
        </PaperFrame>
      );
    case "slides":
      return <SlidesPreview slides={data.slides} total={data.total} more={data.more} />;
    case "sheet":
      return <SheetPreview sheets={data.sheets} total={data.total} />;
    case "table":
      return <TablePreview rows={data.rows} label={file.name} more={data.more} wide={data.wide} long={data.long} />;
    case "markdown":
      return (
        <PaperFrame>
          {data.text.trim() === "" ? <p className="vesko-doc-empty">This page is empty.</p> : <MarkdownView text={data.text} />}
        </PaperFrame>
      );
    case "code":
      return (
        <div className="vesko-code-preview">
          <CodeBlock language={codeLanguageOf(file.name)} text={data.text} />
        </div>
      );
    case "text":
      return (
        <PaperFrame>
          <pre className="vesko-text-preview">{data.text}</pre>
        </PaperFrame>
      );
    default:
      return (
        <div className="vesko-preview-none">
          <p>There's no preview for this kind of file. Download it to open it.</p>
          <Button onClick={onDownload}>Download</Button>
        </div>
      );
  }
}

export interface FileCardProps {
  file: PreviewFile;
  /** Replaces the card's own viewer. */
  onOpen?: (file: PreviewFile) => void;
  /** Drawn for a coloured (primary) bubble. */
  onColor?: boolean;
}

export function FileCard({ file, onOpen, onColor = false }: FileCardProps) {
  const [viewing, setViewing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const canPreview = previewKind(file) !== "none";
  const onDownload = () => {
    setError(null);
    download(file).catch((e: unknown) => setError(uploadErrorText(e)));
  };
  const open = () => (onOpen ? onOpen(file) : setViewing(true));
  return (
    <div className={cx("vesko-file-card", onColor && "vesko-file-card-on-color")}>
      <button
        type="button"
        className="vesko-file-card-main"
        title={canPreview ? `Open ${file.name}` : `Download ${file.name}`}
        aria-label={canPreview ? `Open ${file.name}` : `Download ${file.name}`}
        onClick={canPreview ? open : onDownload}
      >
        <FileIcon file={file} />
        <span className="vesko-file-card-text">
          <span className="vesko-ellipsis">{file.name}</span>
          {error ? (
            <span role="alert" className="vesko-file-card-error">
              {error}
            </span>
          ) : (
            <span className="vesko-muted">{formatFileSize(file.size)}</span>
          )}
        </span>
      </button>
      {canPreview && (
        <Button variant="secondary" size="sm" onClick={open}>
          Open
        </Button>
      )}
      <IconButton icon="download" label={`Download ${file.name}`} variant="ghost" size={30} iconSize={16} onClick={onDownload} />
      {viewing && <FileViewer file={file} onClose={() => setViewing(false)} />}
    </div>
  );
}
