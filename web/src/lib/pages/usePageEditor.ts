// The page editor's hook over one `PageSession` per page id. Closing the editor (or moving to
// another page) leaves the session rather than dropping it, so unsaved text still goes out.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { PageDraft } from "./draft";
import { PageSession, type PageEvent, type PageSessionApi } from "./session";

export interface PageEditorOptions {
  pagesApi: PageSessionApi;
  /** Subscribes to the hub's page events; returns the unsubscribe. */
  onPageChanged?: (listener: (event: PageEvent) => void) => () => void;
  autosaveMs?: number;
  /** Told when a save that outlived the editor failed, with the session that holds the text. */
  onLeaveFailed?: (text: string, session: PageSession) => void;
  /** A session to show again (one whose leave-time save failed); else a fresh one. */
  session?: PageSession | null;
}

export interface PageEditor {
  draft: PageDraft;
  loading: boolean;
  loadError: unknown;
  setTitle(text: string): void;
  setContent(text: string): void;
  saveNow(): void;
  reloadLatest(): void;
  keepMine(): void;
  /** The page was deleted from here: nothing more is saved. */
  markDeleted(): void;
}

export function usePageEditor(pageId: string, { pagesApi, onPageChanged, autosaveMs, onLeaveFailed, session: kept }: PageEditorOptions): PageEditor {
  // A new page id starts a fresh session; the options of the first render serve it.
  const session = useMemo(
    () => (kept && kept.pageId === pageId ? kept : new PageSession(pageId, pagesApi, { autosaveMs, onLeaveFailed })),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [pageId, kept],
  );
  useEffect(() => {
    // Opened again after a development-mode remount too: leaving is undone, nothing is lost.
    session.open();
    const stop = onPageChanged?.((event) => session.remote(event));
    return () => {
      stop?.();
      session.leave();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [session]);
  const view = useSyncExternalStore(
    (listener) => session.subscribe(listener),
    () => session.view,
  );
  return {
    ...view,
    setTitle: (text) => session.setTitle(text),
    setContent: (text) => session.setContent(text),
    saveNow: () => session.saveNow(),
    reloadLatest: () => void session.reloadLatest(),
    keepMine: () => void session.keepMine(),
    markDeleted: () => session.remote({ page_id: pageId, change: "deleted" }),
  };
}
