import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ResponseCache } from "../api/cache.js";
import type { ApprovalItem } from "../api/records.js";
import { CONFIRM_WITHIN_MS, UNCONFIRMED_TEXT } from "../approvals/approvals.js";
import { actions, socketFactory } from "../chat/fakeSocket.js";
import { ChatHub } from "../chat/hub.js";
import { useApprovals } from "./approvals.js";
import { replacePageChatHub } from "./pageHub.js";

const item = (turn: string, call = "C", extra: Partial<ApprovalItem> = {}): ApprovalItem => ({
  turn_id: turn, call_id: call, agent_id: "bot", routine_id: null, name: "Send", tool: "send", server: "Mail",
  summary: "", choices: ["allow_once", "deny"], asked_at: "2026-06-17T10:00:00Z", payment: null, kind: "permission", ...extra,
});

let factory: ReturnType<typeof socketFactory>;
const BOTS = ["bot"];

beforeEach(() => {
  vi.useFakeTimers();
  factory = socketFactory();
  replacePageChatHub(new ChatHub({ url: "ws://a", getToken: async () => "t", createSocket: factory.create }));
});
afterEach(() => {
  replacePageChatHub(null);
  vi.useRealTimers();
});

async function mount(items: () => ApprovalItem[]) {
  const load = vi.fn(async () => items());
  const options = { cache: new ResponseCache() };
  const hook = renderHook(() => useApprovals(load, BOTS, options));
  await act(() => vi.advanceTimersByTimeAsync(0));
  return { hook, load };
}

describe("useApprovals", () => {
  it("answers through the hub, drops the whole turn, and keeps an answered one hidden from polls", async () => {
    const served = [item("T", "C1"), item("T", "C2"), item("U", "C", { routine_id: "r1" })];
    const { hook } = await mount(() => served);
    expect(hook.result.current.list.map((a) => `${a.id}/${a.callId}`)).toEqual(["T/C1", "T/C2", "U/C"]);
    act(() => hook.result.current.answer(hook.result.current.list[2]!, "allow_once"));
    act(() => hook.result.current.answer(hook.result.current.list[0]!, "deny"));
    expect(hook.result.current.list).toEqual([]);
    factory.latest.open();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(actions(factory.latest)).toMatchObject([
      { action: "permission", turn_id: "U", call_id: "C", decision: "allow_once", routine_id: "r1" },
      { action: "permission", turn_id: "T", call_id: "C1", decision: "deny", agent_id: "bot" },
    ]);
    // The next poll brings back the other request of the turn, not the answered ones.
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(hook.result.current.list.map((a) => `${a.id}/${a.callId}`)).toEqual(["T/C2"]);
  });

  it("a request answered elsewhere goes at once", async () => {
    const { hook } = await mount(() => [item("T")]);
    factory.latest.open();
    act(() => factory.latest.receive({ type: "answered", turn_id: "T", call_id: "C", agent_id: "bot" }));
    expect(hook.result.current.list).toEqual([]);
  });

  it("a refused answer brings the request back with its sentence", async () => {
    const { hook } = await mount(() => [item("T")]);
    act(() => hook.result.current.answer(hook.result.current.list[0]!, "allow_once"));
    factory.latest.open();
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => factory.latest.receive({ type: "error", turn_id: "T", agent_id: "bot", code: "PERMISSION_EXPIRED", message: "expired" }));
    expect(hook.result.current.list).toMatchObject([{ id: "T", error: "That request waited too long and expired. Send your message again." }]);
  });

  it("an answer never confirmed comes back", async () => {
    const { hook } = await mount(() => [item("T")]);
    act(() => hook.result.current.answer(hook.result.current.list[0]!, "allow_once"));
    factory.latest.open();
    await act(() => vi.advanceTimersByTimeAsync(CONFIRM_WITHIN_MS + 10_000));
    expect(hook.result.current.list).toMatchObject([{ id: "T", error: UNCONFIRMED_TEXT }]);
  });

  it("a confirmed answer stays gone", async () => {
    const { hook } = await mount(() => [item("T")]);
    act(() => hook.result.current.answer(hook.result.current.list[0]!, "allow_once"));
    factory.latest.open();
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => factory.latest.receive({ type: "answered", turn_id: "T", call_id: "C", agent_id: "bot" }));
    await act(() => vi.advanceTimersByTimeAsync(CONFIRM_WITHIN_MS + 10_000));
    expect(hook.result.current.list).toEqual([]);
  });

  it("shows a load error only while nothing has loaded", async () => {
    let fail = true;
    const { hook } = await mount(() => {
      if (fail) throw new Error("down");
      return [item("T")];
    });
    expect(hook.result.current.error).toBeTruthy();
    expect(hook.result.current.loaded).toBe(false);
    fail = false;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(hook.result.current.loaded).toBe(true);
    fail = true;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(hook.result.current.error).toBeUndefined();
    expect(hook.result.current.list).toHaveLength(1);
  });
});
