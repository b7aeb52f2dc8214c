import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.js";
import type { Agent, Department, Invite, Pin, Workspace } from "../api/records.js";
import { codeTimerSeconds } from "../api/texts.js";
import { ChatHub } from "../chat/hub.js";
import { socketFactory } from "../chat/fakeSocket.js";
import { useAgents } from "./agents.js";
import { useBotExpression, useChatThread, useLastMessages } from "./chat.js";
import { crewLayout, moveItem, useCrewSpaces, useCrewState } from "./crew.js";
import { replacePageChatHub } from "./pageHub.js";
import { formatCountdown, useCountdown, useElapsed } from "./timers.js";
import { useInvites, useWorkspaces, workspaceInitial, WORKSPACE_STORAGE_KEY } from "./workspaces.js";

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

let factory: ReturnType<typeof socketFactory>;
let hub: ChatHub;

beforeEach(() => {
  vi.useFakeTimers();
  factory = socketFactory();
  hub = new ChatHub({ url: "ws://test", getToken: async () => "tok", createSocket: factory.create });
  replacePageChatHub(hub);
  localStorage.clear();
});

afterEach(() => {
  replacePageChatHub(null);
  vi.useRealTimers();
});

describe("useAgents", () => {
  it("a burst of agents_changed reloads once, 300 ms after the last; a resync reloads too", async () => {
    const list = vi.fn(async () => [{ id: "a1" } as Agent]);
    renderHook(() => useAgents({ list }, "org-1", true));
    await settle();
    expect(list).toHaveBeenCalledTimes(1);
    const ws = factory.latest;
    ws.open();
    for (let i = 0; i < 3; i++) {
      act(() => ws.receive({ type: "agents_changed", org_id: "org-1" }));
      await wait(100);
    }
    expect(list).toHaveBeenCalledTimes(1);
    await wait(199);
    expect(list).toHaveBeenCalledTimes(1);
    await wait(1);
    expect(list).toHaveBeenCalledTimes(2);

    act(() => ws.drop());
    await wait(1_000);
    act(() => factory.latest.open());
    await wait(300);
    expect(list).toHaveBeenCalledTimes(3);
  });

  it("local updates put a new bot first and replace by id", async () => {
    const { result } = renderHook(() => useAgents({ list: async () => [{ id: "a" } as Agent, { id: "b" } as Agent] }, "o", false));
    await settle();
    act(() => result.current.added({ id: "b", name: "new" } as Agent));
    expect(result.current.agents.map((a) => a.id)).toEqual(["b", "a"]);
    act(() => result.current.removed("a"));
    expect(result.current.agents).toEqual([{ id: "b", name: "new" }]);
  });

  it("reports an error only while it has no data", async () => {
    const { result } = renderHook(() => useAgents({ list: () => Promise.reject(new ApiError("NETWORK", "down")) }, "o", false));
    await settle();
    expect(result.current.error).toBeInstanceOf(ApiError);
    expect(result.current.loaded).toBe(false);
  });
});

describe("useChatThread and friends", () => {
  it("shows the thread, sends, streams and reports reconnecting", async () => {
    const { result } = renderHook(() => useChatThread("bot-1"));
    const ws = factory.latest;
    act(() => ws.open());
    act(() => void result.current.send("hello"));
    await settle();
    expect(ws.sent.map((a) => a.action)).toEqual(["open", "message"]);
    act(() => ws.receive({ type: "delta", turn_id: "T", agent_id: "bot-1", text: "Hi!" }));
    expect(result.current.messages.map((m) => m.text)).toEqual(["hello", "Hi!"]);
    expect(result.current.streaming).toBe(true);
    expect(result.current.reconnecting).toBe(false);
    act(() => ws.drop());
    expect(result.current.reconnecting).toBe(true);
    expect(result.current.connected).toBe(false);
  });

  it("does nothing without a key", () => {
    const { result } = renderHook(() => useChatThread(null));
    expect(result.current.send("x")).toBe(false);
    expect(result.current.stop()).toBe(false);
    expect(factory.made).toEqual([]);
  });

  it("useBotExpression moves from done to ready by the clock", async () => {
    vi.setSystemTime(1_000_000);
    const { result } = renderHook(() => useBotExpression("bot"));
    act(() => hub.send("bot", "hi"));
    act(() => factory.latest.receive({ type: "done", turn_id: "T", agent_id: "bot" }));
    expect(result.current).toBe("done");
    await wait(6_000);
    expect(result.current).toBe("done");
    await wait(50);
    expect(result.current).toBe("ready");
  });

  it("useLastMessages maps keys with a last message and keeps its identity between renders", () => {
    const { result, rerender } = renderHook(({ keys }) => useLastMessages(keys), { initialProps: { keys: ["a", "b"] } });
    expect(result.current.size).toBe(0);
    act(() => hub.send("b", "latest\nmore"));
    const first = result.current;
    expect([...first]).toEqual([["b", { at: expect.any(Number), text: "latest", fromUser: true }]]);
    rerender({ keys: ["a", "b"] });
    expect(result.current).toBe(first);
  });
});

describe("workspaces and invitations", () => {
  const ws = (id: string, status = "ACTIVE") => ({ id, name: id, type: "TEAM", role: "OWNER", status, created_at: "" }) as Workspace;

  it("ignores a choice stored for another user and picks the first active workspace", async () => {
    localStorage.setItem(WORKSPACE_STORAGE_KEY, JSON.stringify({ userId: "someone-else", orgId: "w2" }));
    const { result } = renderHook(() => useWorkspaces("me", { list: async () => [ws("gone", "DELETED"), ws("w1"), ws("w2")] }));
    await settle();
    expect(result.current.workspaces.map((w) => w.id)).toEqual(["w1", "w2"]);
    expect(result.current.active?.id).toBe("w1");
    act(() => result.current.select("w2"));
    expect(result.current.active?.id).toBe("w2");
    expect(JSON.parse(localStorage.getItem(WORKSPACE_STORAGE_KEY)!)).toEqual({ userId: "me", orgId: "w2" });
  });

  it("uses the stored choice of the same user and adds a joined workspace first", async () => {
    localStorage.setItem(WORKSPACE_STORAGE_KEY, JSON.stringify({ userId: "me-too", orgId: "w2" }));
    const { result } = renderHook(() => useWorkspaces("me-too", { list: async () => [ws("w1"), ws("w2")] }));
    const other = renderHook(() => useWorkspaces("me-too", { list: async () => [ws("w1"), ws("w2"), ws("w3")] }));
    await settle();
    expect(result.current.active?.id).toBe("w2");
    const invite: Invite = { member_id: "m", organization_id: "w3", organization_name: "Three", organization_type: "TEAM", role: "MEMBER", invited_at: "t" };
    act(() => result.current.joined(invite));
    expect(result.current.workspaces[0]).toEqual({ id: "w3", name: "Three", type: "TEAM", role: "MEMBER", status: "ACTIVE", created_at: "t" });
    expect(result.current.active?.id).toBe("w3");
    expect(other.result.current.active?.id).toBe("w3");
  });

  it.each([
    { failure: null, kept: false },
    { failure: new ApiError("NOT_FOUND", "gone", 404), kept: false },
    { failure: new ApiError("NETWORK", "down"), kept: true },
  ])("declining with failure $failure.code keeps the invitation: $kept", async ({ failure, kept }) => {
    const invite = { member_id: "m1" } as Invite;
    const api = {
      invites: async () => [invite],
      acceptInvite: vi.fn(),
      declineInvite: vi.fn(() => (failure ? Promise.reject(failure) : Promise.resolve(null))),
    };
    const { result } = renderHook(() => useInvites(api, "me"));
    await settle();
    await act(async () => {
      await result.current.decline(invite).catch(() => {});
    });
    expect(result.current.invites.length).toBe(kept ? 1 : 0);
  });

  it("workspaceInitial", () => {
    expect([workspaceInitial(" acme "), workspaceInitial("  "), workspaceInitial(null), workspaceInitial("ölß")]).toEqual(["A", "W", "W", "Ö"]);
  });
});

describe("timers", () => {
  it("a code of 600 seconds counts down from 595 and restarts", async () => {
    const { result } = renderHook(() => useCountdown(codeTimerSeconds(600)));
    expect(result.current.left).toBe(595);
    expect(formatCountdown(result.current.left)).toBe("9:55");
    await wait(1_500);
    expect(result.current.left).toBe(594);
    act(() => result.current.restart(3));
    await wait(0);
    expect(result.current.left).toBe(3);
    await wait(5_000);
    expect(result.current.left).toBe(0);
  });

  it("useElapsed counts while active and is 0 without a start", async () => {
    vi.setSystemTime(10_000);
    const { result, rerender } = renderHook(({ start, active }) => useElapsed(start, active), {
      initialProps: { start: 10_000 as number | null, active: true },
    });
    await wait(2_000);
    expect(result.current).toBe(2_000);
    rerender({ start: null, active: true });
    expect(result.current).toBe(0);
  });

  it.each([[245, "4:05"], [0, "0:00"], [60, "1:00"], [-3, "0:00"]])("formatCountdown(%i)", (s, text) => {
    expect(formatCountdown(s)).toBe(text);
  });
});

describe("crew lists", () => {
  const dept = (id: string, position: number, bots: string[] = [], groups: string[] = []): Department => ({
    id,
    name: id,
    position,
    bot_ids: bots,
    group_ids: groups,
  });

  it("crewLayout puts pinned items first and leaves departments their own items", () => {
    const layout = crewLayout({
      botIds: ["b1", "b2", "b3", "b4"],
      groups: [{ id: "g1" }, { id: "g2" }],
      departments: [dept("late", 2, ["b2", "gone"]), dept("early", 1, ["b3"], ["g2"])],
      pins: [
        { kind: "bot", id: "b3" },
        { kind: "group", id: "missing" },
        { kind: "department", id: "late" },
      ],
    });
    expect(layout.pinned).toEqual([{ kind: "bot", id: "b3" }, { kind: "department", id: "late" }]);
    expect(layout.departments.map((d) => [d.department.id, d.pinned, d.botIds, d.groupIds])).toEqual([
      ["early", false, [], ["g2"]],
      ["late", true, ["b2"], []],
    ]);
    expect(layout.botIds).toEqual(["b1", "b4"]);
    expect(layout.groupIds).toEqual(["g1"]);
  });

  it.each([
    { from: 0, to: 2, expected: ["b", "c", "a"] },
    { from: 2, to: 0, expected: ["c", "a", "b"] },
    { from: 0, to: 9, expected: ["b", "c", "a"] },
    { from: 1, to: 1, expected: ["a", "b", "c"] },
    { from: 5, to: 0, expected: ["a", "b", "c"] },
  ])("moveItem $from → $to", ({ from, to, expected }) => {
    expect(moveItem(["a", "b", "c"], from, to)).toEqual(expected);
  });

  function crewApis(order: (org: string, items: { kind: string; id: string }[]) => Promise<Pin[]>) {
    return {
      groupsApi: { list: vi.fn(async () => []) },
      departmentsApi: { list: vi.fn(async () => ({ departments: [dept("d1", 1, ["b1"])], can_manage: true })) },
      pinsApi: { list: vi.fn(async (): Promise<Pin[]> => [{ kind: "bot", id: "b1" }, { kind: "bot", id: "b2" }]), order },
    } as unknown as NonNullable<Parameters<typeof useCrewSpaces>[1]>;
  }

  it("a refused pin move shows the old order again", async () => {
    let refuse!: (error: unknown) => void;
    const apis = crewApis(() => new Promise((_, reject) => (refuse = reject)));
    const { result } = renderHook(() => useCrewSpaces("org", apis));
    await settle();
    let move!: Promise<void>;
    act(() => void (move = result.current.movePin(0, 1)));
    expect(result.current.pins.map((p) => p.id)).toEqual(["b2", "b1"]);
    await act(async () => {
      refuse(new ApiError("NETWORK", "down"));
      await move.catch(() => {});
    });
    expect(result.current.pins.map((p) => p.id)).toEqual(["b1", "b2"]);
  });

  it("groups_changed reloads the groups only; a resync reloads all three", async () => {
    const apis = crewApis(async () => []);
    renderHook(() => useCrewSpaces("org", apis));
    await settle();
    const ws = factory.latest;
    ws.open();
    act(() => ws.receive({ type: "groups_changed", org_id: "org" }));
    await settle();
    expect([apis.groupsApi.list, apis.departmentsApi.list, apis.pinsApi.list].map((f) => vi.mocked(f).mock.calls.length)).toEqual([2, 1, 1]);
    act(() => ws.drop());
    await wait(1_000);
    act(() => factory.latest.open());
    await settle();
    expect([apis.groupsApi.list, apis.departmentsApi.list, apis.pinsApi.list].map((f) => vi.mocked(f).mock.calls.length)).toEqual([3, 2, 2]);
  });

  it("useCrewState toggles the side panel tabs", () => {
    const { result } = renderHook(() => useCrewState("bot-1"));
    expect(result.current.activeAgentId).toBe("bot-1");
    act(() => result.current.setTrayOpen(true));
    expect(result.current.panel).toBe("computer");
    act(() => result.current.setProfileOpen(false));
    expect(result.current.panel).toBe("computer");
    act(() => result.current.setProfileOpen((open) => !open));
    expect(result.current.panel).toBe("settings");
    act(() => result.current.selectGroup("g"));
    act(() => result.current.selectAgent("bot-2"));
    expect([result.current.activeAgentId, result.current.activeGroupId]).toEqual(["bot-2", null]);
  });
});
