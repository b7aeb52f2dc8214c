import { act, cleanup, configure, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.js";
import type { McpConnection } from "../api/records.js";
import { readDeepLink } from "../desktop/deepLinks.js";
import { useAppConnect, type AppConnectApi } from "./useAppConnect.js";

// These tests wait on several answers in a row; a loaded machine may take longer than the default.
configure({ asyncUtilTimeout: 3000 });

const calendar = { id: "srv-cal", name: "Calendar", key: "calendar" };
const active = (id: string, owner: "USER" | "WORKSPACE", server = "srv-cal", status = "ACTIVE"): McpConnection => ({
  id,
  server_id: server,
  owner_type: owner,
  status,
  account_label: "ada@example.com",
  can_remove: true,
});

function fakeApi(over: Partial<AppConnectApi> = {}) {
  const api: AppConnectApi = {
    startConnection: vi.fn(async () => ({ authorize_url: "https://sign-in.example/authorize?state=s1" })),
    connections: vi.fn(async () => [active("c-ws", "WORKSPACE"), active("c-me", "USER")]),
    agentServers: vi.fn(async () => ({ servers: [{ id: "srv-mail", enabled: true, allowed_tools: null }, { id: "srv-cal", enabled: false, allowed_tools: ["read"] }] })),
    setAgentServers: vi.fn(async () => ({ servers: [] })),
    ...over,
  };
  return api;
}

const link = (status: string, server = "calendar") => act(async () => void readDeepLink([`vesko://mcp?status=${status}&server=${server}`]));

beforeEach(() => {
  vi.spyOn(window, "open").mockImplementation(() => null);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("useAppConnect", () => {
  it("starts the sign-in, then attaches the new account to the bot on a connected return", async () => {
    const api = fakeApi();
    const onReturn = vi.fn();
    const { result } = renderHook(() => useAppConnect("org-1", onReturn, () => api));
    await act(() => result.current.connect(calendar, "USER", "bot-1"));
    expect(api.startConnection).toHaveBeenCalledWith({ server_id: "srv-cal", owner_type: "USER", org_id: "org-1" });
    expect(window.open).toHaveBeenCalledWith("https://sign-in.example/authorize?state=s1", "_blank", "noopener,noreferrer");
    expect(result.current.busy).toBeNull();
    expect(result.current.notice).toEqual({ tone: "info", text: "Finish signing in to Calendar in your browser. You'll come back here after." });

    await link("Connected");
    await waitFor(() => expect(result.current.notice?.text).toBe("Calendar is connected."));
    expect(api.connections).toHaveBeenCalledWith("org-1");
    expect(api.setAgentServers).toHaveBeenCalledWith("bot-1", {
      servers: [
        { server_id: "srv-mail", enabled: true, allowed_tools: null },
        { server_id: "srv-cal", enabled: true, allowed_tools: ["read"], connection_id: "c-me" },
      ],
    });
    expect(onReturn).toHaveBeenCalledWith({ status: "connected", server: "calendar" });
  });

  it("does not believe a connected return when the service shows no active account", async () => {
    const api = fakeApi({ connections: vi.fn(async () => [active("c-old", "USER", "srv-cal", "EXPIRED"), active("c-other", "USER", "srv-mail")]) });
    const { result } = renderHook(() => useAppConnect("org-1", undefined, () => api));
    await act(() => result.current.connect(calendar, "USER", "bot-1"));
    await link("connected");
    await waitFor(() => expect(result.current.notice).toEqual({ tone: "error", text: "Couldn't connect Calendar. Try again." }));
    expect(api.setAgentServers).not.toHaveBeenCalled();
  });

  it("names the app when the account is connected but the bot cannot be set to use it", async () => {
    const api = fakeApi({ setAgentServers: vi.fn(async () => Promise.reject(new ApiError("FORBIDDEN", "you can only view this bot", 403))) });
    const { result } = renderHook(() => useAppConnect("org-1", undefined, () => api));
    await act(() => result.current.connect(calendar, "WORKSPACE", "bot-1"));
    await link("connected");
    await waitFor(() =>
      expect(result.current.notice).toEqual({ tone: "error", text: "Calendar is connected, but this bot couldn't be set to use it: You can only view this bot." }),
    );
    expect(api.setAgentServers).toHaveBeenCalledWith("bot-1", expect.objectContaining({ servers: expect.arrayContaining([expect.objectContaining({ connection_id: "c-ws" })]) }));
  });

  it("leaves the pending connection for a return of another app, but still reports it", async () => {
    const api = fakeApi();
    const onReturn = vi.fn();
    const { result } = renderHook(() => useAppConnect("org-1", onReturn, () => api));
    await act(() => result.current.connect(calendar, "USER"));
    const before = result.current.notice;
    await link("connected", "mail");
    expect(onReturn).toHaveBeenCalledWith({ status: "connected", server: "mail" });
    expect(result.current.notice).toBe(before);
    expect(api.connections).not.toHaveBeenCalled();
    await link("denied");
    await waitFor(() => expect(result.current.notice).toEqual({ tone: "error", text: "Calendar wasn't connected: access wasn't allowed." }));
    expect(api.connections).not.toHaveBeenCalled();
    // Matched once: a second return finds nothing pending.
    await link("connected");
    expect(result.current.notice?.text).toBe("Calendar wasn't connected: access wasn't allowed.");
    expect(onReturn).toHaveBeenCalledTimes(3);
  });

  it("matches any return when the app has no key or the link names no app", async () => {
    const api = fakeApi();
    const { result } = renderHook(() => useAppConnect("org-1", undefined, () => api));
    await act(() => result.current.connect({ id: "srv-cal", name: "Calendar" }, "USER"));
    await link("expired", "whatever");
    await waitFor(() => expect(result.current.notice?.text).toBe("The Calendar sign-in took too long. Try connecting again."));
    await act(() => result.current.connect(calendar, "USER"));
    await act(async () => void readDeepLink(["vesko://mcp?status=connected"]));
    await waitFor(() => expect(result.current.notice?.text).toBe("Calendar is connected."));
    expect(api.setAgentServers).not.toHaveBeenCalled();
  });

  it("tells the user to use the link when the browser did not open, and shows a refused start", async () => {
    vi.mocked(window.open).mockImplementation(() => {
      throw new Error("blocked");
    });
    const api = fakeApi();
    const { result } = renderHook(() => useAppConnect("org-1", undefined, () => api));
    await act(() => result.current.connect(calendar, "USER"));
    expect(result.current.notice).toEqual({ tone: "error", text: "Your browser didn't open. Use the link at the bottom of the window to sign in to Calendar." });

    const refusing = fakeApi({ startConnection: vi.fn(async () => Promise.reject(new ApiError("NOT_FOUND", "app not found", 404))) });
    const second = renderHook(() => useAppConnect("org-1", undefined, () => refusing));
    await act(() => second.result.current.connect(calendar, "USER"));
    expect(second.result.current.notice).toEqual({ tone: "error", text: "App not found." });
    expect(second.result.current.busy).toBeNull();
    // A refused start leaves nothing pending.
    await link("connected");
    expect(second.result.current.notice?.text).toBe("App not found.");
  });

  it("shows the busy app while its sign-in is being opened", async () => {
    let finish!: (value: { authorize_url: string }) => void;
    const api = fakeApi({ startConnection: vi.fn(() => new Promise<{ authorize_url: string }>((done) => (finish = done))) });
    const { result } = renderHook(() => useAppConnect("org-1", undefined, () => api));
    let started!: Promise<void>;
    act(() => {
      started = result.current.connect(calendar, "USER");
    });
    expect(result.current.busy).toBe("srv-cal");
    await act(async () => {
      finish({ authorize_url: "https://sign-in.example/a" });
      await started;
    });
    expect(result.current.busy).toBeNull();
  });
});
