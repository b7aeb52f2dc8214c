// The workspace's audit log: what its bots did with tools, what they asked and who answered,
// and the standing permissions given and taken back. It is written by what really happens in
// the stand-in: the chat's turns report their frames and answers here (`auditTurnFrame`,
// `auditAnswer`, `auditRequestEnded`), and any route can add an entry with `recordAudit`.
//
// GET /organizations/:org/audit {flagged?, limit?, offset?} answers {waiting, events, total, scope}:
// the requests waiting now, then one page of the other entries, newest first. An entry takes its
// place in that order when it joins the events (a request once it is answered), so entries only
// ever arrive at the top and paging by offset never skips one.
import { randomUUID } from "node:crypto";
import { route, workspaceOf, type Route } from "./access.ts";
import { fail, type Context } from "./http.ts";
import type { Agent, AuditRecord, Store, User } from "./store.ts";

export const AUDIT_PAGE_DEFAULT = 50;
export const AUDIT_PAGE_MAX = 100;

/** What a caller gives `recordAudit`; everything left out takes its plain value. */
export type AuditInput = Pick<AuditRecord, "org_id" | "agent_id" | "tool" | "decision"> & Partial<Omit<AuditRecord, "id" | "seq">>;

// What only lives while the stand-in runs: the next place in the log, the tool calls under way,
// the entries of the running turns' calls and the requests those turns wait on now.
interface Live {
  seq: number;
  started: Map<string, { at: number; name: string; server: string }>;
  calls: Map<string, AuditRecord>;
  waiting: Set<string>;
}
const lives = new WeakMap<Store, Live>();

function liveOf(store: Store): Live {
  let live = lives.get(store);
  if (!live) {
    let seq = 0;
    for (const record of store.audit.values()) seq = Math.max(seq, record.seq);
    lives.set(store, (live = { seq, started: new Map(), calls: new Map(), waiting: new Set() }));
  }
  return live;
}

const callKey = (turnId: string, callId: string) => `${turnId}|${callId}`;

/** Adds an entry to its workspace's log, at the top; gives the entry. */
export function recordAudit(store: Store, fields: AuditInput): AuditRecord {
  const live = liveOf(store);
  const record: AuditRecord = {
    user_id: null,
    tool_name: "",
    kind: "tool",
    scope_type: "TOOL",
    server: "",
    summary: "",
    input: {},
    asked_at: null,
    answered_at: null,
    created_at: store.iso(),
    status: "",
    duration_ms: null,
    source: "",
    turn_id: null,
    call_id: null,
    ...fields,
    id: `audit-${randomUUID()}`,
    seq: (live.seq += 1),
  };
  store.audit.set(record.id, record);
  if (record.turn_id && record.call_id) {
    const key = callKey(record.turn_id, record.call_id);
    // A standing permission an answer gave is not the call's own entry.
    if (record.decision !== "granted") live.calls.set(key, record);
    if (record.decision === "waiting") live.waiting.add(key);
  }
  store.changed();
  return record;
}

/** The entry of a running turn's call, if one was written and is still in the log. */
function entryOf(store: Store, turnId: string, callId: string): AuditRecord | undefined {
  const record = liveOf(store).calls.get(callKey(turnId, callId));
  return record && store.audit.get(record.id) === record ? record : undefined;
}

/** A request leaves the waiting list: it joins the events at the top with its answer. */
function settle(store: Store, record: AuditRecord, changes: Partial<AuditRecord>): void {
  const live = liveOf(store);
  if (record.turn_id && record.call_id) live.waiting.delete(callKey(record.turn_id, record.call_id));
  Object.assign(record, changes, { seq: (live.seq += 1) });
  store.changed();
}

/** The parts of a turn the log needs. */
export interface AuditedTurn {
  id: string;
  userId: string;
  agent: Agent;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The plain fields of an object, for the entry's "what it ran with". */
function inputOf(value: unknown): Record<string, unknown> {
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  return Object.fromEntries(Object.entries(value as Record<string, unknown>).filter(([key]) => key !== "url"));
}

const STATUS: Record<string, string> = { done: "DONE", error: "ERROR", failed: "ERROR", timed_out: "TIMED_OUT", timeout: "TIMED_OUT" };

/** What a frame of a bot's turn writes into the log: tool calls, requests, pages written. */
export function auditTurnFrame(store: Store, turn: AuditedTurn, frame: Record<string, unknown>): void {
  const callId = text(frame.call_id);
  const base = { org_id: turn.agent.org_id, agent_id: turn.agent.id, user_id: turn.userId, turn_id: turn.id, call_id: callId || null };
  const live = liveOf(store);
  switch (frame.type) {
    case "tool_start":
      live.started.set(callKey(turn.id, callId), { at: store.now(), name: text(frame.name), server: text(frame.server) });
      return;
    case "tool_end": {
      const key = callKey(turn.id, callId);
      const started = live.started.get(key);
      live.started.delete(key);
      const duration = started ? store.now() - started.at : 0;
      const status = STATUS[text(frame.status)] ?? "DONE";
      const asked = entryOf(store, turn.id, callId);
      if (asked) {
        // A call that was asked for first: its entry gets the outcome once it was allowed.
        if (asked.decision === "approved") {
          asked.status = status;
          asked.duration_ms = duration;
          store.changed();
        }
        return;
      }
      recordAudit(store, {
        ...base,
        tool: text(frame.tool),
        tool_name: started?.name ?? "",
        server: started?.server ?? "",
        decision: "allowed",
        status,
        duration_ms: duration,
        created_at: store.iso(started?.at),
      });
      return;
    }
    case "permission_request": {
      const payment = frame.payment && typeof frame.payment === "object" ? inputOf(frame.payment) : null;
      recordAudit(store, {
        ...base,
        kind: "permission",
        tool: text(frame.tool),
        tool_name: text(frame.name),
        server: text(frame.server),
        summary: text(frame.summary),
        input: payment ?? inputOf(frame.input),
        decision: "waiting",
        asked_at: store.iso(),
        source: "CHAT",
      });
      return;
    }
    case "input_request":
      recordAudit(store, {
        ...base,
        kind: "input",
        tool: "ask_question",
        tool_name: "Ask a question",
        summary: [text(frame.title), text(frame.message)].filter(Boolean).join(": "),
        // The form's questions, never anything answered into it.
        input: { questions: (Array.isArray(frame.fields) ? frame.fields : []).map((field) => text((field as { label?: unknown })?.label)).filter(Boolean).join(", ") },
        decision: "waiting",
        asked_at: store.iso(),
        source: "CHAT",
      });
      return;
    case "card": {
      const card = frame.card as { kind?: unknown; page?: { id?: unknown; title?: unknown } } | undefined;
      if (card?.kind !== "page") return;
      recordAudit(store, {
        ...base,
        tool: "write_page",
        tool_name: "Write a page",
        input: { page: text(card.page?.title) || text(card.page?.id) },
        decision: "allowed",
        status: "DONE",
        duration_ms: 0,
      });
      return;
    }
  }
}

/**
 * The user answered a request of a turn: allowed (once or always), denied, or for a question
 * answered or put aside. "always" also writes the standing permission it gave.
 */
export function auditAnswer(store: Store, turn: AuditedTurn, callId: string, decision: string, user: User): void {
  const record = entryOf(store, turn.id, callId);
  if (!record || record.decision !== "waiting") return;
  const allowed = decision !== "deny" && decision !== "cancel";
  settle(store, record, { decision: allowed ? "approved" : "denied", answered_at: store.iso(), user_id: user.id, status: allowed ? "DONE" : "" });
  if (decision === "always") {
    recordAudit(store, {
      org_id: record.org_id,
      agent_id: record.agent_id,
      user_id: user.id,
      kind: "permission",
      scope_type: "TOOL",
      tool: record.tool,
      tool_name: record.tool_name,
      server: record.server,
      decision: "granted",
      source: "CHAT",
    });
  }
}

/**
 * A request stopped waiting without an answer: it expired (no one answered), or the user stopped
 * the turn (`by`). Either way the call did not run.
 */
export function auditRequestEnded(store: Store, turnId: string, callId: string, by: User | null): void {
  const record = entryOf(store, turnId, callId);
  if (!record || record.decision !== "waiting") return;
  settle(store, record, { decision: "denied", answered_at: store.iso(), user_id: by?.id ?? null, status: by ? "" : "TIMED_OUT" });
}

// ---- the listing ---------------------------------------------------------------------------

function nameOf(store: Store, userId: string | null): string | null {
  const user = userId ? store.users.get(userId) : undefined;
  if (!user) return null;
  return `${user.first_name} ${user.last_name}`.trim() || user.email;
}

function answerOf(store: Store, record: AuditRecord) {
  const { org_id: _org, user_id, turn_id: _turn, call_id: _call, seq: _seq, ...fields } = record;
  // The bot's current name; a removed bot's entries carry none.
  return { ...fields, agent_name: store.agents.get(record.agent_id)?.name ?? "", user_name: nameOf(store, user_id) };
}

function pageQuery(query: URLSearchParams): { flagged: boolean; limit: number; offset: number } {
  const whole = (name: string, min: number, max: number, fallback: number) => {
    const given = query.get(name);
    if (given === null) return fallback;
    if (!/^\d+$/.test(given)) return fail(400, "VALIDATION_ERROR", `${name} must be a whole number`);
    const value = Number(given);
    if (value < min || value > max) return fail(400, "VALIDATION_ERROR", `${name} must be between ${min} and ${max}`);
    return value;
  };
  const flagged = query.get("flagged");
  if (flagged !== null && flagged !== "true" && flagged !== "false") fail(400, "VALIDATION_ERROR", "flagged must be true or false");
  return { flagged: flagged === "true", limit: whole("limit", 1, AUDIT_PAGE_MAX, AUDIT_PAGE_DEFAULT), offset: whole("offset", 0, Number.MAX_SAFE_INTEGER, 0) };
}

/**
 * Owners and admins see the whole workspace; a member sees what was done in their own chats
 * and by the bots they made (scope `mine`).
 */
function listAudit({ store, user, params, query }: Context) {
  const { workspace, member } = workspaceOf(store, user, params.org ?? "");
  const { flagged, limit, offset } = pageQuery(query);
  const mine = member.role === "MEMBER";
  const live = liveOf(store);
  const waiting: AuditRecord[] = [];
  const events: AuditRecord[] = [];
  for (const record of store.audit.values()) {
    if (record.org_id !== workspace.id) continue;
    if (mine && record.user_id !== user.id && store.agents.get(record.agent_id)?.created_by !== user.id) continue;
    if (record.decision === "waiting") {
      // A request whose turn no longer runs (the stand-in restarted) did not run.
      if (record.turn_id && record.call_id && live.waiting.has(callKey(record.turn_id, record.call_id))) waiting.push(record);
      else {
        settle(store, record, { decision: "denied", answered_at: store.iso(), status: "TIMED_OUT", user_id: null });
        events.push(record);
      }
      continue;
    }
    if (flagged && record.decision === "allowed") continue;
    events.push(record);
  }
  waiting.sort((a, b) => b.seq - a.seq);
  events.sort((a, b) => b.seq - a.seq);
  return {
    waiting: waiting.map((record) => answerOf(store, record)),
    events: events.slice(offset, offset + limit).map((record) => answerOf(store, record)),
    total: events.length,
    scope: mine ? "mine" : "workspace",
  };
}

export const AUDIT_ROUTES: Route[] = [route("GET", "/organizations/:org/audit", listAudit)];
