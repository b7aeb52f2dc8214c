import { afterEach, describe, expect, it, vi } from "vitest";
import { responseCache } from "./cache.js";
import { apiClient, startApiClient } from "./client.js";
import * as client from "./client.js";
import type { LoginStorageAdapter } from "./storage.js";
import { loginAnswer } from "./testing.js";

afterEach(() => {
  localStorage.clear();
});

describe("startApiClient", () => {
  it("refuses a wrong environment and starts nothing; then wires the one client over local storage", () => {
    expect(() => startApiClient({ environment: "staging" })).toThrow('VITE_VESKO_ENV is "staging"');
    expect(() => apiClient()).toThrow("not been started");

    localStorage.setItem("vesko.session", JSON.stringify({ ...loginAnswer("a"), expires_at: 1 }));
    localStorage.setItem("vesko.cache:agents:o", JSON.stringify([{ id: "b" }]));
    const started = startApiClient({ apiUrl: "http://127.0.0.1:9000/" });
    expect(client.apiUrl).toBe("http://127.0.0.1:9000");
    expect(client.wsUrl).toBe("ws://127.0.0.1:9000/api/v1/chat/ws");
    expect(apiClient()).toBe(started);
    expect(startApiClient()).toBe(started);
    expect(started.session.loaded()).toBe(true);
    expect(started.session.get()?.access_token).toBe("access-a");
    expect(responseCache.read("agents:o", true)).toEqual([{ id: "b" }]);

    started.session.end("signed-out");
    expect(localStorage.getItem("vesko.session")).toBeNull();
    expect(localStorage.getItem("vesko.cache:agents:o")).toBeNull();
  });

  it("keeps the login where the first start says, and later starts cannot change that", async () => {
    vi.resetModules();
    const fresh = await import("./client.js");
    const stored: string[] = [];
    const storage: LoginStorageAdapter = {
      read: () => Promise.resolve(JSON.stringify({ ...loginAnswer("s"), expires_at: 1 })),
      write: (text) => void stored.push(text),
      remove: () => void stored.push("removed"),
    };
    localStorage.setItem("vesko.session", JSON.stringify({ ...loginAnswer("local"), expires_at: 1 }));

    const started = fresh.startApiClient({ apiUrl: "http://127.0.0.1:9000" }, { storage });
    expect(fresh.startApiClient(undefined, { storage: { read: () => null, write() {}, remove() {} } })).toBe(started);
    await vi.waitFor(() => expect(started.session.loaded()).toBe(true));
    expect(started.session.get()?.access_token).toBe("access-s");

    started.session.end("signed-out");
    expect(stored).toEqual(["removed"]);
    expect(localStorage.getItem("vesko.session")).not.toBeNull();
  });
});
