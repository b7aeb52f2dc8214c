// The audit log of a workspace for one filter: the first page cached and refreshed behind what
// is shown, older pages on demand, and rows recomputed whenever the data changes.
import { useCallback, useMemo, useRef, useState } from "react";
import type { ResponseCache } from "../api/cache";
import type { ApiGroups } from "../api/groups";
import { errorMessage } from "../api/texts";
import { useResource } from "../api/useResource";
import {
  AUDIT_PAGE_SIZE,
  AuditRowCache,
  auditEntries,
  emptyPages,
  hasMoreEvents,
  nextOffset,
  withFirstPage,
  withOlderPage,
  type AuditFirstPage,
  type AuditPages,
  type AuditRow,
} from "./audit";

export type AuditApi = Pick<ApiGroups["auditApi"], "list">;

export interface AuditLogState {
  entries: AuditRow[];
  scope: string;
  loaded: boolean;
  /** The sentence of a failed first load, only while nothing has loaded. */
  error: string | undefined;
  reload(): void;
  hasMore: boolean;
  loadMore(): void;
  loadingMore: boolean;
  /** The sentence of a failed older page; the loaded rows stay. */
  moreError: string | undefined;
}

export interface AuditLogOptions {
  now?: () => number;
  /** For tests; the page uses its one cache. */
  cache?: ResponseCache;
}

export const auditCacheKey = (workspaceId: string, flagged: boolean) => `audit:${workspaceId}:${flagged ? "flagged" : "all"}`;

interface Loaded {
  key: string;
  pages: AuditPages;
}

export function useAuditLog(api: AuditApi, workspaceId: string, flagged: boolean, { now = Date.now, cache }: AuditLogOptions = {}): AuditLogState {
  const key = auditCacheKey(workspaceId, flagged);
  const resource = useResource<AuditFirstPage>(key, () => api.list(workspaceId, { flagged, limit: AUDIT_PAGE_SIZE }), cache ? { cache } : {});
  const first = resource.data;

  // The pages belong to one key; another filter or workspace starts afresh.
  const [loaded, setLoaded] = useState<Loaded>(() => ({ key, pages: first ? withFirstPage(emptyPages(), first) : emptyPages() }));
  let pages = loaded.key === key ? loaded.pages : emptyPages();
  if (first && pages.first !== first) pages = withFirstPage(pages, first);
  if (loaded.key !== key || loaded.pages !== pages) setLoaded({ key, pages });

  const [more, setMore] = useState<{ key: string; busy: boolean; error: string | undefined }>({ key, busy: false, error: undefined });
  const moreOfKey = more.key === key ? more : { key, busy: false, error: undefined };

  const latest = useRef({ key, pages });
  latest.current = { key, pages };
  const busy = useRef(false);
  const loadMore = useCallback(() => {
    const { key: asked, pages: from } = latest.current;
    if (busy.current || !hasMoreEvents(from)) return;
    busy.current = true;
    setMore({ key: asked, busy: true, error: undefined });
    const offset = nextOffset(from);
    api.list(workspaceId, { flagged, limit: AUDIT_PAGE_SIZE, offset }).then(
      (page) => {
        busy.current = false;
        // An answer for a filter no longer shown is dropped.
        if (latest.current.key !== asked) return;
        setLoaded((state) => (state.key === asked ? { key: asked, pages: withOlderPage(state.pages, page, offset) } : state));
        setMore({ key: asked, busy: false, error: undefined });
      },
      (error: unknown) => {
        busy.current = false;
        if (latest.current.key !== asked) return;
        setMore({ key: asked, busy: false, error: errorMessage(error) });
      },
    );
  }, [api, workspaceId, flagged]);

  const rowCache = useRef<AuditRowCache | null>(null);
  rowCache.current ??= new AuditRowCache();
  const entries = useMemo(() => rowCache.current!.rowsOf(auditEntries(pages), now()), [pages, now]);

  return {
    entries,
    scope: first?.scope || "workspace",
    loaded: first !== undefined,
    error: first === undefined && resource.error !== undefined ? errorMessage(resource.error) : undefined,
    reload: resource.reload,
    hasMore: hasMoreEvents(pages),
    loadMore,
    loadingMore: moreOfKey.busy,
    moreError: moreOfKey.error,
  };
}
