// A file's card (its icon, name, size, Open and Download) and the preview it opens, whose code
// loads the first time a file is opened.

import { useState } from "react";
import { apiClient } from "../../lib/api/index.js";
import { openInBrowser } from "../../lib/desktop/links.js";
import { fileKind, formatFileSize, previewKind, uploadErrorText, type FileKind, type PreviewFile } from "../../lib/files/index.js";
import { Icon } from "../Icon.js";
import { Button, cx, IconButton, lazyScreen, LoadingDialog } from "../primitives/index.js";
import "./files.css";

const FileViewer = lazyScreen(() => import("./FileViewer.js").then((m) => m.FileViewer));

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
export async function download(file: PreviewFile): Promise<void> {
  const { url } = await apiClient().chatFilesApi.link(file.id, "attachment");
  await openInBrowser(url);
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
      {viewing && <FileViewer fallback={<LoadingDialog width={1400} height={640} />} file={file} onClose={() => setViewing(false)} />}
    </div>
  );
}
