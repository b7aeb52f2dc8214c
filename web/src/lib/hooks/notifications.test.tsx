import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UserNotification } from "../api/records.js";
import { socketFactory } from "../chat/fakeSocket.js";
import { ChatHub } from "../chat/hub.js";
import { useNotifications } from "./notifications.js";
import { replacePageChatHub } from "./pageHub.js";

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const note = (id: string, extra: Partial<UserNotification> = {}) =>
  ({ id, kind: "approval", title: id, body: "", agent_id: null, org_id: null, data: {}, read_at: null, created_at: `2026-01-0${id.length}`, ...extra }) as UserNotification;

let factory: ReturnType<typeof socketFactory>;

beforeEach(() => {
  vi.useFakeTimers();
  factory = socketFactory();
  replacePageChatHub(new ChatHub({ url: "ws://n", getToken: async () => "t", createSocket: factory.create }));
});
afterEach(() => {
  replacePageChatHub(null);
  vi.useRealTimers();
});

function setup(first = { notifications: [note("a"), note("b", { read_at: "x" })], unread: 1, has_more: true }) {
  const api = {
    list: vi.fn(async (options: { before?: string | null } = {}) => (options.before ? { notifications: [note("b"), note("ccc")], unread: 1, has_more: false } : first)),
    markRead: vi.fn(async () => ({ unread: 0 })),
    markAllRead: vi.fn(() => Promise.reject(new Error("no"))),
  };
  const onArrive = vi.fn();
  const hook = renderHook(() => useNotifications(api, "me", { onArrive }));
  return { api, onArrive, hook };
}

describe("useNotifications", () => {
  it("puts arrivals first, tells replies without listing them, and applies read marks", async () => {
    const { onArrive, hook } = setup();
    await settle();
    const ws = factory.latest;
    act(() => ws.receive({ type: "notification", notification: note("new"), unread: 2 }));
    act(() => ws.receive({ type: "notification", notification: note("r", { kind: "reply" }), unread: 9 }));
    expect(hook.result.current.notifications.map((n) => n.id)).toEqual(["new", "a", "b"]);
    expect(hook.result.current.unread).toBe(2);
    expect(onArrive.mock.calls.map(([n]) => n.id)).toEqual(["new", "r"]);
    act(() => ws.receive({ type: "notifications_read", ids: ["new"], unread: 1 }));
    expect(hook.result.current.notifications.filter((n) => !n.read_at).map((n) => n.id)).toEqual(["a"]);
    act(() => ws.receive({ type: "notifications_read", all: true }));
    expect(hook.result.current.unread).toBe(0);
  });

  it("marks read at once, takes the service's count, and reloads when mark-all fails", async () => {
    const { api, hook } = setup();
    await settle();
    act(() => hook.result.current.markRead("b"));
    expect(api.markRead).not.toHaveBeenCalled();
    act(() => hook.result.current.markRead("a"));
    expect(hook.result.current.unread).toBe(0);
    await settle();
    expect(api.markRead).toHaveBeenCalledWith(["a"]);
    act(() => hook.result.current.markAllRead());
    await settle();
    expect(api.list).toHaveBeenCalledTimes(2);
  });

  it("loads an older page once and appends only new items", async () => {
    const { api, hook } = setup();
    await settle();
    await act(() => hook.result.current.loadMore());
    expect(api.list).toHaveBeenLastCalledWith({ limit: 30, before: note("b").created_at });
    expect(hook.result.current.notifications.map((n) => n.id)).toEqual(["a", "b", "ccc"]);
    expect(hook.result.current.hasMore).toBe(false);
    await act(() => hook.result.current.loadMore());
    expect(api.list).toHaveBeenCalledTimes(2);
  });

  it("reloads after a reconnect", async () => {
    const { api } = setup();
    await settle();
    act(() => factory.latest.open());
    act(() => factory.latest.drop());
    await act(async () => void (await vi.advanceTimersByTimeAsync(1_000)));
    act(() => factory.latest.open());
    await settle();
    expect(api.list).toHaveBeenCalledTimes(2);
  });
});
