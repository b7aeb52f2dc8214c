import { afterEach, describe, expect, it, vi } from "vitest";
import { ResponseCache } from "./cache.js";
import { createApiClient } from "./client.js";
import { ApiError } from "./errors.js";
import { REQUEST_TIMEOUT_MS } from "./requester.js";
import { createSessionStore, onSessionReset, parseStoredLogin } from "./session.js";
import type { ResponseCacheStorageAdapter } from "./storage.js";
import { deferred, fail, loginAnswer, memoryLogin, ok, reply, scriptedSend, type SentRequest } from "./testing.js";
import type { SendResponse } from "./transport.js";

const NOW = 1_700_000_000_000;

function storedLogin(name: string, msLeft: number): string {
  return JSON.stringify({ ...loginAnswer(name), expires_at: NOW + msLeft });
}

function makeClient(answer: (request: SentRequest) => SendResponse | Promise<SendResponse>, stored: string | null = null) {
  const { send, requests } = scriptedSend(answer);
  const storage = memoryLogin(stored);
  const cache = new ResponseCache();
  const client = createApiClient({ send, storage, cache, now: () => NOW });
  return { client, requests, storage, cache };
}

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof ApiError) return error;
    throw error;
  }
  throw new Error("expected a failure");
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the envelope", () => {
  const cases: Array<[string, SendResponse | "reject", unknown]> = [
    ["200 with data", ok({ id: "a" }), { id: "a" }],
    ["409 with a message", fail(409, "CONFLICT", "user already exists"), { code: "CONFLICT", message: "user already exists", status: 409 }],
    ["502 with an HTML body", reply(502, "<html>Bad gateway</html>"), { code: "UNKNOWN", message: "Request failed (502)", status: 502 }],
    ["204 without a body", reply(204), { code: "UNKNOWN", message: "Request failed (204)", status: 204 }],
    ["200 without the envelope", reply(200, { id: "a" }), { code: "UNKNOWN", message: "Request failed (200)", status: 200 }],
    ["a request that cannot be made", "reject", { code: "NETWORK", status: 0 }],
  ];
  it.each(cases)("%s", async (_name, answer, expected) => {
    const { client } = makeClient(() => (answer === "reject" ? Promise.reject(new TypeError("refused")) : answer));
    const outcome = await client.call("GET", "/api/v1/x").then(
      (data) => data,
      (error: ApiError) => ({ code: error.code, message: error.message, status: error.status }),
    );
    if (expected && typeof expected === "object" && "code" in expected) expect(outcome).toMatchObject(expected);
    else expect(outcome).toEqual(expected);
  });

  it("gives up with NETWORK after 30 seconds and aborts the request", async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const { client } = makeClient(
      (request) =>
        new Promise((_resolve, reject) => {
          signal = request.signal;
          request.signal?.addEventListener("abort", () => reject(new Error("aborted")));
        }),
    );
    const pending = failure(client.call("GET", "/api/v1/slow"));
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(signal?.aborted).toBe(true);
    expect((await pending).code).toBe("NETWORK");
  });

  // The head came in time, the body did not: whether the read then fails on the abort or still
  // delivers a good envelope, the call is over with NETWORK.
  const lateBodies: Array<[string, (signal: AbortSignal) => Promise<unknown>]> = [
    ["the read fails on the abort", (signal) => new Promise((_resolve, reject) => signal.addEventListener("abort", () => reject(new Error("aborted"))))],
    ["the body arrives after the abort", (signal) => new Promise((resolve) => signal.addEventListener("abort", () => resolve({ success: true, data: "late" })))],
  ];
  it.each(lateBodies)("a time-out while the body is read gives NETWORK: %s", async (_name, body) => {
    vi.useFakeTimers();
    const { client } = makeClient((request) => ({ status: 200, headers: { get: () => null }, json: () => body(request.signal!) }));
    const pending = failure(client.call("GET", "/api/v1/slow-body"));
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    expect((await pending).code).toBe("NETWORK");
  });

  it("sends the headers, the query and the body as the call asks", async () => {
    const { client, requests } = makeClient(() => ok(null), storedLogin("a", 60_000));
    await client.api.get("/api/v1/agents", { org_id: "o 1" });
    await client.api.delete("/api/v1/agents/a");
    await client.api.delete("/api/v1/pins/x", { org_id: "o" });
    await client.publicApi.post("/api/v1/auth/login", { email: "e" });
    expect(requests.map(({ method, path, headers, body }) => ({ method, path, headers, body }))).toEqual([
      {
        method: "GET",
        path: "/api/v1/agents?org_id=o+1",
        headers: { Accept: "application/json", Authorization: "Bearer access-a" },
        body: undefined,
      },
      { method: "DELETE", path: "/api/v1/agents/a", headers: { Accept: "application/json", Authorization: "Bearer access-a" }, body: undefined },
      {
        method: "DELETE",
        path: "/api/v1/pins/x",
        headers: { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer access-a" },
        body: { org_id: "o" },
      },
      {
        method: "POST",
        path: "/api/v1/auth/login",
        headers: { Accept: "application/json", "Content-Type": "application/json" },
        body: { email: "e" },
      },
    ]);
  });
});

describe("the stored login", () => {
  const cases: Array<[string, string | null, number | null]> = [
    ["nothing stored", null, null],
    ["empty text", "", null],
    ["text that is not JSON", "{oops", null],
    ["JSON null", "null", null],
    ["a JSON number", "42", null],
    ["a JSON string", '"token"', null],
    ["a JSON array", "[1,2]", null],
    ["a copy without expires_at", JSON.stringify(loginAnswer("a")), 0],
    ["a copy with expires_at", JSON.stringify({ ...loginAnswer("a"), expires_at: 5 }), 5],
  ];
  it.each(cases)("%s", (_name, text, expiresAt) => {
    const login = parseStoredLogin(text);
    expect(login === null ? null : login.expires_at).toBe(expiresAt);
  });

  it("a login without expires_at is refreshed on first use", async () => {
    const { client, requests } = makeClient(
      (request) => (request.path === "/api/v1/auth/refresh" ? ok(loginAnswer("b")) : ok([])),
      JSON.stringify(loginAnswer("a")),
    );
    await client.api.get("/api/v1/organizations");
    expect(requests.map((request) => [request.path, request.token])).toEqual([
      ["/api/v1/auth/refresh", null],
      ["/api/v1/organizations", "access-b"],
    ]);
  });

  it("save clears per-login state only when no login was stored, and end always does", () => {
    const cleared = vi.fn();
    const remove = onSessionReset(cleared);
    try {
      const storage = memoryLogin();
      const store = createSessionStore({ storage, onReset: cleared, now: () => NOW });
      store.save(loginAnswer("a"));
      store.save(loginAnswer("b"));
      expect(cleared).toHaveBeenCalledTimes(1);
      expect(JSON.parse(storage.text ?? "")).toMatchObject({ access_token: "access-b", expires_at: NOW + 900_000 });
      store.end("signed-out");
      expect(cleared).toHaveBeenCalledTimes(2);
      expect(storage.text).toBeNull();
      expect(store.getEnd()).toBe("signed-out");
      store.end("expired");
      expect(store.getEnd()).toBe("signed-out");
    } finally {
      remove();
    }
  });

  it("a save before a slow first read wins over what the read finds", async () => {
    const read = deferred<string | null>();
    const store = createSessionStore({
      storage: { read: () => read.promise, write: () => {}, remove: () => {} },
      now: () => NOW,
    });
    expect(store.loaded()).toBe(false);
    store.save(loginAnswer("new"));
    read.resolve(storedLogin("old", 60_000));
    await store.ready;
    expect(store.loaded()).toBe(true);
    expect(store.get()?.access_token).toBe("access-new");
  });

  it("ending the login before a slow first read wins over what the read finds", async () => {
    const read = deferred<string | null>();
    const cleared = vi.fn();
    const store = createSessionStore({
      storage: { read: () => read.promise, write: () => {}, remove: () => {} },
      onReset: cleared,
      now: () => NOW,
    });
    store.end("signed-out");
    expect(cleared).toHaveBeenCalledTimes(1);
    read.resolve(storedLogin("old", 60_000));
    await store.ready;
    expect(store.loaded()).toBe(true);
    expect(store.get()).toBeNull();
    expect(store.getEnd()).toBe("signed-out");
  });

  it("keeps working when storage throws", () => {
    const store = createSessionStore({
      storage: {
        read: () => {
          throw new Error("denied");
        },
        write: () => {
          throw new Error("full");
        },
        remove: () => {
          throw new Error("denied");
        },
      },
    });
    store.save(loginAnswer("a"));
    expect(store.get()?.access_token).toBe("access-a");
    store.end("signed-out");
    expect(store.get()).toBeNull();
  });
});

describe("the token", () => {
  it("is used as it is with 31 seconds left and refreshed first with 29", async () => {
    for (const [left, expected] of [
      [31_000, ["/api/v1/me"]],
      [29_000, ["/api/v1/auth/refresh", "/api/v1/me"]],
    ] as const) {
      const { client, requests } = makeClient(
        (request) => (request.path === "/api/v1/auth/refresh" ? ok(loginAnswer("b")) : ok({})),
        storedLogin("a", left),
      );
      await client.userApi.me();
      expect(requests.map((request) => request.path)).toEqual(expected);
    }
  });

  it("fails with UNAUTHORIZED before any request when no login is stored", async () => {
    const { client, requests } = makeClient(() => ok({}));
    const error = await failure(client.userApi.me());
    expect([error.code, error.message, error.status]).toEqual(["UNAUTHORIZED", "You're signed out.", 401]);
    expect(requests).toEqual([]);
  });

  it("three calls near expiry make one refresh and all use its token", async () => {
    const refresh = deferred<SendResponse>();
    const { client, requests, storage } = makeClient(
      (request) => (request.path === "/api/v1/auth/refresh" ? refresh.promise : ok(request.token)),
      storedLogin("a", 10_000),
    );
    const calls = [client.api.get("/api/v1/a"), client.api.get("/api/v1/b"), client.api.get("/api/v1/c")];
    await Promise.resolve();
    refresh.resolve(ok(loginAnswer("b")));
    expect(await Promise.all(calls)).toEqual(["access-b", "access-b", "access-b"]);
    expect(requests.filter((request) => request.path === "/api/v1/auth/refresh")).toHaveLength(1);
    expect(requests.find((request) => request.path === "/api/v1/auth/refresh")?.body).toEqual({ refresh_token: "refresh-a" });
    expect(JSON.parse(storage.text ?? "").refresh_token).toBe("refresh-b");
  });

  it("a sign-out during a refresh stores nothing", async () => {
    const refresh = deferred<SendResponse>();
    const { client, storage } = makeClient(
      (request) => (request.path === "/api/v1/auth/refresh" ? refresh.promise : ok({})),
      storedLogin("a", 0),
    );
    const pending = client.accessToken();
    await Promise.resolve();
    client.session.end("signed-out");
    refresh.resolve(ok(loginAnswer("b")));
    await pending;
    expect(client.session.get()).toBeNull();
    expect(storage.text).toBeNull();
    expect(client.session.getEnd()).toBe("signed-out");
  });

  it("a refresh that finishes after another login was stored keeps that login", async () => {
    const refresh = deferred<SendResponse>();
    const { client } = makeClient(() => refresh.promise, storedLogin("a", 0));
    const pending = client.accessToken();
    await Promise.resolve();
    client.session.save(loginAnswer("other"));
    refresh.resolve(ok(loginAnswer("b")));
    expect(await pending).toBe("access-b");
    expect(client.session.get()?.refresh_token).toBe("refresh-other");
  });

  const refusals: Array<[string, SendResponse]> = [
    ["401", fail(401, "UNAUTHORIZED", "invalid token")],
    ["INVALID_REFRESH_TOKEN", fail(400, "INVALID_REFRESH_TOKEN", "refresh token expired")],
    ["INVALID_REQUEST_BODY", fail(400, "INVALID_REQUEST_BODY", "bad body")],
  ];
  it.each(refusals)("a refresh refused with %s ends the login as expired", async (_name, answer) => {
    const { client, storage } = makeClient(() => answer, storedLogin("a", 0));
    await failure(client.userApi.me());
    expect(client.session.get()).toBeNull();
    expect(client.session.getEnd()).toBe("expired");
    expect(storage.text).toBeNull();
  });

  it("a refresh that fails on the network keeps the login", async () => {
    const { client, storage } = makeClient(() => Promise.reject(new TypeError("offline")), storedLogin("a", 0));
    expect((await failure(client.userApi.me())).code).toBe("NETWORK");
    expect(client.session.get()?.refresh_token).toBe("refresh-a");
    expect(storage.text).not.toBeNull();
    expect(client.session.getEnd()).toBeNull();
  });

  it("a refresh that failed on the network is not remembered: the next call refreshes again", async () => {
    const answers: Array<() => Promise<SendResponse>> = [() => Promise.reject(new TypeError("offline")), async () => ok(loginAnswer("b"))];
    const { client, requests } = makeClient(() => answers.shift()!(), storedLogin("a", 0));
    expect((await failure(client.accessToken())).code).toBe("NETWORK");
    expect(await client.accessToken()).toBe("access-b");
    expect(requests.map((request) => request.path)).toEqual(["/api/v1/auth/refresh", "/api/v1/auth/refresh"]);
  });

  // A refusal of the old login's refresh that comes back after a newer login was stored must
  // leave the newer login alone, however that login got there.
  const newerLogins: Array<[string, (session: ReturnType<typeof makeClient>["client"]["session"]) => void]> = [
    ["another login saved over it", (session) => session.save(loginAnswer("other"))],
    ["signed out and in again", (session) => {
      session.end("signed-out");
      session.save(loginAnswer("other"));
    }],
  ];
  it.each(newerLogins)("a refused refresh that returns late never ends a newer login: %s", async (_name, replace) => {
    const refresh = deferred<SendResponse>();
    const { client, storage } = makeClient(() => refresh.promise, storedLogin("a", 0));
    const pending = failure(client.accessToken());
    await Promise.resolve();
    replace(client.session);
    refresh.resolve(fail(401, "UNAUTHORIZED", "refresh token revoked"));
    expect((await pending).status).toBe(401);
    expect(client.session.get()?.refresh_token).toBe("refresh-other");
    expect(client.session.getEnd()).toBeNull();
    expect(JSON.parse(storage.text ?? "null")?.refresh_token).toBe("refresh-other");
  });

  it("a 401 makes one forced refresh and one repeat; a second 401 reaches the caller", async () => {
    for (const [answers, outcome] of [
      [["401", "ok"], "done"],
      [["401", "401"], "UNAUTHORIZED"],
    ] as const) {
      const queue = [...answers];
      const { client, requests } = makeClient(
        (request) => {
          if (request.path === "/api/v1/auth/refresh") return ok(loginAnswer("b"));
          return queue.shift() === "ok" ? ok("done") : fail(401, "UNAUTHORIZED", "token expired");
        },
        storedLogin("a", 600_000),
      );
      const result = await client.api.get("/api/v1/me").catch((error: ApiError) => error.code);
      expect(result).toBe(outcome);
      expect(requests.map((request) => [request.path, request.token])).toEqual([
        ["/api/v1/me", "access-a"],
        ["/api/v1/auth/refresh", null],
        ["/api/v1/me", "access-b"],
      ]);
    }
  });

  it("other failures are not retried", async () => {
    const { client, requests } = makeClient(() => fail(403, "FORBIDDEN", "not a member"), storedLogin("a", 600_000));
    expect((await failure(client.api.get("/api/v1/x"))).code).toBe("FORBIDDEN");
    expect(requests).toHaveLength(1);
  });
});

describe("sign-in clears the cache", () => {
  it("save over no login empties memory and persisted entries; a refresh does not", async () => {
    const persisted = new Map<string, string>();
    const adapter: ResponseCacheStorageAdapter = {
      read: (key) => persisted.get(key) ?? null,
      write: (key, text) => void persisted.set(key, text),
      clear: () => persisted.clear(),
    };
    const { client, cache } = makeClient((request) =>
      request.path === "/api/v1/auth/refresh" ? ok(loginAnswer("b")) : ok({}),
    );
    cache.setStorage(adapter);
    cache.write("agents:o", [1], true);
    cache.write("me:u", { a: 1 });
    client.session.save(loginAnswer("a", 1));
    expect(cache.read("agents:o", true)).toBeUndefined();
    expect(cache.read("me:u")).toBeUndefined();
    cache.write("agents:o", [2], true);
    await client.accessToken(true);
    expect(cache.read("agents:o", true)).toEqual([2]);
  });
});
