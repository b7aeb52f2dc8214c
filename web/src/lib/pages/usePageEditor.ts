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
  /** Told when a save that outlived the editor failed. */
  onLeaveFailed?: (text: string) => void;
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
}

export function usePageEditor(pageId: string, { pagesApi, onPageChanged, autosaveMs, onLeaveFailed }: PageEditorOptions): PageEditor {
  // A new page id starts a fresh session; the options of the first render serve it.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const session = useMemo(() => new PageSession(pageId, pagesApi, { autosaveMs, onLeaveFailed }), [pageId]);
  useEffect(() => {
    void session.load();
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
  };
}
