// The stand-in's own rules, spoken to over plain HTTP: accounts, codes, tokens, workspaces,
// members and bots, and the serving of the built page.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { BotCharacters, BotPalette, formatBotLook, parseBotLook } from "../../web/src/ui/mascot/characters.ts";
import { parseArgs, startService, type RunningService } from "./main.ts";
import { seedStore } from "./seed.ts";
import { Store } from "./store.ts";

let service: RunningService;
let webDist: string;

before(async () => {
  webDist = mkdtempSync(join(tmpdir(), "vesko-web-"));
  writeFileSync(join(webDist, "index.html"), "<!doctype html><title>page</title>");
  mkdirSync(join(webDist, "assets"));
  writeFileSync(join(webDist, "assets", "app-1.js"), "console.log(1)");
  service = await startService({ port: 0, testMode: true, webDist });
});

after(async () => {
  await service.close();
});

beforeEach(async () => {
  await call("POST", "/__test/reset");
});

interface Answer {
  status: number;
  success: boolean;
  data: any;
  code?: string;
  message?: string;
}

async function call(method: string, path: string, body?: unknown, token?: string): Promise<Answer> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(service.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const payload = (await response.json()) as { success: boolean; data?: unknown; error?: { code: string; message: string } };
  return { status: response.status, success: payload.success, data: payload.data, code: payload.error?.code, message: payload.error?.message };
}

const api = (method: string, path: string, body?: unknown, token?: string) => call(method, `/api/v1${path}`, body, token);

async function account(email: string, name = "Test Person"): Promise<{ token: string; refresh: string; id: string }> {
  assert.equal((await api("POST", "/auth/register", { name, email, password: "password-1" })).status, 200);
  const { data } = await call("GET", `/__test/code?email=${encodeURIComponent(email)}`);
  const login = await api("POST", "/auth/verify-otp", { email, code: data.code.toLowerCase() });
  assert.equal(login.status, 200, JSON.stringify(login));
  return { token: login.data.access_token, refresh: login.data.refresh_token, id: login.data.user.id };
}

function refused(answer: Answer, status: number, code: string, message?: string) {
  assert.deepEqual(
    { status: answer.status, success: answer.success, code: answer.code, ...(message ? { message: answer.message } : {}) },
    { status, success: false, code, ...(message ? { message } : {}) },
  );
}

describe("sign-up and sign-in", () => {
  it("checks what is sent", async () => {
    const cases: Array<[unknown, number, string, string]> = [
      [{ email: "a@x.io", password: "password-1" }, 400, "INVALID_REQUEST_BODY", "name is required"],
      [{ name: "A", email: "not-an-address", password: "password-1" }, 400, "INVALID_REQUEST_BODY", "email is not a valid address"],
      [{ name: "A", email: "a@x.io", password: "short" }, 400, "INVALID_REQUEST_BODY", "password must be at least 8 characters"],
      [{ name: "A", email: "a@x.io", password: "😀".repeat(19) }, 400, "REGISTRATION_FAILED", "password length exceeds 72 bytes"],
    ];
    for (const [body, status, code, message] of cases) refused(await api("POST", "/auth/register", body), status, code, message);
  });

  it("a second sign-up while a code waits is told so, and a resend sends a new code", async () => {
    await api("POST", "/auth/register", { name: "A", email: "a@x.io", password: "password-1" });
    const first = (await call("GET", "/__test/code?email=a@x.io")).data.code;
    refused(await api("POST", "/auth/register", { name: "A", email: "a@x.io", password: "password-1" }), 409, "REGISTRATION_FAILED", "verification code already sent");
    assert.equal((await api("POST", "/auth/resend-otp", { email: "a@x.io" })).status, 200);
    const second = (await call("GET", "/__test/code?email=a@x.io")).data.code;
    assert.notEqual(first, second);
    refused(await api("POST", "/auth/verify-otp", { email: "a@x.io", code: first }), 400, "VERIFICATION_FAILED", "invalid verification code");
    assert.equal((await api("POST", "/auth/verify-otp", { email: "a@x.io", code: second })).status, 200);
    refused(await api("POST", "/auth/resend-otp", { email: "a@x.io" }), 404, "RESEND_VERIFICATION_FAILED", "pending signup not found");
  });

  it("an expired code is refused as expired", async () => {
    await call("POST", "/__test/token-lifetime", { code_seconds: 0 });
    await api("POST", "/auth/register", { name: "A", email: "a@x.io", password: "password-1" });
    const { code } = (await call("GET", "/__test/code?email=a@x.io")).data;
    refused(await api("POST", "/auth/verify-otp", { email: "a@x.io", code }), 400, "VERIFICATION_FAILED", "verification code expired");
  });

  it("resets a forgotten password with the e-mailed code", async () => {
    const old = await account("a@x.io");
    const unknown = await api("POST", "/auth/forgot-password", { email: "nobody@x.io" });
    assert.deepEqual(unknown.data, { email: "nobody@x.io", expires_in_seconds: 600 });
    await api("POST", "/auth/forgot-password", { email: "a@x.io" });
    const { code, purpose } = (await call("GET", "/__test/code?email=a@x.io")).data;
    assert.equal(purpose, "reset");
    refused(await api("POST", "/auth/reset-password", { email: "a@x.io", code: "ZZZZZZZZ", new_password: "password-2" }), 400, "RESET_PASSWORD_FAILED", "invalid reset code");
    assert.equal((await api("POST", "/auth/reset-password", { email: "a@x.io", code, new_password: "password-2" })).status, 200);
    refused(await api("POST", "/auth/login", { email: "a@x.io", password: "password-1" }), 401, "UNAUTHORIZED");
    assert.equal((await api("POST", "/auth/login", { email: "A@X.io", password: "password-2" })).status, 200);
    // The reset ends the logins made with the old password.
    refused(await api("GET", "/me", undefined, old.token), 401, "UNAUTHORIZED", "invalid token");
  });
});

describe("tokens", () => {
  it("a refresh token is used once; an expired access token is refused as expired", async () => {
    await call("POST", "/__test/token-lifetime", { access_seconds: 0 });
    const user = await account("a@x.io");
    refused(await api("GET", "/me", undefined, user.token), 401, "UNAUTHORIZED", "token expired");
    refused(await api("GET", "/me"), 401, "UNAUTHORIZED", "missing bearer token");
    const fresh = await api("POST", "/auth/refresh", { refresh_token: user.refresh });
    assert.equal(fresh.status, 200);
    refused(await api("POST", "/auth/refresh", { refresh_token: user.refresh }), 401, "INVALID_REFRESH_TOKEN");
    refused(await api("POST", "/auth/refresh", {}), 400, "INVALID_REQUEST_BODY");
  });

  it("a refresh retires the whole old pair: its access token stops working too", async () => {
    const user = await account("a@x.io");
    assert.equal((await api("GET", "/me", undefined, user.token)).status, 200);
    const fresh = await api("POST", "/auth/refresh", { refresh_token: user.refresh });
    assert.equal(fresh.status, 200);
    refused(await api("GET", "/me", undefined, user.token), 401, "UNAUTHORIZED", "invalid token");
    assert.equal((await api("GET", "/me", undefined, fresh.data.access_token)).status, 200);
  });
});

describe("workspaces, members and bots", () => {
  it("an invited person sees the invitation, joins, and gets the rights of their role", async () => {
    const owner = await account("owner@x.io", "Olive Owner");
    const workspace = (await api("POST", "/organizations", { name: "Team", type: "TEAM" }, owner.token)).data;
    const bot = (await api("POST", "/agents", { org_id: workspace.id, name: "Mira" }, owner.token)).data;

    const admin = await account("admin@x.io");
    refused(await api("GET", `/agents?org_id=${workspace.id}`, undefined, admin.token), 403, "FORBIDDEN");
    const invite = (await api("POST", `/organizations/${workspace.id}/members`, { email: "admin@x.io", role: "ADMIN" }, owner.token)).data;
    assert.equal(invite.status, "PENDING_INVITE");
    refused(await api("POST", `/organizations/${workspace.id}/members`, { email: "admin@x.io", role: "MEMBER" }, owner.token), 409, "CONFLICT");
    const invites = (await api("GET", "/organizations/invites", undefined, admin.token)).data;
    assert.deepEqual(invites.map((entry: any) => [entry.organization_name, entry.role]), [["Team", "ADMIN"]]);
    const joined = await api("POST", `/organizations/invites/${invite.id}/accept`, undefined, admin.token);
    assert.equal(joined.data.role, "ADMIN");
    refused(await api("POST", `/organizations/invites/${invite.id}/accept`, undefined, admin.token), 404, "NOT_FOUND");

    // An admin edits bots and manages members, but not other admins, and changes no roles.
    assert.equal((await api("PATCH", `/agents/${bot.id}`, { title: "Researcher" }, admin.token)).data.access_type, "EDITOR");
    const other = (await api("POST", `/organizations/${workspace.id}/members`, { email: "second@x.io", role: "ADMIN" }, owner.token)).data;
    refused(await api("DELETE", `/organizations/${workspace.id}/members/${other.id}`, undefined, admin.token), 403, "FORBIDDEN");
    refused(await api("PATCH", `/organizations/${workspace.id}/members/${other.id}/role`, { role: "MEMBER" }, admin.token), 403, "FORBIDDEN");

    // A member sees bots read-only.
    const member = await account("member@x.io");
    const seat = (await api("POST", `/organizations/${workspace.id}/members`, { email: "member@x.io", role: "MEMBER" }, admin.token)).data;
    await api("POST", `/organizations/invites/${seat.id}/accept`, undefined, member.token);
    const seen = (await api("GET", `/agents?org_id=${workspace.id}`, undefined, member.token)).data;
    assert.deepEqual(seen.map((entry: any) => [entry.name, entry.access_type]), [["Mira", "VIEWER"]]);
    refused(await api("PATCH", `/agents/${bot.id}`, { name: "Mine now" }, member.token), 403, "FORBIDDEN");
    refused(await api("PATCH", `/agents/${bot.id}`, { model: "no-such-model" }, owner.token), 400, "VALIDATION_ERROR");

    // Suspending a member ends their access.
    await api("PATCH", `/organizations/${workspace.id}/members/${seat.id}/status`, { status: "SUSPENDED" }, owner.token);
    refused(await api("GET", `/agents?org_id=${workspace.id}`, undefined, member.token), 403, "FORBIDDEN");

    const detail = (await api("GET", `/organizations/${workspace.id}`, undefined, owner.token)).data;
    assert.deepEqual(
      detail.members.map((entry: any) => [entry.email, entry.role, entry.status]),
      [
        ["owner@x.io", "OWNER", "ACTIVE"],
        ["admin@x.io", "ADMIN", "ACTIVE"],
        ["second@x.io", "ADMIN", "PENDING_INVITE"],
        ["member@x.io", "MEMBER", "SUSPENDED"],
      ],
    );
  });

  it("bots keep their memory; identifiers are one path segment", async () => {
    const owner = await account("owner@x.io");
    const workspace = (await api("POST", "/organizations", { name: "Solo", type: "INDIVIDUAL" }, owner.token)).data;
    refused(await api("POST", `/organizations/${workspace.id}/members`, { email: "b@x.io", role: "MEMBER" }, owner.token), 400, "INVALID_REQUEST");
    const bot = (await api("POST", "/agents", { org_id: workspace.id, name: "Mira" }, owner.token)).data;
    const item = (await api("POST", `/agents/${bot.id}/memory`, { content: "Likes tea" }, owner.token)).data;
    await api("PATCH", `/agents/${bot.id}/memory/${item.id}`, { content: "Likes green tea" }, owner.token);
    assert.deepEqual((await api("GET", `/agents/${bot.id}/memory`, undefined, owner.token)).data.map((entry: any) => entry.content), ["Likes green tea"]);
    refused(await api("PATCH", `/agents/${encodeURIComponent(`${bot.id}/memory/${item.id}`)}`, { name: "x" }, owner.token), 404, "AGENT_NOT_FOUND");
    await api("DELETE", `/agents/${bot.id}`, undefined, owner.token);
    refused(await api("GET", `/agents/${bot.id}/memory`, undefined, owner.token), 404, "AGENT_NOT_FOUND");
  });

  it("a memory is changed and forgotten by its id only by those who may edit its bot", async () => {
    const owner = await account("owner@x.io");
    const workspace = (await api("POST", "/organizations", { name: "Team", type: "TEAM" }, owner.token)).data;
    const bot = (await api("POST", "/agents", { org_id: workspace.id, name: "Mira" }, owner.token)).data;
    const item = (await api("POST", `/agents/${bot.id}/memory`, { content: "Likes tea" }, owner.token)).data;

    const member = await account("member@x.io");
    const seat = (await api("POST", `/organizations/${workspace.id}/members`, { email: "member@x.io", role: "MEMBER" }, owner.token)).data;
    const stranger = await account("stranger@x.io");
    refused(await api("PATCH", `/memory/${item.id}`, { content: "x" }, stranger.token), 404, "NOT_FOUND");
    await api("POST", `/organizations/invites/${seat.id}/accept`, undefined, member.token);
    refused(await api("PATCH", `/memory/${item.id}`, { content: "x" }, member.token), 403, "FORBIDDEN");
    refused(await api("PATCH", `/memory/${item.id}`, { content: "  " }, owner.token), 400, "INVALID_REQUEST_BODY");

    assert.equal((await api("PATCH", `/memory/${item.id}`, { content: " Likes green tea " }, owner.token)).data.content, "Likes green tea");
    // The static path stays its own route.
    assert.equal((await api("DELETE", `/memory/shared?org_id=${workspace.id}`, undefined, owner.token)).status, 200);
    assert.equal((await api("DELETE", `/memory/${item.id}`, undefined, owner.token)).data.removed, true);
    assert.deepEqual((await api("GET", `/agents/${bot.id}/memory`, undefined, owner.token)).data, []);
    refused(await api("DELETE", `/memory/${item.id}`, undefined, owner.token), 404, "NOT_FOUND");
  });
});

describe("the test controls", () => {
  it("delay a route and keep a log of the calls", async () => {
    await call("POST", "/__test/route", { path: "/health/*", delay_ms: 80, count: 1 });
    const started = Date.now();
    await api("GET", "/health/live");
    assert.ok(Date.now() - started >= 75);
    const log = (await call("GET", "/__test/requests")).data;
    assert.deepEqual(log.map((entry: any) => [entry.method, entry.path, entry.status]), [["GET", "/api/v1/health/live", 200]]);
  });

  it("reset brings back the seeded workspace", async () => {
    const seeded = await startService({ port: 0, testMode: true, seed: true });
    try {
      const login = await fetch(`${seeded.url}/api/v1/auth/login`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email: "demo@vesko.test", password: "vesko-demo-2026" }),
      });
      const token = ((await login.json()) as any).data.access_token as string;
      const workspaces = (await (await fetch(`${seeded.url}/api/v1/organizations`, { headers: { Authorization: `Bearer ${token}` } })).json()) as any;
      const bots = (await (
        await fetch(`${seeded.url}/api/v1/agents?org_id=${workspaces.data[0].id}`, { headers: { Authorization: `Bearer ${token}` } })
      ).json()) as any;
      assert.deepEqual(bots.data.map((bot: any) => bot.name), ["Mira", "Otto", "Juno"]);
      await fetch(`${seeded.url}/__test/reset`, { method: "POST" });
      assert.equal(seeded.store.userByEmail("demo@vesko.test")?.first_name, "Dana");
    } finally {
      await seeded.close();
    }
  });
});

describe("the seed", () => {
  it("dresses every bot in a look the mascot knows, each bot its own", () => {
    const store = new Store();
    seedStore(store);
    const looks = [...store.agents.values()].map((agent) => agent.icon);
    assert.ok(looks.length >= 3);
    for (const icon of looks) {
      const look = parseBotLook(icon);
      assert.ok(look && BotCharacters.some((character) => character.id === look.character), `${icon}: a character the mascot draws`);
      assert.ok(look.colour && BotPalette.some((colour) => colour.id === look.colour), `${icon}: a colour of the palette`);
      assert.equal(formatBotLook(look), icon, `${icon} reads back as itself`);
    }
    assert.equal(new Set(looks.map((icon) => parseBotLook(icon)?.character)).size, looks.length, "no two bots share a character");
  });
});

describe("the built page", () => {
  it("serves files, gives routes the page, and nothing outside its folder", async () => {
    const cases: Array<[string, number, string | null]> = [
      ["/", 200, "<!doctype html><title>page</title>"],
      ["/crew/mira", 200, "<!doctype html><title>page</title>"],
      ["/assets/app-1.js", 200, "console.log(1)"],
      ["/assets/app-2.js", 404, null],
      ["/..%2f..%2fetc%2fpasswd", 404, null],
    ];
    for (const [path, status, body] of cases) {
      const response = await fetch(service.url + path);
      assert.equal(response.status, status, path);
      if (body !== null) assert.equal(await response.text(), body);
      else await response.arrayBuffer();
    }
  });
});

describe("the command line", () => {
  it("reads the flags and refuses unknown ones", () => {
    assert.deepEqual(parseArgs(["--port", "0", "--seed", "--test-mode", "--web-dist", "dist", "--host", "localhost", "--print-mail", "--data", "s.json"]), {
      data: "s.json",
      port: 0,
      seed: true,
      testMode: true,
      webDist: "dist",
      host: "localhost",
      printMail: true,
    });
    assert.throws(() => parseArgs(["--port", "x"]), /--port must be a port number/);
    assert.throws(() => parseArgs(["--port"]), /--port needs a value/);
    assert.throws(() => parseArgs(["--data", "--seed"]), /--data needs a value/);
    assert.throws(() => parseArgs(["--verbose"]), /unknown option --verbose/);
  });
});
