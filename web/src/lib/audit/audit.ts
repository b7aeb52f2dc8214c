// The audit log's rows: every entry of the service turned into what the table and the detail
// pane show (decision label and tone, action, app, time, the story in steps, the tool's input),
// and the pages of the log merged so that a refresh of the first page keeps every event loaded.
import type { AuditEntry } from "../api/records";

export type AuditDecision = AuditEntry["decision"];
export type AuditTone = "neutral" | "working" | "needs-you" | "stuck";

/** How many events one page of the log holds. */
export const AUDIT_PAGE_SIZE = 50;

export const DECISIONS: Record<AuditDecision, { label: string; tone: AuditTone }> = {
  allowed: { label: "Allowed", tone: "neutral" },
  approved: { label: "Approved", tone: "working" },
  waiting: { label: "Waiting", tone: "needs-you" },
  denied: { label: "Denied", tone: "stuck" },
  blocked: { label: "Blocked", tone: "stuck" },
  granted: { label: "Always allowed", tone: "needs-you" },
  revoked: { label: "Allow removed", tone: "neutral" },
};

export interface AuditRow {
  id: string;
  agentId: string;
  agentName: string;
  decision: AuditDecision;
  label: string;
  tone: AuditTone;
  action: string;
  app: string;
  time: string;
  steps: string[];
  details: string[];
  flagged: boolean;
}

const MCP_PREFIX = "mcp__";

/** A tool's key as words: "mcp__mail__send_email" reads "Send email". */
export function toolLabel(tool: string): string {
  const name = tool.startsWith(MCP_PREFIX) ? tool.split("__").slice(2).join(" ") : tool;
  const words = name.replace(/[_-]+/g, " ").trim();
  return words === "" ? tool : words[0]!.toUpperCase() + words.slice(1);
}

const timeFormat = new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit" });
const weekdayFormat = new Intl.DateTimeFormat("en-US", { weekday: "short" });
const dayFormat = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });

function localMidnight(ms: number): number {
  const day = new Date(ms);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

function instantOf(value: string | number | Date | null | undefined): number {
  if (value === null || value === undefined || value === "") return NaN;
  return value instanceof Date ? value.getTime() : typeof value === "number" ? value : Date.parse(value);
}

/** An event's time in the list: the time today, the weekday and time this week, else the day and time. */
export function formatAuditTime(instant: string | number | Date | null | undefined, now: number | Date = Date.now()): string {
  const ms = instantOf(instant);
  if (!Number.isFinite(ms)) return "";
  const today = localMidnight(instantOf(now));
  const time = timeFormat.format(ms);
  if (ms >= today) return time;
  // Six days back by the calendar, which keeps a day that is 23 or 25 hours long right.
  const weekStart = new Date(today);
  weekStart.setDate(weekStart.getDate() - 6);
  if (ms >= weekStart.getTime()) return `${weekdayFormat.format(ms)} ${time}`;
  return `${dayFormat.format(ms)}, ${time}`;
}

export function formatDuration(ms: number | null | undefined): string {
  const value = typeof ms === "number" && Number.isFinite(ms) ? Math.max(0, ms) : 0;
  if (value < 1_000) return `${Math.round(value)} ms`;
  if (value < 10_000) return `${(value / 1_000).toFixed(1)}s`;
  return `${Math.floor(value / 1_000)}s`;
}

function outcome(entry: AuditEntry): string {
  const took = formatDuration(entry.duration_ms);
  if (entry.status === "ERROR") return `Ran, but failed after ${took}`;
  if (entry.status === "TIMED_OUT") return `Took too long and was stopped after ${took}`;
  return `Done in ${took}`;
}

const isServerWide = (entry: AuditEntry) => entry.kind === "permission" && entry.scope_type === "MCP_SERVER";

function auditSteps(entry: AuditEntry, now: number): string[] {
  const who = entry.user_name || "Someone";
  const at = (instant: string | null | undefined) => {
    const time = formatAuditTime(instant, now);
    return time ? ` at ${time}` : "";
  };
  const about = (lead: string) => (entry.summary ? [lead + entry.summary] : []);
  switch (entry.decision) {
    case "waiting":
      return [`Asked ${who}${at(entry.asked_at)}`, ...about("Wants to: "), "Waiting for an answer"];
    case "approved":
      return [`Asked ${who}${at(entry.asked_at)}`, ...about("For: "), `Approved by ${who}${at(entry.answered_at)}`, outcome(entry)];
    case "denied":
      return [`Asked ${who}${at(entry.asked_at)}`, ...about("For: "), `Denied by ${who}${at(entry.answered_at)}`, "Didn't run"];
    case "blocked":
      return ["This bot doesn't have this tool", "Blocked automatically, nothing ran"];
    case "granted":
      return [
        `${who} let ${entry.agent_name || "the bot"} use this without asking`,
        entry.source === "CHAT" ? "Answered “Always” in a chat" : "From the bot's settings",
      ];
    case "revoked":
      return [`${who} took back “always allow”`, "The bot asks again next time"];
    default:
      return [`Ran for ${who} without asking`, outcome(entry)];
  }
}

function appOf(entry: AuditEntry): string {
  if (entry.server) return entry.server;
  if (isServerWide(entry)) return entry.tool;
  if (entry.tool.startsWith(MCP_PREFIX)) return entry.tool.slice(MCP_PREFIX.length).split("__")[0] ?? "";
  return "Built-in";
}

function actionOf(entry: AuditEntry): string {
  const name = entry.tool_name || toolLabel(entry.tool);
  const subject = isServerWide(entry) ? entry.tool : name;
  if (entry.decision === "granted") return `Always allow ${subject}`;
  if (entry.decision === "revoked") return `Stop always allowing ${subject}`;
  return name;
}

function detailsOf(input: unknown): string[] {
  if (!input || typeof input !== "object" || Array.isArray(input)) return [];
  const lines: string[] = [];
  for (const [key, value] of Object.entries(input as Record<string, unknown>)) {
    if (value === undefined || value === null || value === "") continue;
    lines.push(`${key}: ${typeof value === "string" ? value : JSON.stringify(value)}`);
  }
  return lines;
}

export function toAuditRow(entry: AuditEntry, now: number = Date.now()): AuditRow {
  const decision: AuditDecision = entry.decision in DECISIONS ? entry.decision : "allowed";
  const { label, tone } = DECISIONS[decision];
  return {
    id: entry.id,
    agentId: entry.agent_id,
    agentName: entry.agent_name || "Removed bot",
    decision,
    label,
    tone,
    action: actionOf({ ...entry, decision }),
    app: appOf(entry),
    time: formatAuditTime(decision === "waiting" && entry.asked_at ? entry.asked_at : entry.created_at, now),
    steps: auditSteps({ ...entry, decision }, now),
    details: detailsOf(entry.input),
    flagged: decision !== "allowed",
  };
}

/**
 * Rows of entries at a given now, remembered per entry: a row depends on the time only through
 * the day it is computed on, so a long log is not formatted again on every refresh.
 */
export class AuditRowCache {
  private rows = new WeakMap<AuditEntry, AuditRow>();
  private day = NaN;

  rowsOf(entries: readonly AuditEntry[], now: number): AuditRow[] {
    const day = localMidnight(now);
    if (day !== this.day) {
      this.rows = new WeakMap();
      this.day = day;
    }
    return entries.map((entry) => {
      let row = this.rows.get(entry);
      if (!row) this.rows.set(entry, (row = toAuditRow(entry, now)));
      return row;
    });
  }
}

// ---- the loaded pages ------------------------------------------------------------------------

export interface AuditFirstPage {
  waiting: AuditEntry[];
  events: AuditEntry[];
  total: number;
  scope?: string;
}

/**
 * What one filter of the log has loaded. The service adds events only at the top of its list,
 * so an event's place counted from the oldest end (its rank: `total - 1 - offset - index` on the
 * page that brought it) never changes. Every loaded event is kept by id with its rank: a refresh
 * of the first page after new events keeps the events they pushed off it, and the next older
 * page starts right below the events loaded without a break from the top, so none is skipped
 * even when more events arrived than a page holds.
 */
export interface AuditPages {
  /** The first page the events below were last merged with. */
  first: AuditFirstPage | undefined;
  ranked: ReadonlyMap<string, { entry: AuditEntry; rank: number }>;
  /** The newest total the service gave. */
  total: number;
  /** Every loaded event, newest first. */
  events: AuditEntry[];
  /** Where the next older page starts (see `nextOffset`). */
  next: number;
}

export const emptyPages = (): AuditPages => ({ first: undefined, ranked: new Map(), total: 0, events: [], next: 0 });

function withPage(pages: AuditPages, events: readonly AuditEntry[], offset: number, total: number): AuditPages {
  const ranked = new Map(pages.ranked);
  // The newest copy of an event wins.
  events.forEach((entry, index) => ranked.set(entry.id, { entry, rank: total - 1 - offset - index }));
  const sorted = [...ranked.values()].sort((a, b) => b.rank - a.rank);
  // Right below the events loaded without a break from the newest one loaded (newer ones come
  // with the next refresh of the first page).
  let below = sorted.length > 0 ? sorted[0]!.rank : -1;
  for (const item of sorted) {
    if (item.rank === below) below -= 1;
    else if (item.rank < below) break;
  }
  return { ...pages, ranked, total, events: sorted.map((item) => item.entry), next: total - 1 - below };
}

/** A first page arrived (the first or a refresh). */
export function withFirstPage(pages: AuditPages, first: AuditFirstPage): AuditPages {
  if (pages.first === first) return pages;
  return { ...withPage(pages, first.events, 0, first.total), first };
}

/** An older page arrived, asked for at `offset`. */
export function withOlderPage(pages: AuditPages, page: { events: AuditEntry[]; total: number }, offset: number): AuditPages {
  return withPage(pages, page.events, offset, page.total);
}

/**
 * Where the next older page starts: right below the events loaded without a break from the
 * newest one loaded. With nothing new and nothing missing, that is the number of events loaded.
 */
export const nextOffset = (pages: AuditPages): number => pages.next;

export const hasMoreEvents = (pages: AuditPages): boolean =>
  pages.first !== undefined && pages.events.length < pages.total && nextOffset(pages) < pages.total;

/** `fresh` first, then the entries of `known` it does not hold, each id once. */
function mergeById(fresh: readonly AuditEntry[], known: readonly AuditEntry[]): AuditEntry[] {
  const seen = new Set(fresh.map((entry) => entry.id));
  return [...fresh, ...known.filter((entry) => !seen.has(entry.id))];
}

/** The table's entries: the waiting requests, then the events, each id once. */
export function auditEntries(pages: AuditPages): AuditEntry[] {
  return mergeById(pages.first?.waiting ?? [], pages.events);
}
