// The Pages tab of a bot's side panel: the pages the bot and its user keep, newest first, with
// New page. Any page event of the bot's pages loads the list again behind what it shows.
import { useEffect, useRef, useState } from "react";
import { apiClient, errorMessage, useResource, type ApiGroups, type Page } from "../../lib/api/index.js";
import { pageChatHub } from "../../lib/hooks/index.js";
import { pageDateLabel } from "../../lib/pages/lines.js";
import { Button, IconButton, ListSkeleton, Tooltip } from "../../ui/primitives/index.js";

export type PagesListApi = Pick<ApiGroups["pagesApi"], "list" | "create">;

export interface PagesListProps {
  workspaceId: string;
  botId: string;
  botName: string;
  onOpen: (pageId: string) => void;
  onClose?: () => void;
  /** For tests; the page uses its own client and chat hub. */
  pagesApi?: PagesListApi;
  onPageChanged?: (listener: (event: { agent_id?: unknown }) => void) => () => void;
}

const listApi: PagesListApi = {
  list: (...args) => apiClient().pagesApi.list(...args),
  create: (...args) => apiClient().pagesApi.create(...args),
};

const hubPageEvents = (listener: (event: { agent_id?: unknown }) => void) => pageChatHub().pages((frame) => listener(frame));

export function PagesList({ workspaceId, botId, botName, onOpen, onClose, pagesApi = listApi, onPageChanged = hubPageEvents }: PagesListProps) {
  const pages = useResource<Page[]>(`pages:${workspaceId}:${botId}`, () => pagesApi.list(workspaceId, { agentId: botId }));
  const [making, setMaking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  const reload = pages.reload;
  useEffect(() => onPageChanged((event) => event.agent_id === botId && reload()), [onPageChanged, botId, reload]);

  const make = async () => {
    if (making) return;
    setMaking(true);
    setFailure(null);
    try {
      const page = await pagesApi.create({ agent_id: botId, title: "Untitled page", content: "" });
      if (!mounted.current) return;
      pages.setData((list) => [page, ...(list ?? []).filter((p) => p.id !== page.id)]);
      onOpen(page.id);
    } catch (error) {
      if (mounted.current) setFailure(errorMessage(error));
    } finally {
      if (mounted.current) setMaking(false);
    }
  };

  let content;
  if (!pages.data) {
    content = pages.error ? (
      <div className="vesko-pages-state">
        <p role="alert" className="vesko-error-line">{errorMessage(pages.error)}</p>
        <Button variant="secondary" size="sm" onClick={reload}>Try again</Button>
      </div>
    ) : (
      <ListSkeleton rows={3} label="Loading pages…" />
    );
  } else if (pages.data.length === 0) {
    content = <p className="vesko-muted vesko-pages-state">No pages yet. Ask {botName} for a plan, a report or a checklist you'll keep coming back to, and it makes one here.</p>;
  } else {
    content = (
      <ul className="vesko-pages-list">
        {pages.data.map((page) => (
          <li key={page.id}>
            <button type="button" className="vesko-pages-row" onClick={() => onOpen(page.id)}>
              <span className="vesko-pages-row-head">
                <span className="vesko-ellipsis vesko-pages-row-title">{page.title.trim() || "Untitled page"}</span>
                <span className="vesko-muted vesko-pages-row-date">{pageDateLabel(page.updated_at)}</span>
              </span>
              {page.snippet ? <span className="vesko-muted vesko-pages-row-snippet">{page.snippet}</span> : null}
            </button>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <section className="vesko-pages" aria-label="Pages">
      <header className="vesko-pages-head">
        <div className="vesko-pages-head-text">
          <h2>Pages</h2>
          <p className="vesko-muted">Plans, reports and trackers you and {botName} keep up to date</p>
        </div>
        <Button size="sm" onClick={make} disabled={making}>{making ? "Making…" : "New page"}</Button>
        {onClose && (
          <Tooltip label="Close pages">
            <IconButton icon="close" label="Close pages" variant="ghost" size={32} iconSize={16} onClick={onClose} />
          </Tooltip>
        )}
      </header>
      {failure && <p role="alert" className="vesko-error-line">{failure}</p>}
      {content}
    </section>
  );
}
