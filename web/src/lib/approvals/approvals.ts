// The client's record of the bots' open requests, and the memory that decides which of them
// the Approvals list shows: answered ones stay hidden for a while, even when a poll still
// lists them, and an answer the service refuses, or never confirms, brings its request back
// with the sentence that says why.
import type { ApprovalItem } from "../api/records";
import type { InputField, InputRequest } from "../chat/types";

/** How long an answered request stays hidden, though the service may still list it. */
export const ANSWERED_HIDE_MS = 120_000;
/** The expiry a question gets when the service names none, from when it was first seen. */
export const FALLBACK_EXPIRY_MS = 600_000;
/** How long an answer may go unconfirmed, while connected, before its request comes back. */
export const CONFIRM_WITHIN_MS = 30_000;
/** The sentence of an answer that was sent but never confirmed. */
export const UNCONFIRMED_TEXT = "Your answer didn't get through. Try again.";

export interface ApprovalPayment {
  amount: number;
  /** What the service sent when the amount is no finite number. */
  rawAmount?: string;
  currency: string;
  merchant?: string;
  description?: string;
}

export interface PendingApproval {
  id: string;
  callId: string;
  agentId: string;
  routineId?: string;
  title: string;
  app: string;
  summary: string;
  tool: string;
  choices: string[];
  askedAt: number;
  payment?: ApprovalPayment;
  question?: InputRequest;
  /** Why the last answer to it did not go through. */
  error?: string;
}

export const approvalKey = (turnId: string, callId: string) => `${turnId}|${callId}`;

/** The chat thread an answer goes through: the routine's for a routine's request, else the bot's. */
export const approvalThreadKey = (approval: Pick<PendingApproval, "routineId" | "agentId">) =>
  approval.routineId ? `routine:${approval.routineId}` : approval.agentId;

function paymentOf(value: unknown): ApprovalPayment | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  // Copied whenever present; the amount formatter copes with a bad amount or currency.
  const p = value as Record<string, unknown>;
  const amount = typeof p.amount === "number" ? p.amount : Number(p.amount);
  return {
    amount,
    ...(!Number.isFinite(amount) && (typeof p.amount === "string" || typeof p.amount === "number") ? { rawAmount: String(p.amount) } : {}),
    currency: typeof p.currency === "string" ? p.currency : "",
    ...(typeof p.merchant === "string" ? { merchant: p.merchant } : {}),
    ...(typeof p.description === "string" ? { description: p.description } : {}),
  };
}

const msOf = (value: unknown): number => {
  const ms = typeof value === "string" ? Date.parse(value) : NaN;
  return Number.isNaN(ms) ? 0 : ms;
};

/**
 * One request as the page shows it. `fallbackExpiry` is the expiry to use when the question
 * names none: the caller keeps it per request so it is fixed once, when first seen.
 */
export function toPendingApproval(item: ApprovalItem, fallbackExpiry: number): PendingApproval {
  const payment = paymentOf(item.payment);
  const approval: PendingApproval = {
    id: item.turn_id,
    callId: item.call_id,
    agentId: item.agent_id,
    title: item.name || item.tool,
    app: item.server || "Vesko",
    summary: item.summary,
    tool: item.tool,
    choices: Array.isArray(item.choices) ? [...item.choices] : [],
    askedAt: msOf(item.asked_at),
    ...(item.routine_id ? { routineId: item.routine_id } : {}),
    ...(payment ? { payment } : {}),
  };
  if (item.kind === "input" && item.input) {
    approval.question = {
      turnId: item.turn_id,
      callId: item.call_id,
      title: item.input.title,
      message: item.input.message,
      fields: (Array.isArray(item.input.fields) ? item.input.fields : []) as InputField[],
      expiresAt: msOf(item.input.expires_at) || fallbackExpiry,
    };
  }
  return approval;
}

interface Sent {
  approval: PendingApproval;
  at: number;
}

/**
 * What the page remembers about requests between polls. Mutable on purpose: the hook keeps
 * one per screen and re-renders when `list` would change.
 */
export class ApprovalMemory {
  /** Key to when it was answered, here or anywhere. */
  private readonly answered = new Map<string, number>();
  /** Key to the fallback expiry fixed when the request was first seen. */
  private readonly expiries = new Map<string, number>();
  /** Answers sent from here that the service has not confirmed yet. */
  private readonly sent = new Map<string, Sent>();
  /** Requests whose answer failed, shown again with the reason until it is old. */
  private readonly failed = new Map<string, { approval: PendingApproval; at: number }>();

  recordAnswered(turnId: string, callId: string, at: number): void {
    for (const [key, when] of this.answered) if (at - when >= ANSWERED_HIDE_MS) this.answered.delete(key);
    this.answered.set(approvalKey(turnId, callId), at);
  }

  recentlyAnswered(turnId: string, callId: string, now: number): boolean {
    const when = this.answered.get(approvalKey(turnId, callId));
    return when !== undefined && now - when < ANSWERED_HIDE_MS;
  }

  /** An answer leaves from here: hidden at once, and watched until the service confirms it. */
  answerSent(approval: PendingApproval, at: number): void {
    const key = approvalKey(approval.id, approval.callId);
    this.failed.delete(key);
    this.sent.set(key, { approval: { ...approval, error: undefined }, at });
    this.recordAnswered(approval.id, approval.callId, at);
  }

  /** The service says the request was answered (here or elsewhere). */
  confirmed(turnId: string, callId: string): void {
    this.sent.delete(approvalKey(turnId, callId));
  }

  /**
   * The service refused an answer to a turn (a refusal names the turn, and the call when it
   * knows it). Every unconfirmed answer it matches comes back with the sentence. Returns
   * whether any did.
   */
  refused(turnId: string, callId: string | undefined, error: string, now: number): boolean {
    let any = false;
    for (const [key, entry] of this.sent) {
      if (entry.approval.id !== turnId || (callId !== undefined && entry.approval.callId !== callId)) continue;
      this.fail(key, entry.approval, error, now);
      any = true;
    }
    return any;
  }

  /**
   * Answers unconfirmed for too long come back. While disconnected the socket holds them, so
   * their clock starts again once it is connected.
   */
  checkOverdue(now: number, connected: boolean): boolean {
    let any = false;
    for (const [key, entry] of this.sent) {
      if (!connected) entry.at = now;
      else if (now - entry.at >= CONFIRM_WITHIN_MS) {
        this.fail(key, entry.approval, UNCONFIRMED_TEXT, now);
        any = true;
      }
    }
    return any;
  }

  get waitingForConfirmation(): number {
    return this.sent.size;
  }

  private fail(key: string, approval: PendingApproval, error: string, now: number): void {
    this.sent.delete(key);
    this.answered.delete(key);
    this.failed.set(key, { approval: { ...approval, error }, at: now });
  }

  /**
   * The open requests of the given bots, newest first: what the service lists, less what was
   * answered lately, plus requests whose answer failed lately (with their reason).
   */
  list(items: readonly ApprovalItem[], botIds: ReadonlySet<string>, now: number): PendingApproval[] {
    const seen = new Set<string>();
    const out: PendingApproval[] = [];
    for (const item of items) {
      if (!botIds.has(item.agent_id)) continue;
      const key = approvalKey(item.turn_id, item.call_id);
      seen.add(key);
      if (this.recentlyAnswered(item.turn_id, item.call_id, now)) continue;
      let expiry = this.expiries.get(key);
      if (expiry === undefined) {
        expiry = now + FALLBACK_EXPIRY_MS;
        this.expiries.set(key, expiry);
      }
      const approval = toPendingApproval(item, expiry);
      const failure = this.failed.get(key);
      out.push(failure ? { ...approval, error: failure.approval.error } : approval);
    }
    for (const [key, failure] of this.failed) {
      if (now - failure.at >= ANSWERED_HIDE_MS) this.failed.delete(key);
      else if (!seen.has(key) && botIds.has(failure.approval.agentId)) out.push(failure.approval);
    }
    // Requests no longer listed need no fixed expiry; one listed again is new.
    for (const key of this.expiries.keys()) if (!seen.has(key)) this.expiries.delete(key);
    return out.sort((a, b) => b.askedAt - a.askedAt);
  }
}

export function ageLabel(instant: number, now: number): string {
  const minutes = Math.max(0, Math.floor((now - instant) / 60_000));
  if (minutes < 1) return "now";
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}

export interface AppFilter {
  id: string;
  label: string;
}

export function appFilters(list: readonly PendingApproval[]): AppFilter[] {
  const apps = [...new Set(list.map((a) => a.app))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [{ id: "all", label: "All" }, ...apps.map((app) => ({ id: app, label: app }))];
}

export function shownApprovals(list: readonly PendingApproval[], filter: string): PendingApproval[] {
  return filter === "all" ? [...list] : list.filter((a) => a.app === filter);
}

/** The chosen request while it is shown, else the first shown one. */
export function currentApproval(shown: readonly PendingApproval[], chosen: string | null): PendingApproval | null {
  return shown.find((a) => approvalKey(a.id, a.callId) === chosen) ?? shown[0] ?? null;
}

export function waitingLine(count: number): string {
  if (count === 0) return "Nothing is waiting on you";
  return count === 1 ? "1 thing is waiting on you" : `${count} things are waiting on you`;
}
