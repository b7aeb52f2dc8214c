// One page, full window: its title, the line editor or the Markdown text beside its preview,
// the save state, and the banners for a newer version, a conflict and a failed save. Every way
// out starts the save of what is unsaved and leaves without waiting for it.
import { memo, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { apiClient, errorMessage, type ApiGroups } from "../../lib/api/index.js";
import { pageChatHub } from "../../lib/hooks/index.js";
import { pageStatusLine } from "../../lib/pages/draft.js";
import { pageDateLabel, previewPieces } from "../../lib/pages/lines.js";
import type { PageEvent, PageSession } from "../../lib/pages/session.js";
import { usePageEditor } from "../../lib/pages/usePageEditor.js";
import { parseMarkdown } from "../../lib/markdown/index.js";
import { BlockView } from "../../ui/content/index.js";
import { Icon } from "../../ui/Icon.js";
import { Button, ConfirmDialog, IconButton, ListSkeleton, Tooltip } from "../../ui/primitives/index.js";
import { LineEditor } from "./LineEditor.js";
import { NearView } from "./NearView.js";

export type PagesApi = Pick<ApiGroups["pagesApi"], "get" | "update" | "remove">;

export interface PageEditorProps {
  pageId: string;
  botName: string;
  onBack: () => void;
  onClose: () => void;
  /** For tests; the page uses its own client and chat hub. */
  pagesApi?: PagesApi;
  onPageChanged?: (listener: (event: PageEvent) => void) => () => void;
  /** Told when a save made on the way out fails; the session still holds the text. */
  onLeaveFailed?: (text: string, session: PageSession) => void;
  /** A session to show again, one whose save on the way out failed. */
  session?: PageSession | null;
  /** Shown at the end of the header (the window's own buttons in the overlay). */
  headerEnd?: ReactNode;
}

const pageApi: PagesApi = {
  get: (...args) => apiClient().pagesApi.get(...args),
  update: (...args) => apiClient().pagesApi.update(...args),
  remove: (...args) => apiClient().pagesApi.remove(...args),
};

const hubPageEvents = (listener: (event: PageEvent) => void) => pageChatHub().pages((frame) => listener(frame as PageEvent));

/** One piece of a page, parsed and drawn again only when its own text changes. */
const PreviewPiece = memo(function PreviewPiece({ text }: { text: string }) {
  const blocks = useMemo(() => parseMarkdown(text), [text]);
  return (
    <>
      {blocks.map((block, i) => (
        <BlockView key={i} block={block} />
      ))}
    </>
  );
});

/** The page's markdown drawn block by block; the empty text when there is nothing to draw. */
export function MarkdownDocument({ content, emptyText = "This page is empty." }: { content: string; emptyText?: string }) {
  const pieces = useMemo(() => previewPieces(content), [content]);
  if (pieces.length === 0) return <p className="vesko-muted">{emptyText}</p>;
  const runs = [];
  for (let start = 0; start < pieces.length; start += PIECES_PER_RUN) {
    runs.push(<PreviewRun key={start} first={start === 0} pieces={pieces.slice(start, start + PIECES_PER_RUN)} />);
  }
  return <div className="vesko-content vesko-page-document">{runs}</div>;
}

const PIECES_PER_RUN = 30;

/** A run of pieces, drawn while near the visible part of the preview. */
const PreviewRun = memo(
  function PreviewRun({ pieces, first }: { pieces: readonly string[]; first: boolean }) {
    return (
      <NearView className="vesko-page-run" estimate={pieces.length * 60} first={first}>
        {() => pieces.map((piece, i) => <PreviewPiece key={i} text={piece} />)}
      </NearView>
    );
  },
  (a, b) => a.first === b.first && a.pieces.length === b.pieces.length && a.pieces.every((piece, i) => piece === b.pieces[i]),
);

const LARGE_WINDOW = "(min-width: 1200px)";

/** Whether the window is large enough for the preview beside the Markdown text. */
function useLargeWindow(): boolean {
  const query = () => typeof window.matchMedia === "function" && window.matchMedia(LARGE_WINDOW).matches;
  const [large, setLarge] = useState(query);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const list = window.matchMedia(LARGE_WINDOW);
    const onChange = () => setLarge(list.matches);
    list.addEventListener("change", onChange);
    return () => list.removeEventListener("change", onChange);
  }, []);
  return large;
}

export function PageEditor({ pageId, botName, onBack, onClose, pagesApi = pageApi, onPageChanged = hubPageEvents, onLeaveFailed, session, headerEnd }: PageEditorProps) {
  const editor = usePageEditor(pageId, { pagesApi, onPageChanged, onLeaveFailed, session });
  const { draft, loading, loadError } = editor;
  const [markdown, setMarkdown] = useState(false);
  const [asking, setAsking] = useState(false);
  const latest = useRef(editor);
  latest.current = editor;
  // The preview follows the text without holding up the typing, and only where it is shown.
  const large = useLargeWindow();
  const preview = useDeferredValue(draft.content);

  // Ctrl+S or Cmd+S anywhere saves at once, instead of the browser's own save.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "s") {
        event.preventDefault();
        latest.current.saveNow();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const leaveBy = (go: () => void) => () => {
    editor.saveNow();
    go();
  };

  const page = draft.page;
  const status = pageStatusLine(draft);
  const statusText =
    status === "Saved" && page
      ? `Saved · version ${page.version}, last changed by ${page.updated_by === "bot" ? botName : "you"} ${pageDateLabel(page.updated_at)}`.trimEnd()
      : status;
  const live = page && !draft.deleted;

  const remove = async () => {
    await pagesApi.remove(pageId);
    editor.markDeleted();
    setAsking(false);
    onBack();
  };

  let body;
  if (draft.deleted) body = <p className="vesko-page-gone">This page was deleted.</p>;
  else if (page && markdown) {
    body = (
      <div className="vesko-page-markdown">
        <textarea
          className="vesko-page-source"
          aria-label="Page content (Markdown)"
          autoFocus
          placeholder={"## Heading\n\n- [ ] A task\n- A point"}
          value={draft.content}
          onChange={(event) => editor.setContent(event.target.value)}
        />
        {large && (
          <div className="vesko-page-preview" aria-label="Preview" data-scroll-root="">
            <MarkdownDocument content={preview} />
          </div>
        )}
      </div>
    );
  } else if (page) {
    body = <LineEditor content={draft.content} onChange={editor.setContent} emptyText={`This page is empty. Click here to write, or ask ${botName} to fill it in.`} />;
  } else if (loadError && !loading) {
    body = (
      <div className="vesko-page-load-error">
        <p role="alert" className="vesko-error-line">{errorMessage(loadError)}</p>
        <Button variant="secondary" size="sm" onClick={editor.reloadLatest}>Try again</Button>
      </div>
    );
  } else body = <ListSkeleton rows={4} label="Loading page…" />;

  return (
    <div className="vesko-page-editor">
      <header className="vesko-page-head" data-drag-region="">
        <button type="button" className="vesko-page-back" onClick={leaveBy(onBack)}>
          <Icon name="arrow-left" size={16} />
          All pages
        </button>
        <div className="vesko-page-heading">
          {page ? (
            <input
              className="vesko-page-title"
              aria-label="Page title"
              placeholder="Untitled page"
              maxLength={200}
              value={draft.title}
              disabled={draft.deleted}
              onChange={(event) => editor.setTitle(event.target.value)}
            />
          ) : (
            <h1 className="vesko-page-title">{loading ? "Loading…" : "Untitled page"}</h1>
          )}
          <p className="vesko-page-status" role="status">{statusText}</p>
        </div>
        {live && (
          <div className="vesko-page-actions">
            <Button variant="outline" size="sm" aria-pressed={markdown} onClick={() => (markdown ? leaveBy(() => setMarkdown(false))() : setMarkdown(true))}>
              {markdown ? "Done" : "Markdown"}
            </Button>
            <Tooltip label="Close page">
              <IconButton icon="close" label="Close page" variant="ghost" onClick={leaveBy(onClose)} />
            </Tooltip>
          </div>
        )}
        {headerEnd}
      </header>

      {draft.newer !== null && !draft.conflict && !draft.deleted && (
        <div role="alert" className="vesko-page-banner">
          <span>{botName} or another device changed this page while you were editing.</span>
          <Button variant="secondary" size="sm" onClick={editor.reloadLatest}>Load latest</Button>
          <Button variant="outline" size="sm" onClick={editor.keepMine}>Keep mine</Button>
        </div>
      )}
      {draft.conflict && !draft.deleted && (
        <div role="alert" className="vesko-page-banner">
          <span>This page changed somewhere else before your edit was saved.</span>
          <Button variant="secondary" size="sm" onClick={editor.reloadLatest}>Load latest</Button>
          <Button variant="outline" size="sm" onClick={editor.keepMine}>Save mine over it</Button>
        </div>
      )}
      {draft.error !== null && !draft.deleted && (
        <div role="alert" className="vesko-page-banner vesko-page-banner-error">
          <span>Couldn't save: {draft.error}</span>
          <Button variant="secondary" size="sm" onClick={editor.saveNow}>Try again</Button>
        </div>
      )}

      <div className="vesko-page-body" data-scroll-root="">{body}</div>

      {live && (
        <footer className="vesko-page-foot">
          <span className="vesko-muted">Click any line to edit · saves as you type</span>
          <Button variant="outline" size="sm" onClick={() => setAsking(true)}>Delete page</Button>
        </footer>
      )}
      {asking && (
        <ConfirmDialog
          title={`Delete ${draft.title.trim() || "this page"}?`}
          text={`It's gone for you and for ${botName}. This can't be undone.`}
          confirmLabel="Delete page"
          busyLabel="Deleting…"
          onConfirm={remove}
          onClose={() => setAsking(false)}
        />
      )}
    </div>
  );
}
