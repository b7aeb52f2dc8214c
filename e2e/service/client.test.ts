// The real web client (its `send` and its requester) against the running stand-in.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { createApiClient, type ApiClient } from "../../web/src/lib/api/client.ts";
import { ApiError } from "../../web/src/lib/api/errors.ts";
import { ResponseCache } from "../../web/src/lib/api/cache.ts";
import type { LoginStorageAdapter } from "../../web/src/lib/api/storage.ts";
import { createSend, type ShellBridge } from "../../web/src/lib/api/transport.ts";
import { standInForEachTest } from "../lib/stand-in.ts";
import { startService } from "./main.ts";

const service = standInForEachTest();

async function control(method: string, path: string, body?: unknown): Promise<any> {
  const response = await fetch(service.url + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const payload = (await response.json()) as { success: boolean; data?: unknown };
  assert.equal(payload.success, true, `${path} answered ${JSON.stringify(payload)}`);
  return payload.data;
}

function memoryStorage(): LoginStorageAdapter & { text: string | null } {
  const store = {
    text: null as string | null,
    read: () => store.text,
    write: (text: string) => void (store.text = text),
    remove: () => void (store.text = null),
  };
  return store;
}

/**
 * The shell's HTTP plug-in played by Node's fetch, so the shell branch of `send` runs its whole
 * conversation (fetch, fetch_send, fetch_read_body) against the real service.
 */
function nodeShell(): ShellBridge & { commands: string[] } {
  const requests = new Map<number, { url: string; init: RequestInit }>();
  const bodies = new Map<number, ReadableStreamDefaultReader<Uint8Array>>();
  let next = 1;
  const commands: string[] = [];
  return {
    commands,
    async invoke(cmd, args) {
      commands.push(cmd);
      const rid = (args as { requestId: number }).requestId;
      switch (cmd) {
        case "plugin:http|fetch": {
          const request = args as { method: string; url: string; headers: [string, string][]; body?: string };
          const id = next++;
          requests.set(id, { url: request.url, init: { method: request.method, headers: request.headers, body: request.body } });
          return id;
        }
        case "plugin:http|fetch_send": {
          const request = requests.get(rid);
          if (!request) throw "unknown request";
          requests.delete(rid);
          const response = await fetch(request.url, request.init);
          if (response.body) bodies.set(rid, response.body.getReader());
          const headers: Array<[string, string]> = [];
          response.headers.forEach((value, key) => headers.push([key, value]));
          return { status: response.status, statusText: response.statusText, url: request.url, headers, requestId: rid };
        }
        case "plugin:http|fetch_read_body": {
          const reader = bodies.get(rid);
          if (!reader) return new Uint8Array();
          const { done, value } = await reader.read();
          if (done) bodies.delete(rid);
          return done ? new Uint8Array() : value;
        }
        default:
          return null;
      }
    },
  };
}

const transports = {
  "the browser branch": () => createSend({ apiUrl: "", origin: service.url, shell: () => undefined }),
  "the shell branch": () => {
    const shell = nodeShell();
    return createSend({ apiUrl: service.url, shell: () => shell });
  },
};

function client(send: ReturnType<(typeof transports)["the browser branch"]>): { api: ApiClient; storage: ReturnType<typeof memoryStorage> } {
  const storage = memoryStorage();
  return { api: createApiClient({ send, storage, cache: new ResponseCache() }), storage };
}

async function signUp(api: ApiClient, email: string) {
  const sent = await api.authApi.register({ name: "Ada Lovelace", email, password: "correct horse" });
  assert.deepEqual(sent, { email, expires_in_seconds: 600 });
  const { code } = await control("GET", `/__test/code?email=${encodeURIComponent(email)}`);
  assert.match(code, /^[A-Z0-9]{8}$/);
  const login = await api.authApi.verifyCode({ email, code });
  api.session.save(login);
  return login;
}

for (const [name, makeSend] of Object.entries(transports)) {
  describe(`the client over ${name}`, () => {
    it("registers, verifies the e-mailed code and works in its workspace", async () => {
      const { api, storage } = client(makeSend());
      const login = await signUp(api, "ada@example.com");
      assert.equal(login.user.email, "ada@example.com");
      assert.ok(storage.text?.includes(login.access_token));

      const workspace = await api.organizationsApi.create({ name: "Analytical Engines", type: "TEAM" });
      assert.equal(workspace.role, "OWNER");
      const bot = await api.agentsApi.create({ org_id: workspace.id, name: "Mira", title: "Researcher", instruction: "Check facts.", icon: "mira" });
      assert.equal(bot.access_type, "OWNER");
      const bots = await api.agentsApi.list(workspace.id);
      assert.deepEqual(bots.map((entry) => entry.name), ["Mira"]);
      const models = await api.aiApi.models();
      assert.ok(models.models.length > 0);
      const me = await api.userApi.me();
      assert.equal(me.profile.first_name, "Ada");
    });

    it("refuses what a real service refuses, with its codes and messages", async () => {
      const { api } = client(makeSend());
      await signUp(api, "grace@example.com");
      const refusals: Array<[() => Promise<unknown>, string, string]> = [
        [() => api.authApi.register({ name: "G", email: "grace@example.com", password: "another pass" }), "REGISTRATION_FAILED", "user already exists"],
        [() => api.authApi.login({ email: "grace@example.com", password: "wrong password" }), "UNAUTHORIZED", "invalid email or password"],
        [() => api.agentsApi.list("no-such-workspace"), "NOT_FOUND", "organization not found"],
        [() => api.organizationsApi.create({ name: "", type: "TEAM" }), "INVALID_REQUEST_BODY", "name is required"],
      ];
      for (const [call, code, message] of refusals) {
        await assert.rejects(call(), (error: unknown) => error instanceof ApiError && error.code === code && error.message === message);
      }
      await api.authApi.register({ name: "Linus", email: "linus@example.com", password: "correct horse" });
      await assert.rejects(
        api.authApi.verifyCode({ email: "linus@example.com", code: "AAAAAAAA" }),
        (error: unknown) => error instanceof ApiError && error.code === "VERIFICATION_FAILED" && error.message === "invalid verification code",
      );
    });

    it("refreshes a login near its end before the call", async () => {
      const { api, storage } = client(makeSend());
      await control("POST", "/__test/token-lifetime", { access_seconds: 20 });
      const first = await signUp(api, "ada@example.com");
      await api.organizationsApi.list();
      const stored = JSON.parse(storage.text ?? "{}");
      assert.notEqual(stored.access_token, first.access_token);
      assert.notEqual(stored.refresh_token, first.refresh_token);
      const log = (await control("GET", "/__test/requests")) as Array<{ path: string; status: number }>;
      assert.deepEqual(log.slice(-2).map((entry) => [entry.path, entry.status]), [
        ["/api/v1/auth/refresh", 200],
        ["/api/v1/organizations", 200],
      ]);
    });

    it("answers a 401 with one forced refresh and one repeat", async () => {
      const { api, storage } = client(makeSend());
      const first = await signUp(api, "ada@example.com");
      await control("POST", "/__test/unauthorized", { count: 1 });
      const workspaces = await api.organizationsApi.list();
      assert.deepEqual(workspaces, []);
      const log = (await control("GET", "/__test/requests")) as Array<{ path: string; status: number }>;
      assert.deepEqual(log.slice(-3).map((entry) => [entry.path, entry.status]), [
        ["/api/v1/organizations", 401],
        ["/api/v1/auth/refresh", 200],
        ["/api/v1/organizations", 200],
      ]);
      assert.notEqual(JSON.parse(storage.text ?? "{}").access_token, first.access_token);
    });

    it("ends the login as expired when the refresh is refused", async () => {
      const { api, storage } = client(makeSend());
      await signUp(api, "ada@example.com");
      await control("POST", "/__test/unauthorized", { count: 1 });
      await control("POST", "/__test/reject-refresh", { count: 1 });
      await assert.rejects(api.organizationsApi.list(), (error: unknown) => error instanceof ApiError && error.code === "INVALID_REFRESH_TOKEN");
      assert.equal(api.session.get(), null);
      assert.equal(api.session.getEnd(), "expired");
      assert.equal(storage.text, null);
    });

    it("maps an HTML 502 and a dropped connection", async () => {
      const { api } = client(makeSend());
      await control("POST", "/__test/html-502", { count: 1 });
      await assert.rejects(
        api.billingApi.plans(),
        (error: unknown) => error instanceof ApiError && error.code === "UNKNOWN" && error.status === 502 && error.message === "Request failed (502)",
      );
      await control("POST", "/__test/route", { path: "/plans", drop: true, count: 1 });
      await assert.rejects(api.billingApi.plans(), (error: unknown) => error instanceof ApiError && error.code === "NETWORK");
      const answer = await api.billingApi.plans();
      assert.deepEqual([answer.plans.length > 0, answer.trial_user_types], [true, ["TEAM"]]);
    });
  });
}

describe("the stand-in", () => {
  it("has no test controls outside test mode", async () => {
    const plain = await startService({ port: 0 });
    try {
      const response = await fetch(`${plain.url}/__test/requests`);
      assert.equal(response.status, 404);
    } finally {
      await plain.close();
    }
  });

  it("answers every other route of the catalogue with the envelope, behind a login", async () => {
    const { api } = client(transports["the browser branch"]());
    const anonymous = await fetch(`${service.url}/api/v1/routines?org_id=x`);
    assert.equal(anonymous.status, 401);
    await signUp(api, "ada@example.com");
    const workspace = await api.organizationsApi.create({ name: "Mine", type: "INDIVIDUAL" });
    assert.deepEqual(await api.routinesApi.list(workspace.id), []);
    assert.deepEqual(await api.notificationsApi.list({ limit: 30 }), { notifications: [], unread: 0, has_more: false });
    await assert.rejects(api.voiceApi.end("session-1"), (error: unknown) => error instanceof ApiError && error.code === "NOT_FOUND");
    await assert.rejects(api.groupsApi.list("someone-elses"), (error: unknown) => error instanceof ApiError && error.code === "NOT_FOUND");
  });
});
