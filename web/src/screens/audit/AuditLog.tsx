// The dashboard's audit section: a table of what the workspace's bots did with tools, what they
// asked and who answered, beside the chosen event's story. The table draws only the rows near
// the view, so a log of thousands of events scrolls as lightly as a short one.
import { memo, useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { AuditRow } from "../../lib/audit/audit.js";
import { useAuditLog, type AuditApi } from "../../lib/audit/useAuditLog.js";
import { CrewAvatar } from "../../ui/mascot/CrewAvatar.js";
import { Chip, ListSkeleton, SectionPage, StatusBadge } from "../../ui/primitives/index.js";
import { Button } from "../common/parts.js";
import type { CrewMember } from "../shell/crewRows.js";
import "./audit.css";

/** How often the log refreshes itself while shown. */
export const AUDIT_REFRESH_MS = 15_000;
/** The height of one table row; the window of drawn rows is counted in it. */
export const AUDIT_ROW_HEIGHT = 44;
/** Rows drawn beyond the view on each side. */
const OVERSCAN = 6;
/** Rows drawn before the view has been measured: about a window's height. */
const FIRST_ROWS = 20;

export interface AuditLogProps {
  workspaceId: string;
  crew: readonly CrewMember[];
  /** For tests; the page uses its API client. */
  api?: AuditApi;
}

const FILTERS = [
  { flagged: false, label: "Everything" },
  { flagged: true, label: "Asked, denied or blocked" },
] as const;

export function AuditLog({ workspaceId, crew, api }: AuditLogProps) {
  const [flagged, setFlagged] = useState(false);
  const log = useAuditLog(api ?? apiClient().auditApi, workspaceId, flagged);
  const [chosen, setChosen] = useState<string | null>(null);

  // Refreshed every 15 s while the window is shown, and when it gets the focus.
  const { reload } = log;
  useEffect(() => {
    const timer = setInterval(() => {
      if (document.visibilityState !== "hidden") reload();
    }, AUDIT_REFRESH_MS);
    window.addEventListener("focus", reload);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", reload);
    };
  }, [reload]);

  const current = log.entries.find((row) => row.id === chosen) ?? log.entries[0] ?? null;
  const memberOf = (id: string) => crew.find((member) => member.id === id);

  let body;
  if (log.error) {
    body = (
      <div className="vesko-au-state" role="alert">
        <p>{log.error}</p>
        <Button variant="outline" onClick={log.reload}>Try again</Button>
      </div>
    );
  } else if (!log.loaded) {
    body = <ListSkeleton rows={6} label="Loading the audit log…" />;
  } else if (!current) {
    body = (
      <p className="vesko-au-state vesko-au-muted">
        {flagged ? "Nothing needed a person yet." : "Nothing yet. When a bot uses a tool or asks for your yes, it shows here."}
      </p>
    );
  } else {
    body = (
      <div className="vesko-au-columns">
        <div className="vesko-au-main">
          <AuditTable rows={log.entries} current={current.id} onChoose={setChosen} memberOf={memberOf} />
          {log.moreError ? <p className="vesko-au-error" role="alert">{log.moreError}</p> : null}
          {log.hasMore ? (
            <Button variant="outline" className="vesko-au-more" disabled={log.loadingMore} onClick={log.loadMore}>
              {log.loadingMore ? "Loading…" : "Show older"}
            </Button>
          ) : null}
        </div>
        <AuditDetail row={current} />
      </div>
    );
  }

  return (
    <SectionPage
      title="Audit log"
      subtitle={log.scope === "mine" ? "What your chats and your bots did, what was asked, and who answered." : "Every action every bot took, what was asked, and who answered."}
    >
      <div className="vesko-au-filters" role="group" aria-label="Show">
        {FILTERS.map((filter) => (
          <Chip key={filter.label} selected={flagged === filter.flagged} variant="outline" onClick={() => setFlagged(filter.flagged)}>
            {filter.label}
          </Chip>
        ))}
      </div>
      {body}
    </SectionPage>
  );
}

/** The section page around the table, which scrolls it up and down. */
const scrollParent = (from: HTMLElement | null): HTMLElement | null => from?.closest<HTMLElement>(".vk-section-page") ?? null;

/** The rows [start, end) near the scrolled view of the table body. */
function useRowWindow(count: number, body: RefObject<HTMLTableSectionElement | null>, frame: RefObject<HTMLElement | null>) {
  const [range, setRange] = useState({ start: 0, end: Math.min(count, FIRST_ROWS) });
  useEffect(() => {
    const tbody = body.current;
    // The table's own frame scrolls sideways only; the page around it scrolls down.
    const scroller = scrollParent(frame.current);
    if (!tbody || !scroller) {
      setRange({ start: 0, end: count });
      return;
    }
    let pending = 0;
    const measure = () => {
      pending = 0;
      const above = scroller.getBoundingClientRect().top - tbody.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor(above / AUDIT_ROW_HEIGHT) - OVERSCAN);
      const shown = Math.ceil(scroller.clientHeight / AUDIT_ROW_HEIGHT) + 2 * OVERSCAN;
      const start = Math.min(first, Math.max(0, count - shown));
      const end = Math.min(count, start + shown);
      setRange((now) => (now.start === start && now.end === end ? now : { start, end }));
    };
    const soon = () => {
      if (!pending) pending = requestAnimationFrame(measure);
    };
    // Measured in the next frame, where the browser lays the page out anyway, never in the
    // task that drew it.
    soon();
    scroller.addEventListener("scroll", soon, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(soon);
    resized?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", soon);
      resized?.disconnect();
      if (pending) cancelAnimationFrame(pending);
    };
  }, [count, body, frame]);
  return { start: Math.min(range.start, count), end: Math.min(range.end, count) };
}

interface TableProps {
  rows: readonly AuditRow[];
  current: string;
  onChoose(id: string): void;
  memberOf(id: string): CrewMember | undefined;
}

function AuditTable({ rows, current, onChoose, memberOf }: TableProps) {
  const body = useRef<HTMLTableSectionElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const { start, end } = useRowWindow(rows.length, body, frame);
  return (
    <div className="vesko-au-frame" ref={frame}>
      <table className="vesko-au-table" aria-label="Audit events" aria-rowcount={rows.length + 1}>
        <colgroup>
          <col className="vesko-au-col-time" />
          <col className="vesko-au-col-bot" />
          <col className="vesko-au-col-action" />
          <col className="vesko-au-col-app" />
          <col className="vesko-au-col-decision" />
        </colgroup>
        <thead>
          <tr aria-rowindex={1}>
            <th scope="col">Time</th>
            <th scope="col">Bot</th>
            <th scope="col">Action</th>
            <th scope="col">App</th>
            <th scope="col">Decision</th>
          </tr>
        </thead>
        <tbody ref={body}>
          {start > 0 ? <tr aria-hidden="true" className="vesko-au-gap" style={{ height: start * AUDIT_ROW_HEIGHT }} /> : null}
          {rows.slice(start, end).map((row, index) => {
            const member = memberOf(row.agentId);
            return (
              <AuditTableRow key={row.id} row={row} index={start + index + 2} current={row.id === current} onChoose={onChoose}
                faceColor={member?.color} name={member?.name ?? row.agentName} />
            );
          })}
          {end < rows.length ? <tr aria-hidden="true" className="vesko-au-gap" style={{ height: (rows.length - end) * AUDIT_ROW_HEIGHT }} /> : null}
        </tbody>
      </table>
    </div>
  );
}

interface RowProps {
  row: AuditRow;
  index: number;
  current: boolean;
  onChoose(id: string): void;
  /** The bot's face colour while it is in the crew. */
  faceColor: string | undefined;
  name: string;
}

/** One event's row; drawn again only when what it shows changes. */
const AuditTableRow = memo(function AuditTableRow({ row, index, current, onChoose, faceColor, name }: RowProps) {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onChoose(row.id);
  };
  return (
    <tr aria-rowindex={index} aria-current={current ? "true" : undefined} tabIndex={0} className="vesko-au-row" onClick={() => onChoose(row.id)} onKeyDown={onKey}>
      <td className="vesko-au-time">{row.time}</td>
      <td>
        <span className="vesko-au-bot">
          {faceColor ? (
            <CrewAvatar color={faceColor} size={20} still />
          ) : (
            <span className="vesko-au-initial" aria-hidden="true">{[...row.agentName][0]?.toUpperCase()}</span>
          )}
          <span className="vesko-au-cut">{name}</span>
        </span>
      </td>
      <td><span className="vesko-au-cut">{row.action}</span></td>
      <td><span className="vesko-au-cut">{row.app}</span></td>
      <td className="vesko-au-decision"><StatusBadge tone={row.tone} dot={false}>{row.label}</StatusBadge></td>
    </tr>
  );
});

function AuditDetail({ row }: { row: AuditRow }) {
  return (
    <aside className="vesko-au-detail" aria-label="Event">
      <h2 className="vesko-au-action">{row.action}</h2>
      <p className="vesko-au-who">
        <StatusBadge tone={row.tone}>{row.label}</StatusBadge>
        <span>{row.agentName} · {row.time}</span>
      </p>
      <ol className="vesko-au-steps">
        {row.steps.map((step, index) => <li key={index}>{step}</li>)}
      </ol>
      {row.details.length > 0 ? (
        <div className="vesko-au-ran">
          <h3>What it ran with</h3>
          <pre className="vesko-au-input">{row.details.join("\n")}</pre>
        </div>
      ) : null}
      <p className="vesko-au-id">event · {row.id}</p>
    </aside>
  );
}
