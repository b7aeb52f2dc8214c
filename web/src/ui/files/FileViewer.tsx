// The full-window preview a file card opens (its own chunk, loaded on the first opening): the
// content is fetched from a short-lived inline link and drawn by its preview kind; anything
// without a preview offers a download.

import { useEffect, useMemo, useState } from "react";
import { WindowButtons } from "../../lib/desktop/index.js";
import {
  codeLanguageOf,
  formatFileSize,
  loadPreview,
  uploadErrorText,
  type PreviewData,
  type PreviewFile,
} from "../../lib/files/index.js";
import { CodeBlock, MarkdownView } from "../content/index.js";
import { Icon } from "../Icon.js";
import { Button, Dialog, IconButton, lazyScreen } from "../primitives/index.js";
import { download } from "./FileCard.js";
import { DocxPreview, ImagePreview, PaperFrame, SheetPreview, SlidesPreview, TablePreview } from "./previews.js";
import "./files.css";

const PdfPreview = lazyScreen(() => import("./PdfPreview.js").then((m) => m.default));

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
