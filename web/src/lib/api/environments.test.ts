import { afterEach, describe, expect, it, vi } from "vitest";
import { buildSettings, resolveEnvironment, type EnvironmentSettings } from "./environments.js";
import { createResponseCacheStorage, type KeyValueStorage } from "./storage.js";
import { createSend, isInShell, type ShellBridge } from "./transport.js";

describe("resolveEnvironment", () => {
  const cases: Array<[string, EnvironmentSettings, { environment: string; apiUrl: string; wsUrl: string }]> = [
    ["no settings", {}, { environment: "local", apiUrl: "http://localhost:8080", wsUrl: "ws://localhost:8080/api/v1/chat/ws" }],
    [
      "a name surrounded by blanks",
      { environment: " production " },
      { environment: "production", apiUrl: "https://api.vesko.app", wsUrl: "wss://api.vesko.app/api/v1/chat/ws" },
    ],
    [
      "every trailing slash removed",
      { apiUrl: "http://localhost:8080//" },
      { environment: "local", apiUrl: "http://localhost:8080", wsUrl: "ws://localhost:8080/api/v1/chat/ws" },
    ],
    ["https gives wss", { apiUrl: " https://x " }, { environment: "local", apiUrl: "https://x", wsUrl: "wss://x/api/v1/chat/ws" }],
    [
      "an explicit socket address wins",
      { environment: "development", wsUrl: " wss://chat.example/ws " },
      { environment: "development", apiUrl: "https://api.dev.vesko.app", wsUrl: "wss://chat.example/ws" },
    ],
  ];
  it.each(cases)("%s", (_name, settings, expected) => {
    expect(resolveEnvironment(settings)).toEqual(expected);
  });

  it("reads the three build settings from Vite's environment", () => {
    vi.stubEnv("VITE_VESKO_ENV", "development");
    vi.stubEnv("VITE_VESKO_API_URL", "http://127.0.0.1:9000/");
    vi.stubEnv("VITE_VESKO_WS_URL", "");
    try {
      expect(resolveEnvironment(buildSettings())).toEqual({
        environment: "development",
        apiUrl: "http://127.0.0.1:9000",
        wsUrl: "ws://127.0.0.1:9000/api/v1/chat/ws",
      });
    } finally {
      vi.unstubAllEnvs();
    }
  });

  it("refuses a name outside the three", () => {
    expect(() => resolveEnvironment({ environment: " staging " })).toThrow(
      'VITE_VESKO_ENV is "staging"; use one of local, development, production.',
    );
  });

  it("refuses an environment whose API URL is empty", () => {
    const table = { local: { apiUrl: "" }, development: { apiUrl: "" }, production: { apiUrl: "/" } };
    expect(() => resolveEnvironment({ environment: "production" }, table)).toThrow(
      "The production API URL is not set yet: add it to ENDPOINTS in src/lib/api/environments, or set VITE_VESKO_API_URL.",
    );
  });
});

function memoryStorage(entries: Record<string, string>): KeyValueStorage & { entries: Map<string, string> } {
  const map = new Map(Object.entries(entries));
  return {
    entries: map,
    get length() {
      return map.size;
    },
    key: (index) => [...map.keys()][index] ?? null,
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => void map.set(key, value),
    removeItem: (key) => void map.delete(key),
  };
}

describe("ResponseCacheStorage", () => {
  it("clear() removes every cache entry and nothing else", () => {
    const store = memoryStorage({
      "vesko.cache:a": "1",
      "vesko.session": "{}",
      "vesko.cache:b": "2",
      "vesko.workspace": "{}",
      "vesko.cache:c": "3",
    });
    createResponseCacheStorage(() => store).clear();
    expect([...store.entries.keys()]).toEqual(["vesko.session", "vesko.workspace"]);
  });
});

/** A fake of the shell's HTTP plug-in that records every command. */
function fakeShell(answer: { status: number; chunks?: string[]; headers?: Array<[string, string]>; bodyUrl?: string }) {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  let chunkIndex = 0;
  let releaseSend: (() => void) | null = null;
  let holdSend = false;
  const bridge: ShellBridge = {
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      switch (cmd) {
        case "plugin:http|fetch":
          return 7;
        case "plugin:http|fetch_send":
          if (holdSend) await new Promise<void>((resolve) => (releaseSend = resolve));
          return { status: answer.status, headers: answer.headers ?? [], requestId: 7, bodyUrl: answer.bodyUrl ?? null };
        case "plugin:http|fetch_read_body": {
          const chunk = answer.chunks?.[chunkIndex++];
          return new TextEncoder().encode(chunk ?? "");
        }
        default:
          return null;
      }
    },
  };
  return {
    bridge,
    calls,
    commands: () => calls.map(([cmd]) => cmd),
    hold: () => (holdSend = true),
    release: () => releaseSend?.(),
  };
}

describe("send", () => {
  it("fetches the bare path in a browser and the absolute URL inside the shell", async () => {
    const fetch = vi.fn(async () => ({ status: 200, headers: new Headers(), json: async () => ({}) }));
    const browser = createSend({ apiUrl: "https://api.vesko.app", shell: () => undefined, fetch });
    await browser("/api/v1/agents?org_id=o", { method: "GET", headers: { Accept: "application/json" } });
    expect(fetch).toHaveBeenCalledWith("/api/v1/agents?org_id=o", { method: "GET", headers: { Accept: "application/json" } });

    const shell = fakeShell({ status: 200, chunks: ['{"success":', "true}"] });
    const inside = createSend({ apiUrl: "https://api.vesko.app", shell: () => shell.bridge, fetch });
    const response = await inside("/api/v1/agents?org_id=o", {
      method: "POST",
      headers: { Accept: "application/json" },
      body: "{}",
    });
    expect(await response.json()).toEqual({ success: true });
    expect(shell.calls[0]).toEqual([
      "plugin:http|fetch",
      {
        method: "POST",
        url: "https://api.vesko.app/api/v1/agents?org_id=o",
        headers: [["Accept", "application/json"]],
        body: "{}",
      },
    ]);
    expect(shell.commands()).toEqual([
      "plugin:http|fetch",
      "plugin:http|fetch_send",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_read_body",
    ]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it.each([101, 103, 204, 205, 304])("reads no body for status %i", async (status) => {
    const shell = fakeShell({ status, chunks: ["not json"] });
    const send = createSend({ apiUrl: "http://localhost:8080", shell: () => shell.bridge });
    const response = await send("/api/v1/x", { method: "DELETE", headers: {} });
    expect(response.status).toBe(status);
    await expect(response.json()).rejects.toThrow();
    expect(shell.commands()).not.toContain("plugin:http|fetch_read_body");
    expect(shell.commands()).toContain("plugin:http|fetch_cancel_body");
  });

  it("an abort while the request runs cancels it", async () => {
    const shell = fakeShell({ status: 200, chunks: ["{}"] });
    shell.hold();
    const controller = new AbortController();
    const send = createSend({ apiUrl: "http://localhost:8080", shell: () => shell.bridge });
    const pending = send("/api/v1/x", { method: "GET", headers: {}, signal: controller.signal });
    await vi.waitFor(() => expect(shell.commands()).toContain("plugin:http|fetch_send"));
    controller.abort();
    shell.release();
    await expect(pending).rejects.toThrow("aborted");
    expect(shell.calls).toContainEqual(["plugin:http|fetch_cancel", { requestId: 7 }]);
  });

  it("an abort while the body is read cancels the body", async () => {
    const shell = fakeShell({ status: 200, chunks: ['{"a":', "1}"] });
    const controller = new AbortController();
    const send = createSend({ apiUrl: "http://localhost:8080", shell: () => shell.bridge });
    const response = await send("/api/v1/x", { method: "GET", headers: {}, signal: controller.signal });
    controller.abort();
    await expect(response.json()).rejects.toThrow("aborted");
    expect(shell.calls).toContainEqual(["plugin:http|fetch_cancel_body", { requestId: 7 }]);
    expect(shell.commands()).not.toContain("plugin:http|fetch_cancel");
  });

  describe("a body handed over at its own address", () => {
    const BODY_URL = "app://localhost/__vesko/http-body/7?token=ab";
    afterEach(() => vi.unstubAllGlobals());

    it("is read with one fetch of that address, without body commands", async () => {
      const pageFetch = vi.fn(async () => new Response('{"big":true}', { status: 200 }));
      vi.stubGlobal("fetch", pageFetch);
      const shell = fakeShell({ status: 200, bodyUrl: BODY_URL, chunks: ["not this"] });
      const send = createSend({ apiUrl: "http://localhost:8080", shell: () => shell.bridge });
      const response = await send("/api/v1/x", { method: "GET", headers: {} });
      expect(await response.json()).toEqual({ big: true });
      expect(pageFetch).toHaveBeenCalledWith(BODY_URL, expect.objectContaining({ cache: "no-store" }));
      expect(shell.commands()).toEqual(["plugin:http|fetch", "plugin:http|fetch_send"]);
    });

    it("a refused address is an error, not an empty body", async () => {
      vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 404 })));
      const shell = fakeShell({ status: 200, bodyUrl: BODY_URL });
      const send = createSend({ apiUrl: "http://localhost:8080", shell: () => shell.bridge });
      const response = await send("/api/v1/x", { method: "GET", headers: {} });
      await expect(response.json()).rejects.toThrow("The shell could not hand over the response (404).");
    });

    it("an abort while it is read ends the read and cancels the body", async () => {
      vi.stubGlobal(
        "fetch",
        vi.fn(
          (_url: string, init: RequestInit) =>
            new Promise<Response>((_, reject) => init.signal?.addEventListener("abort", () => reject(new TypeError("Load cancelled")))),
        ),
      );
      const shell = fakeShell({ status: 200, bodyUrl: BODY_URL });
      const controller = new AbortController();
      const send = createSend({ apiUrl: "http://localhost:8080", shell: () => shell.bridge });
      const response = await send("/api/v1/x", { method: "GET", headers: {}, signal: controller.signal });
      const reading = response.json();
      controller.abort();
      await expect(reading).rejects.toThrow("aborted");
      expect(shell.calls).toContainEqual(["plugin:http|fetch_cancel_body", { requestId: 7 }]);
    });
  });

  it("gives the headers by name in any letter case", async () => {
    const shell = fakeShell({ status: 200, chunks: ["{}"], headers: [["Content-Type", "application/json"]] });
    const send = createSend({ apiUrl: "http://localhost:8080", shell: () => shell.bridge });
    const response = await send("/api/v1/x", { method: "GET", headers: {} });
    expect(response.headers.get("content-type")).toBe("application/json");
  });

  it("isInShell follows the injected marker", () => {
    expect(isInShell()).toBe(false);
    (globalThis as { __VESKO_SHELL__?: unknown }).__VESKO_SHELL__ = { invoke: async () => null };
    try {
      expect(isInShell()).toBe(true);
    } finally {
      delete (globalThis as { __VESKO_SHELL__?: unknown }).__VESKO_SHELL__;
    }
  });
});
