import { describe, expect, it } from "vitest";
import type { ApprovalItem } from "../api/records";
import {
  ANSWERED_HIDE_MS,
  ageLabel,
  appFilters,
  ApprovalMemory,
  approvalThreadKey,
  CONFIRM_WITHIN_MS,
  currentApproval,
  FALLBACK_EXPIRY_MS,
  shownApprovals,
  toPendingApproval,
  UNCONFIRMED_TEXT,
  waitingLine,
  type PendingApproval,
} from "./approvals";

const item = (extra: Partial<ApprovalItem> = {}): ApprovalItem => ({
  turn_id: "T1",
  call_id: "C1",
  agent_id: "bot-a",
  routine_id: null,
  name: "Send an e-mail",
  tool: "send_email",
  server: "Mail",
  summary: "To ann@example.com",
  choices: ["allow_once", "always", "deny"],
  asked_at: "2026-06-17T10:00:00Z",
  payment: null,
  kind: "permission",
  ...extra,
});
const BOTS = new Set(["bot-a", "bot-b"]);
const T0 = Date.parse("2026-06-17T10:05:00Z");

describe("mapping a request", () => {
  it("copies a permission request", () => {
    expect(toPendingApproval(item(), 0)).toEqual({
      id: "T1", callId: "C1", agentId: "bot-a", title: "Send an e-mail", app: "Mail", summary: "To ann@example.com",
      tool: "send_email", choices: ["allow_once", "always", "deny"], askedAt: Date.parse("2026-06-17T10:00:00Z"),
    });
  });

  it.each<[string, Partial<ApprovalItem>, Partial<PendingApproval>]>([
    ["title falls back to the tool", { name: "" }, { title: "send_email" }],
    ["the service's own tools", { server: "" }, { app: "Vesko" }],
    ["a routine's request", { routine_id: "r1" }, { routineId: "r1" }],
    ["an unreadable time", { asked_at: "soon" }, { askedAt: 0 }],
    ["missing choices", { choices: undefined as unknown as string[] }, { choices: [] }],
    ["a payment", { payment: { amount: 12.5, currency: "EUR", merchant: "Paper Co", extra: 1 } }, { payment: { amount: 12.5, currency: "EUR", merchant: "Paper Co" } }],
    ["a payment with a bad amount is still a payment", { payment: { amount: "twelve", currency: "eur " } }, { payment: { amount: NaN, rawAmount: "twelve", currency: "eur " } }],
  ])("%s", (_, change, expected) => expect(toPendingApproval(item(change), 0)).toMatchObject(expected));

  it("leaves out an empty routine and a missing payment", () => {
    const approval = toPendingApproval(item({ routine_id: "" }), 0);
    expect("routineId" in approval).toBe(false);
    expect("payment" in approval).toBe(false);
  });

  it("an input without its form is a permission request", () => {
    expect(toPendingApproval(item({ kind: "input" }), 0).question).toBeUndefined();
  });

  it("a question carries its form and expiry, else the fallback", () => {
    const input = { title: "A few details", message: "So I can book it.", fields: [{ name: "city", label: "City" }], expires_at: "2026-06-17T11:00:00Z" };
    expect(toPendingApproval(item({ kind: "input", input }), 99).question).toEqual({
      turnId: "T1", callId: "C1", title: "A few details", message: "So I can book it.", fields: [{ name: "city", label: "City" }],
      expiresAt: Date.parse("2026-06-17T11:00:00Z"),
    });
    expect(toPendingApproval(item({ kind: "input", input: { ...input, expires_at: "" } }), 99).question?.expiresAt).toBe(99);
  });

  it.each([
    [{ agentId: "bot-a" }, "bot-a"],
    [{ agentId: "bot-a", routineId: "r9" }, "routine:r9"],
  ])("thread key %#", (approval, key) => expect(approvalThreadKey(approval)).toBe(key));
});

describe("the list and its memory", () => {
  const question = (expires_at: string) =>
    item({ turn_id: "TQ", call_id: "CQ", kind: "input", input: { title: "Q", message: "", fields: [], expires_at } });

  it("keeps only the given bots, newest first", () => {
    const memory = new ApprovalMemory();
    const list = memory.list(
      [item({ turn_id: "old", asked_at: "2026-06-17T09:00:00Z" }), item({ turn_id: "new" }), item({ turn_id: "other", agent_id: "bot-z" })],
      BOTS,
      T0,
    );
    expect(list.map((a) => a.id)).toEqual(["new", "old"]);
  });

  it("fixes a missing expiry once, when first seen, not on every poll", () => {
    const memory = new ApprovalMemory();
    const first = memory.list([question("")], BOTS, T0)[0]!.question!.expiresAt;
    expect(first).toBe(T0 + FALLBACK_EXPIRY_MS);
    const later = memory.list([question("")], BOTS, T0 + 50_000)[0]!.question!.expiresAt;
    expect(later).toBe(first);
    // Gone from the service and listed again later: a new request with its own expiry.
    memory.list([], BOTS, T0 + 60_000);
    expect(memory.list([question("")], BOTS, T0 + 70_000)[0]!.question!.expiresAt).toBe(T0 + 70_000 + FALLBACK_EXPIRY_MS);
  });

  it("hides an answered request for two minutes even when a poll still lists it", () => {
    const memory = new ApprovalMemory();
    memory.recordAnswered("T1", "C1", T0);
    expect(memory.list([item()], BOTS, T0 + ANSWERED_HIDE_MS - 1)).toEqual([]);
    expect(memory.list([item()], BOTS, T0 + ANSWERED_HIDE_MS).map((a) => a.id)).toEqual(["T1"]);
  });

  it("drops old answered marks whenever one is added", () => {
    const memory = new ApprovalMemory();
    memory.recordAnswered("T1", "C1", T0);
    memory.recordAnswered("T2", "C2", T0 + ANSWERED_HIDE_MS);
    expect(memory.recentlyAnswered("T1", "C1", T0)).toBe(false);
    expect(memory.recentlyAnswered("T2", "C2", T0 + ANSWERED_HIDE_MS)).toBe(true);
  });

  it("a confirmed answer stays gone", () => {
    const memory = new ApprovalMemory();
    const [approval] = memory.list([item()], BOTS, T0);
    memory.answerSent(approval!, T0);
    memory.confirmed("T1", "C1");
    expect(memory.checkOverdue(T0 + CONFIRM_WITHIN_MS * 2, true)).toBe(false);
    expect(memory.list([item()], BOTS, T0 + 1000)).toEqual([]);
    expect(memory.waitingForConfirmation).toBe(0);
  });

  it("an answer the service refuses brings the request back with its sentence", () => {
    const memory = new ApprovalMemory();
    const [approval] = memory.list([item()], BOTS, T0);
    memory.answerSent(approval!, T0);
    expect(memory.list([item()], BOTS, T0 + 10)).toEqual([]);
    expect(memory.refused("other-turn", undefined, "No.", T0 + 20)).toBe(false);
    expect(memory.refused("T1", undefined, "That request waited too long and expired.", T0 + 20)).toBe(true);
    // Back though the service no longer lists it, so it never silently disappears.
    expect(memory.list([], BOTS, T0 + 30)).toMatchObject([{ id: "T1", error: "That request waited too long and expired." }]);
    expect(memory.list([item()], BOTS, T0 + 40)).toMatchObject([{ id: "T1", error: "That request waited too long and expired." }]);
    // Answering again clears the reason.
    memory.answerSent(approval!, T0 + 50);
    memory.refused("T1", "C1", "Again.", T0 + 60);
    expect(memory.list([item()], BOTS, T0 + 70)[0]!.error).toBe("Again.");
  });

  it("a refusal that names another call of the turn leaves this answer alone", () => {
    const memory = new ApprovalMemory();
    const [approval] = memory.list([item()], BOTS, T0);
    memory.answerSent(approval!, T0);
    expect(memory.refused("T1", "C2", "No.", T0 + 1)).toBe(false);
    expect(memory.list([item()], BOTS, T0 + 2)).toEqual([]);
  });

  it("an answer never confirmed comes back once it is overdue while connected", () => {
    const memory = new ApprovalMemory();
    const [approval] = memory.list([item()], BOTS, T0);
    memory.answerSent(approval!, T0);
    // Disconnected: the socket holds the answer, so the clock restarts.
    expect(memory.checkOverdue(T0 + CONFIRM_WITHIN_MS * 3, false)).toBe(false);
    expect(memory.checkOverdue(T0 + CONFIRM_WITHIN_MS * 4 - 1, true)).toBe(false);
    expect(memory.checkOverdue(T0 + CONFIRM_WITHIN_MS * 4, true)).toBe(true);
    expect(memory.list([], BOTS, T0 + CONFIRM_WITHIN_MS * 4)).toMatchObject([{ id: "T1", error: UNCONFIRMED_TEXT }]);
  });

  it("a failed request that the service stops listing goes after two minutes", () => {
    const memory = new ApprovalMemory();
    const [approval] = memory.list([item()], BOTS, T0);
    memory.answerSent(approval!, T0);
    memory.refused("T1", undefined, "No.", T0);
    expect(memory.list([], BOTS, T0 + ANSWERED_HIDE_MS - 1)).toHaveLength(1);
    expect(memory.list([], BOTS, T0 + ANSWERED_HIDE_MS)).toEqual([]);
  });
});

describe("labels, filters and selection", () => {
  it.each([
    [-5_000, "now"],
    [59_999, "now"],
    [60_000, "1m"],
    [59 * 60_000, "59m"],
    [60 * 60_000, "1h"],
    [23 * 3_600_000 + 59 * 60_000, "23h"],
    [24 * 3_600_000, "1d"],
    [3 * 86_400_000 + 5, "3d"],
  ])("age %i ms reads %s", (age, text) => expect(ageLabel(T0 - age, T0)).toBe(text));

  it.each([
    [0, "Nothing is waiting on you"],
    [1, "1 thing is waiting on you"],
    [2, "2 things are waiting on you"],
  ])("count %i", (n, text) => expect(waitingLine(n)).toBe(text));

  const list = [
    toPendingApproval(item({ turn_id: "a", server: "Mail" }), 0),
    toPendingApproval(item({ turn_id: "b", server: "" }), 0),
    toPendingApproval(item({ turn_id: "c", server: "Calendar" }), 0),
    toPendingApproval(item({ turn_id: "d", server: "Mail" }), 0),
  ];

  it("filters are All and the distinct apps in text order", () => {
    expect(appFilters(list).map((f) => f.id)).toEqual(["all", "Calendar", "Mail", "Vesko"]);
    expect(appFilters([])).toEqual([{ id: "all", label: "All" }]);
  });

  it("the chosen request while shown, else the first shown", () => {
    const mail = shownApprovals(list, "Mail");
    expect(mail.map((a) => a.id)).toEqual(["a", "d"]);
    expect(currentApproval(mail, "d|C1")?.id).toBe("d");
    expect(currentApproval(mail, "c|C1")?.id).toBe("a");
    expect(currentApproval(shownApprovals(list, "Nothing"), null)).toBeNull();
  });
});
