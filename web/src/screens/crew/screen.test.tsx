import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Agent, Group, Workspace } from "../../lib/api/index.js";
import { ApiError } from "../../lib/api/errors.js";
import { socketFactory } from "../../lib/chat/fakeSocket.js";
import { ChatHub } from "../../lib/chat/index.js";
import { replacePageChatHub, useCrewState, type useCrewSpaces } from "../../lib/hooks/index.js";
import { binarySocketFactory } from "../../lib/voice/fakeSocket.js";
import type { VoicePanelDevices } from "../../lib/voice/index.js";
import { CrewScreen, type CrewAgents } from "./CrewScreen.js";
import type { CrewMember } from "./crewLogic.js";

const member = (id: string, name: string): CrewMember => ({ id, name, role: "Helper", color: "chief", eyeColor: "#FFFFFF", expression: "ready", time: "", message: "" });
const agent = (id: string, name: string) => ({ id, name, title: "Helper", model: "auto", access_type: "OWNER" }) as unknown as Agent;
const agents = (list: Agent[], over: Partial<CrewAgents> = {}): CrewAgents => ({ agents: list, loaded: true, error: undefined, reload: vi.fn(), changed: vi.fn(), ...over });

beforeEach(() => {
  vi.useFakeTimers();
  const factory = socketFactory();
  replacePageChatHub(new ChatHub({ url: "ws://test", getToken: async () => "tok", createSocket: factory.create }));
});

afterEach(() => {
  cleanup();
  replacePageChatHub(null);
  vi.useRealTimers();
});

describe("crew screen", () => {
  it("falls back to the first bot when the chosen one is gone", () => {
    const { result } = renderHook(() => useCrewState("gone"));
    render(<CrewScreen agents={agents([agent("a", "Mira"), agent("b", "Otto")])} members={[member("a", "Mira"), member("b", "Otto")]} crew={result.current} />);
    expect(screen.getByRole("textbox", { name: "Message Mira" })).toBeTruthy();
  });

  it("keeps a freshly hired bot selected while a cached list without it is shown first", () => {
    const { result } = renderHook(() => useCrewState("hired"));
    const cached = [agent("a", "Mira")];
    const { rerender } = render(<CrewScreen agents={agents(cached)} members={[member("a", "Mira")]} crew={result.current} />);
    expect(screen.getByRole("textbox", { name: "Message Mira" })).toBeTruthy();
    expect(result.current.activeAgentId).toBe("hired");
    const fresh = [agent("hired", "Lena"), ...cached];
    rerender(<CrewScreen agents={agents(fresh)} members={[member("hired", "Lena"), member("a", "Mira")]} crew={result.current} />);
    expect(screen.getByRole("textbox", { name: "Message Lena" })).toBeTruthy();
  });

  it.each([
    ["loading", agents([], { loaded: false }), "Loading your crew…"],
    ["failed", agents([], { loaded: false, error: new Error("x") }), "Your crew didn't load"],
    ["empty", agents([]), "No bots yet"],
  ])("shows the %s crew state without members", (_name, list, text) => {
    const { result } = renderHook(() => useCrewState());
    render(<CrewScreen agents={list} members={[]} crew={result.current} />);
    expect([...screen.queryAllByText(text), ...screen.queryAllByLabelText(text)].length).toBeGreaterThan(0);
  });

  it.each([
    ["an unreachable service", new ApiError("NETWORK", "", 0), "Can't reach Vesko. Check your connection and try again."],
    ["a bot that is gone", new ApiError("AGENT_NOT_FOUND", "", 404), "This bot isn't available anymore."],
  ])("says what went wrong when the crew fails to load: %s", (_name, error, sentence) => {
    const { result } = renderHook(() => useCrewState());
    const reload = vi.fn();
    render(<CrewScreen agents={agents([], { loaded: false, error, reload })} members={[]} crew={result.current} />);
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(reload).toHaveBeenCalledOnce();
  });

  it("closes the side panel when a group is chosen", async () => {
    const { result } = renderHook(() => useCrewState());
    const group = { id: "g1", name: "Launch", reply_mode: "AUTO", lead_bot_id: null, bots: [{ id: "a", name: "Mira", title: "" }], people: [], can_manage: true } as Group;
    const spaces = { groups: [group], departments: [], pins: [], canManageDepartments: false } as unknown as ReturnType<typeof useCrewSpaces>;
    const view = () => <CrewScreen agents={agents([agent("a", "Mira")])} members={[member("a", "Mira")]} crew={result.current} spaces={spaces} />;
    const { rerender } = render(view());
    act(() => result.current.setPanel("files"));
    rerender(view());
    expect(screen.getByRole("complementary", { name: "Agent panel" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Launch/ }));
    rerender(view());
    expect(result.current.panel).toBeNull();
    expect(screen.getByRole("textbox", { name: "Message Launch" })).toBeTruthy();
  });

  it("puts the voice panel in the tray in place of the side panel while a conversation runs", async () => {
    const sockets = binarySocketFactory();
    const api = {
      start: vi.fn(async () => ({ session_id: "s1", stt: { url: "wss://stt" }, expires_at: "", max_seconds: 600 })),
      refreshStt: vi.fn(async () => ({ stt: { url: "wss://stt/2" } })),
      speak: vi.fn(async () => ({ audio_base64: "", content_type: "audio/wav" })),
      end: vi.fn(async () => {}),
      settings: vi.fn(async () => ({ language: "auto", voices: {} })),
      options: vi.fn(async () => ({ languages: [], voices: [] })),
      saveSettings: vi.fn(async () => ({})),
    };
    const devices: VoicePanelDevices = {
      api,
      mic: { start: vi.fn(async () => {}), stop: vi.fn(), echoCancelled: true },
      player: { play: vi.fn(async () => {}), stop: vi.fn(), setRate: vi.fn() },
      createSocket: sockets.create,
    };
    const tray = document.body.appendChild(document.createElement("div"));
    const { result } = renderHook(() => useCrewState());
    const view = () => <CrewScreen agents={agents([agent("a", "Mira")])} members={[member("a", "Mira")]} crew={result.current} traySlot={tray} voiceDevices={devices} />;
    const { rerender } = render(view());
    act(() => result.current.setPanel("files"));
    rerender(view());
    expect(tray.querySelector('[aria-label="Agent panel"]')).toBeTruthy();

    // The voice conversation is a chunk of its own, loaded on the first start.
    await import("../voice/VoiceSession.js");
    fireEvent.click(screen.getByRole("button", { name: "Start voice chat" }));
    for (let turn = 0; turn < 20 && !api.start.mock.calls.length; turn++) await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(api.start).toHaveBeenCalledWith("a", "auto");
    expect(tray.querySelector('[aria-label="Voice chat with Mira"]')).toBeTruthy();
    expect(tray.querySelector('[aria-label="Agent panel"]')).toBeNull();
    expect(screen.getByRole("button", { name: "End voice chat" }).getAttribute("aria-pressed")).toBe("true");

    fireEvent.click(screen.getByRole("button", { name: "End voice chat" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(api.end).toHaveBeenCalledWith("s1");
    expect(tray.querySelector('[aria-label="Voice chat with Mira"]')).toBeNull();
    expect(tray.querySelector('[aria-label="Agent panel"]')).toBeTruthy();
    tray.remove();
  });

  const workspace = { id: "w1", name: "Team", type: "TEAM", role: "OWNER" } as unknown as Workspace;
  // The page's client for a workspace's calls: the groups given, every other call left waiting.
  const fakeClient = async (groups: Record<string, unknown> = {}) => {
    const client = await import("../../lib/api/client.js");
    const waiting = new Proxy({}, { get: () => () => new Promise(() => {}) });
    const fake = new Proxy(groups, { get: (target, name) => (name in target ? target[name as string] : waiting) });
    return vi.spyOn(client, "apiClient").mockReturnValue(fake as unknown as ReturnType<typeof client.apiClient>);
  };

  it.each([
    ["with a workspace", workspace, ["Settings", "Computer", "Files", "Pages"]],
    ["without one", null, ["Settings", "Computer", "Files"]],
  ])("offers the side panel's tabs %s", async (_name, space, tabs) => {
    const spy = await fakeClient();
    const { result } = renderHook(() => useCrewState());
    const view = () => <CrewScreen agents={agents([agent("a", "Mira")])} members={[member("a", "Mira")]} crew={result.current} workspace={space} />;
    const { rerender } = render(view());
    act(() => result.current.setPanel("files"));
    rerender(view());
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(tabs);
    spy.mockRestore();
  });

  it.each([
    ["another bot", (crew: ReturnType<typeof useCrewState>) => crew.selectAgent("b")],
    ["a group", (crew: ReturnType<typeof useCrewState>) => crew.selectGroup("g1")],
  ])("closes the page overlay when %s is chosen", async (_name, choose) => {
    const plan = { id: "p1", title: "Plan", content: "Ship it", version: 1, agent_id: "a", updated_at: "2025-01-01T10:00:00Z", updated_by: "bot" };
    const pagesApi = { list: vi.fn(async () => [plan]), get: vi.fn(async () => plan), update: vi.fn(), remove: vi.fn(), create: vi.fn() };
    const spy = await fakeClient({ pagesApi });
    const group = { id: "g1", name: "Launch", reply_mode: "AUTO", lead_bot_id: null, bots: [{ id: "a", name: "Mira", title: "" }], people: [], can_manage: true } as Group;
    const spaces = { groups: [group], departments: [], pins: [], canManageDepartments: false } as unknown as ReturnType<typeof useCrewSpaces>;
    const { result } = renderHook(() => useCrewState("a"));
    const view = () => (
      <CrewScreen agents={agents([agent("a", "Mira"), agent("b", "Otto")])} members={[member("a", "Mira"), member("b", "Otto")]} crew={result.current} workspace={workspace} spaces={spaces} />
    );
    const { rerender } = render(view());
    // The pages list and the overlay are a chunk of their own, loaded when first shown.
    await import("../pages/index.js");
    const settled = async (done: () => boolean) => {
      for (let turn = 0; turn < 20 && !done(); turn++) await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    };
    act(() => result.current.setPanel("pages"));
    rerender(view());
    await settled(() => Boolean(screen.queryByRole("button", { name: /Plan/ })));
    fireEvent.click(screen.getByRole("button", { name: /Plan/ }));
    await settled(() => Boolean(screen.queryByRole("dialog", { name: "Page" })));
    expect(screen.getByRole("dialog", { name: "Page" })).toBeTruthy();
    act(() => choose(result.current));
    rerender(view());
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.queryByRole("dialog", { name: "Page" })).toBeNull();
    spy.mockRestore();
  });
});
