// The stand-in against a hostile client: forged and misplaced tokens, ids of another workspace,
// unknown ids, broken and oversized bodies, fields it does not know and values out of range, and
// bad chat socket frames. Each case names the exact answer the service gives.
import assert from "node:assert/strict";
import { once } from "node:events";
import { request } from "node:http";
import { describe, it } from "node:test";
import { openChatSocket } from "../lib/chat-socket.ts";
import { standInForEachTest } from "../lib/stand-in.ts";
import { BODY_LIMIT } from "./http.ts";
import { startService } from "./main.ts";
import type { Store, User } from "./store.ts";

const service = standInForEachTest();

interface Answer {
  status: number;
  code: string | undefined;
  data: any;
}

async function send(method: string, path: string, options: { token?: string; body?: unknown; raw?: string; authorization?: string } = {}): Promise<Answer> {
  const headers: Record<string, string> = {};
  const payload = options.raw ?? (options.body === undefined ? undefined : JSON.stringify(options.body));
  if (payload !== undefined) headers["Content-Type"] = "application/json";
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  if (options.authorization) headers.Authorization = options.authorization;
  const response = await fetch(`${service.url}/api/v1${path}`, { method, headers, body: payload });
  const text = await response.text();
  const parsed = text === "" ? {} : (JSON.parse(text) as { data?: unknown; error?: { code: string } });
  return { status: response.status, code: parsed.error?.code, data: parsed.data };
}

function person(store: Store, email: string): { user: User; token: string; refresh: string } {
  const user = store.createUser({ email, first_name: email.split("@")[0] ?? "", last_name: "", password: "x" });
  const login = store.issueLogin(user);
  return { user, token: login.access_token, refresh: login.refresh_token };
}

/** Two workspaces: A with a bot and one of everything, and B of someone else with two bots. */
async function world() {
  const store = service.store;
  const a = person(store, "a@x.io");
  const b = person(store, "b@x.io");
  const orgA = store.createWorkspace(a.user, "A", "TEAM").id;
  const orgB = store.createWorkspace(b.user, "B", "TEAM").id;
  const botA = store.createAgent(orgA, a.user, { name: "Ann" }).id;
  const botA2 = store.createAgent(orgA, a.user, { name: "Abe" }).id;
  const botB = store.createAgent(orgB, b.user, { name: "Ben" }).id;
  const botB2 = store.createAgent(orgB, b.user, { name: "Bea" }).id;
  const ok = async (method: string, path: string, body: unknown) => {
    const answer = await send(method, path, { token: a.token, body });
    assert.equal(answer.status, 200, `${method} ${path}: ${JSON.stringify(answer)}`);
    return answer.data;
  };
  const group = (await ok("POST", "/groups", { org_id: orgA, name: "G", bot_ids: [botA, botA2], user_ids: [], reply_mode: "AUTO" })).id;
  const department = (await ok("POST", "/departments", { org_id: orgA, name: "D" })).id;
  const schedule = { frequency: "daily", time: "09:00" };
  const routine = (await ok("POST", "/routines", { org_id: orgA, agent_id: botA, name: "R", instructions: "Do it", schedule, timezone: "Europe/Oslo", notify_when_done: false })).id;
  const page = (await ok("POST", "/pages", { agent_id: botA, title: "P", content: "x" })).id;
  const memory = (await ok("POST", `/agents/${botA}/memory`, { content: "m" })).id;
  const shared = (await ok("POST", "/memory", { org_id: orgA, content: "s" })).id;
  const permission = (await ok("POST", `/agents/${botA}/permissions`, { scope_type: "TOOL", scope_key: "web_search" }))[0].id;
  store.files.set("file-a", { id: "file-a", agent_id: botA, user_id: a.user.id, name: "a.txt", mime: "text/plain", size: 1, source: "user", expired: false, created_at: store.iso() });
  const note = store.notify(a.user.id, { kind: "approval", title: "T", body: "B" })?.id;
  return { a, b, orgA, orgB, botA, botA2, botB, botB2, group, department, routine, page, memory, shared, permission, note, schedule };
}

type Case = [what: string, method: string, path: string, body: unknown, status: number, code: string];

describe("a hostile client", () => {
  it("is refused without a login that is still good, whatever it sends", async () => {
    const { a, orgA } = await world();
    const expired = (() => {
      service.store.accessTokenSeconds = 0;
      return person(service.store, "late@x.io").token;
    })();
    const cases: Array<[string, { token?: string; authorization?: string; raw?: string }, string]> = [
      ["no token", {}, "missing bearer token"],
      ["a forged token", { token: "at_forged" }, "invalid token"],
      ["an expired token", { token: expired }, "token expired"],
      ["the refresh token in its place", { token: a.refresh }, "invalid token"],
      ["another scheme", { authorization: `Basic ${a.token}` }, "missing bearer token"],
      ["no token and a broken body", { raw: "{not json" }, "missing bearer token"],
    ];
    for (const [what, options, message] of cases) {
      const response = await fetch(`${service.url}/api/v1/agents`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          ...(options.token ? { Authorization: `Bearer ${options.token}` } : {}),
          ...(options.authorization ? { Authorization: options.authorization } : {}),
        },
        body: options.raw ?? JSON.stringify({ org_id: orgA, name: "Mine" }),
      });
      const payload = (await response.json()) as { error: { code: string; message: string } };
      assert.deepEqual([response.status, payload.error.code, payload.error.message], [401, "UNAUTHORIZED", message], what);
    }
    assert.equal(service.store.agentsOf(orgA).length, 2, "nothing was made");
  });

  it("reaches nothing of another workspace, through the path, the query or the body", async () => {
    const w = await world();
    const { botA, orgA, botB, botB2, orgB } = w;
    const cases: Case[] = [
      ["list a foreign workspace's bots", "GET", `/agents?org_id=${orgA}`, undefined, 403, "FORBIDDEN"],
      ["make a bot in it", "POST", "/agents", { org_id: orgA, name: "Mine" }, 403, "FORBIDDEN"],
      ["change its bot", "PATCH", `/agents/${botA}`, { name: "Mine" }, 404, "AGENT_NOT_FOUND"],
      ["remove its bot", "DELETE", `/agents/${botA}`, undefined, 404, "AGENT_NOT_FOUND"],
      ["read its bot's memory", "GET", `/agents/${botA}/memory`, undefined, 404, "AGENT_NOT_FOUND"],
      ["add to its bot's memory", "POST", `/agents/${botA}/memory`, { content: "x" }, 404, "AGENT_NOT_FOUND"],
      ["wipe its bot's memory", "DELETE", `/agents/${botA}/memory`, undefined, 404, "AGENT_NOT_FOUND"],
      ["read its bot's tools", "GET", `/agents/${botA}/tools`, undefined, 404, "AGENT_NOT_FOUND"],
      ["set its bot's tools", "PUT", `/agents/${botA}/tools`, { tool_keys: [] }, 404, "AGENT_NOT_FOUND"],
      ["read its bot's permissions", "GET", `/agents/${botA}/permissions`, undefined, 404, "AGENT_NOT_FOUND"],
      ["grant its bot a permission", "POST", `/agents/${botA}/permissions`, { scope_type: "TOOL", scope_key: "x" }, 404, "AGENT_NOT_FOUND"],
      ["remove its bot's permission", "DELETE", `/agents/${botA}/permissions/${w.permission}`, undefined, 404, "AGENT_NOT_FOUND"],
      ["read its bot's initiative", "GET", `/agents/${botA}/proactive`, undefined, 404, "AGENT_NOT_FOUND"],
      ["change its bot's initiative", "PUT", `/agents/${botA}/proactive`, { enabled: true }, 404, "AGENT_NOT_FOUND"],
      ["read its bot's apps", "GET", `/agents/${botA}/mcp`, undefined, 404, "AGENT_NOT_FOUND"],
      ["set its bot's apps", "PUT", `/agents/${botA}/mcp`, { servers: [] }, 404, "AGENT_NOT_FOUND"],
      ["preview its bot's upgrade", "GET", `/agents/${botA}/upgrade`, undefined, 404, "AGENT_NOT_FOUND"],
      ["upgrade its bot", "POST", `/agents/${botA}/upgrade`, { version: 2, fields: [] }, 404, "AGENT_NOT_FOUND"],
      ["list its groups", "GET", `/groups?org_id=${orgA}`, undefined, 403, "FORBIDDEN"],
      ["make a group in it", "POST", "/groups", { org_id: orgA, name: "G", bot_ids: [botB, botB2] }, 403, "FORBIDDEN"],
      ["put its bot in my group", "POST", "/groups", { org_id: orgB, name: "G", bot_ids: [botB, botA] }, 404, "AGENT_NOT_FOUND"],
      ["rename its group", "PATCH", `/groups/${w.group}`, { name: "Mine" }, 404, "NOT_FOUND"],
      ["remove its group", "DELETE", `/groups/${w.group}`, undefined, 404, "NOT_FOUND"],
      ["read its group's messages", "GET", `/groups/${w.group}/messages`, undefined, 404, "NOT_FOUND"],
      ["join its group", "POST", `/groups/${w.group}/members`, { user_ids: [w.b.user.id] }, 404, "NOT_FOUND"],
      ["rename its department", "PATCH", `/departments/${w.department}`, { name: "Mine" }, 404, "NOT_FOUND"],
      ["remove its department", "DELETE", `/departments/${w.department}`, undefined, 404, "NOT_FOUND"],
      ["place my bot in its department", "PUT", `/departments/${w.department}/bots/${botB}`, {}, 404, "NOT_FOUND"],
      ["make a department in it", "POST", "/departments", { org_id: orgA, name: "D" }, 403, "FORBIDDEN"],
      ["pin its bot", "POST", "/pins", { org_id: orgB, kind: "bot", id: botA }, 404, "AGENT_NOT_FOUND"],
      ["pin into it", "POST", "/pins", { org_id: orgA, kind: "bot", id: botA }, 403, "FORBIDDEN"],
      ["change its routine", "PATCH", `/routines/${w.routine}`, { enabled: false }, 404, "NOT_FOUND"],
      ["run its routine", "POST", `/routines/${w.routine}/run`, undefined, 404, "NOT_FOUND"],
      ["read its routine's runs", "GET", `/routines/${w.routine}/runs`, undefined, 404, "NOT_FOUND"],
      ["give my routine its bot", "POST", "/routines", { org_id: orgB, agent_id: botA, name: "R", instructions: "x", schedule: w.schedule, timezone: "UTC" }, 404, "AGENT_NOT_FOUND"],
      ["read its page", "GET", `/pages/${w.page}`, undefined, 404, "PAGE_NOT_FOUND"],
      ["write a page for its bot", "POST", "/pages", { agent_id: botA, title: "P", content: "x" }, 404, "AGENT_NOT_FOUND"],
      ["list its pages", "GET", `/pages?org_id=${orgA}`, undefined, 403, "FORBIDDEN"],
      ["change its memory", "PATCH", `/memory/${w.memory}`, { content: "x" }, 404, "NOT_FOUND"],
      ["forget its shared memory", "DELETE", `/memory/${w.shared}`, undefined, 404, "NOT_FOUND"],
      ["add to its shared memory", "POST", "/memory", { org_id: orgA, content: "x" }, 403, "FORBIDDEN"],
      ["read its memory overview", "GET", `/memory?org_id=${orgA}`, undefined, 403, "FORBIDDEN"],
      ["list its bot's files", "GET", `/chat/files?agent_id=${botA}`, undefined, 404, "AGENT_NOT_FOUND"],
      ["list its routine's files", "GET", `/chat/files?routine_id=${w.routine}`, undefined, 404, "NOT_FOUND"],
      ["remove its file", "DELETE", "/chat/files/file-a", undefined, 404, "NOT_FOUND"],
      ["read its notification", "POST", "/notifications/read", { ids: [w.note] }, 404, "NOT_FOUND"],
      ["read its billing", "GET", `/organizations/${orgA}/billing`, undefined, 403, "FORBIDDEN"],
      ["read its usage", "GET", `/organizations/${orgA}/usage`, undefined, 403, "FORBIDDEN"],
      ["read its audit log", "GET", `/organizations/${orgA}/audit`, undefined, 403, "FORBIDDEN"],
      ["read its computer", "GET", `/computers/${orgA}`, undefined, 403, "FORBIDDEN"],
      ["list its meetings", "GET", `/meetings?org_id=${orgA}`, undefined, 403, "FORBIDDEN"],
      ["start a chat account link in it", "POST", "/mcp/connections/start", { server_id: "x", owner_type: "WORKSPACE", org_id: orgA }, 403, "FORBIDDEN"],
      ["a workspace in the body that is no text", "POST", "/pins", { org_id: 7, kind: "bot", id: botB }, 400, "INVALID_REQUEST_BODY"],
      ["a workspace that does not exist", "POST", "/groups", { org_id: "nope", name: "G", bot_ids: [botB, botB2] }, 404, "NOT_FOUND"],
      ["give its bot a voice", "PATCH", "/voice/settings", { voices: { [botA]: "v" } }, 404, "AGENT_NOT_FOUND"],
    ];
    for (const [what, method, path, body, status, code] of cases) {
      const answer = await send(method, path, { token: w.b.token, body });
      assert.deepEqual([answer.status, answer.code], [status, code], `${what}: ${method} ${path}`);
    }
    // None of it changed A's things.
    const store = service.store;
    assert.equal(store.agents.get(botA)?.name, "Ann");
    assert.equal(store.groups.get(w.group)?.name, "G");
    assert.equal(store.routines.get(w.routine)?.enabled, true);
    assert.equal(store.memories.get(w.memory)?.content, "m");
    assert.ok(store.files.has("file-a"));
  });

  it("changing or removing an id that does not exist answers the not-found code of its kind", async () => {
    const w = await world();
    const cases: Case[] = [
      ["a bot", "DELETE", "/agents/nope", undefined, 404, "AGENT_NOT_FOUND"],
      ["a bot's memory", "DELETE", `/agents/${w.botA}/memory/nope`, undefined, 404, "NOT_FOUND"],
      ["a memory", "DELETE", "/memory/nope", undefined, 404, "NOT_FOUND"],
      ["a member", "DELETE", `/organizations/${w.orgA}/members/nope`, undefined, 404, "NOT_FOUND"],
      ["an invitation", "POST", "/organizations/invites/nope/accept", undefined, 404, "NOT_FOUND"],
      ["a group", "DELETE", "/groups/nope", undefined, 404, "NOT_FOUND"],
      ["a group's bot", "DELETE", `/groups/${w.group}/bots/nope`, undefined, 404, "AGENT_NOT_FOUND"],
      ["a group's person", "DELETE", `/groups/${w.group}/people/nope`, undefined, 404, "NOT_FOUND"],
      ["a department", "DELETE", "/departments/nope", undefined, 404, "NOT_FOUND"],
      ["a bot placed nowhere", "DELETE", `/departments/${w.department}/bots/${w.botA}`, undefined, 404, "NOT_FOUND"],
      ["a routine", "DELETE", "/routines/nope", undefined, 404, "NOT_FOUND"],
      ["a routine's stop", "POST", "/routines/nope/stop", undefined, 404, "NOT_FOUND"],
      ["a page", "DELETE", "/pages/nope", undefined, 404, "PAGE_NOT_FOUND"],
      ["a file", "DELETE", "/chat/files/nope", undefined, 404, "NOT_FOUND"],
      ["a pin", "DELETE", `/pins/bot/nope?org_id=${w.orgA}`, undefined, 404, "NOT_FOUND"],
      ["a standing permission", "DELETE", `/agents/${w.botA}/permissions/nope`, undefined, 404, "NOT_FOUND"],
      ["a notification", "POST", "/notifications/read", { ids: ["nope"] }, 404, "NOT_FOUND"],
      ["an app connection", "DELETE", "/mcp/connections/nope", undefined, 404, "NOT_FOUND"],
      ["a voice session", "DELETE", "/voice/sessions/nope", undefined, 404, "NOT_FOUND"],
      ["a chat workspace", "DELETE", "/integrations/workspaces/nope", undefined, 404, "NOT_FOUND"],
      ["a computer tab", "DELETE", `/computers/${w.orgA}/tabs/nope`, undefined, 404, "NOT_FOUND"],
      ["a template", "DELETE", "/marketplace/templates/nope", undefined, 404, "TEMPLATE_NOT_FOUND"],
      ["a template's versions", "GET", "/marketplace/templates/nope/versions", undefined, 404, "TEMPLATE_NOT_FOUND"],
      ["a meeting", "POST", "/meetings/nope/leave", undefined, 404, "NOT_FOUND"],
    ];
    for (const [what, method, path, body, status, code] of cases) {
      const answer = await send(method, path, { token: w.a.token, body });
      assert.deepEqual([answer.status, answer.code], [status, code], `${what}: ${method} ${path}`);
    }
  });

  it("refuses broken bodies, values out of range and fields of the wrong type; a refused change changes nothing", async () => {
    const w = await world();
    const long = (n: number) => "x".repeat(n);
    const group = (bots: string[]) => ({ org_id: w.orgA, name: "G", bot_ids: bots });
    const routine = (schedule: unknown) => ({ org_id: w.orgA, agent_id: w.botA, name: "R", instructions: "x", schedule, timezone: "UTC" });
    const manyBots = Array.from({ length: 11 }, (_, n) => service.store.createAgent(w.orgA, w.a.user, { name: `B${n}` }).id);
    const cases: Case[] = [
      ["a bot's name of 81 characters", "POST", "/agents", { org_id: w.orgA, name: long(81) }, 400, "VALIDATION_ERROR"],
      ["a bot's title of 81 characters", "PATCH", `/agents/${w.botA}`, { name: "Renamed", title: long(81) }, 400, "VALIDATION_ERROR"],
      ["an instruction of 20,001 characters", "PATCH", `/agents/${w.botA}`, { instruction: long(20_001) }, 400, "VALIDATION_ERROR"],
      ["a name that is no text", "PATCH", `/agents/${w.botA}`, { name: 5 }, 400, "INVALID_REQUEST_BODY"],
      ["a group of one bot", "POST", "/groups", group([w.botA]), 400, "VALIDATION_ERROR"],
      ["a group of eleven bots", "POST", "/groups", group(manyBots), 400, "VALIDATION_ERROR"],
      ["a lead that is not in the group", "POST", "/groups", { ...group([w.botA, w.botA2]), reply_mode: "LEAD", lead_bot_id: manyBots[0] }, 400, "VALIDATION_ERROR"],
      ["a group's name of 81 characters", "PATCH", `/groups/${w.group}`, { name: long(81) }, 400, "VALIDATION_ERROR"],
      ["taking a group below two bots", "DELETE", `/groups/${w.group}/bots/${w.botA}`, undefined, 400, "VALIDATION_ERROR"],
      ["a department's name of 61 characters", "POST", "/departments", { org_id: w.orgA, name: long(61) }, 400, "VALIDATION_ERROR"],
      ["a routine every 13 hours", "POST", "/routines", routine({ frequency: "hourly", time: "09:00", every_hours: 13 }), 400, "VALIDATION_ERROR"],
      ["a routine on weekday 7", "POST", "/routines", routine({ frequency: "weekly", time: "09:00", weekdays: [7] }), 400, "VALIDATION_ERROR"],
      ["a routine on day 0 of the month", "POST", "/routines", routine({ frequency: "monthly", time: "09:00", day_of_month: 0 }), 400, "VALIDATION_ERROR"],
      ["a routine at 24:00", "POST", "/routines", routine({ frequency: "daily", time: "24:00" }), 400, "VALIDATION_ERROR"],
      ["a routine once on no date", "POST", "/routines", routine({ frequency: "once", time: "09:00", date: "2026-13-40" }), 400, "VALIDATION_ERROR"],
      ["a routine of an unknown frequency", "POST", "/routines", routine({ frequency: "yearly", time: "09:00" }), 400, "INVALID_REQUEST_BODY"],
      ["a routine in no time zone", "POST", "/routines", { ...routine({ frequency: "daily", time: "09:00" }), timezone: "Mars/Base" }, 400, "VALIDATION_ERROR"],
      ["instructions of 4,001 characters", "PATCH", `/routines/${w.routine}`, { instructions: long(4001) }, 400, "VALIDATION_ERROR"],
      ["a daily cap of 11", "PUT", `/agents/${w.botA}/proactive`, { daily_cap: 11 }, 400, "VALIDATION_ERROR"],
      ["watching the weather", "PUT", `/agents/${w.botA}/proactive`, { watch: ["weather"] }, 400, "VALIDATION_ERROR"],
      ["a tool that is not optional", "PUT", `/agents/${w.botA}/tools`, { tool_keys: ["rm_rf"] }, 400, "TOOL_NOT_OPTIONAL"],
      ["a page title of 201 characters", "POST", "/pages", { agent_id: w.botA, title: long(201), content: "" }, 400, "VALIDATION_ERROR"],
      ["notification ids that are no list", "POST", "/notifications/read", { ids: "all" }, 400, "INVALID_REQUEST_BODY"],
      ["a list page of 0", "GET", "/notifications?limit=0", undefined, 400, "VALIDATION_ERROR"],
    ];
    for (const [what, method, path, body, status, code] of cases) {
      const answer = await send(method, path, { token: w.a.token, body });
      assert.deepEqual([answer.status, answer.code ?? "-"], [status, code], `${what}: ${JSON.stringify(answer.data)}`);
    }
    const bot = service.store.agents.get(w.botA);
    assert.deepEqual([bot?.name, bot?.title, bot?.instruction], ["Ann", "", ""], "a refused change changes nothing");
    assert.equal(service.store.groups.get(w.group)?.bot_ids.length, 2);

    const broken: Array<[string, string, number, string, string]> = [
      ["broken JSON", "{nope", 400, "INVALID_REQUEST_BODY", "invalid JSON body"],
      ["a list", "[1, 2]", 400, "INVALID_REQUEST_BODY", "request body must be a JSON object"],
      ["a number", "42", 400, "INVALID_REQUEST_BODY", "request body must be a JSON object"],
    ];
    for (const [what, raw, status, code] of broken) {
      const answer = await send("POST", "/agents", { token: w.a.token, raw });
      assert.deepEqual([answer.status, answer.code], [status, code], what);
    }
  });

  it("keeps no field it does not know, and answers an oversized body with the envelope", async () => {
    const w = await world();
    const junk = "j".repeat(900 * 1024);
    const made = await send("POST", "/agents", { token: w.a.token, body: { org_id: w.orgA, name: "Kim", icon: "heart", junk, created_by: "me", access_type: "OWNER" } });
    assert.equal(made.status, 200);
    assert.equal(made.data.junk, undefined);
    assert.equal(made.data.created_by, undefined);
    const changed = await send("PATCH", `/agents/${made.data.id}`, { token: w.a.token, body: { title: "T", junk, org_id: w.orgA, id: "other" } });
    assert.deepEqual([changed.data.id, changed.data.title, changed.data.junk], [made.data.id, "T", undefined]);
    const listed = await send("GET", `/agents?org_id=${w.orgA}`, { token: w.a.token });
    assert.ok(!JSON.stringify(listed.data).includes("jjjj"), "the junk reaches no member");

    // Over the limit, with a login and without one, declared up front and sent in chunks.
    const big = JSON.stringify({ org_id: w.orgA, name: "Big", instruction: "y".repeat(8 * 1024 * 1024) });
    assert.ok(big.length > BODY_LIMIT);
    for (const [what, token, status, code] of [
      ["signed in", w.a.token, 413, "INVALID_REQUEST_BODY"],
      ["signed out", undefined, 401, "UNAUTHORIZED"],
    ] as const) {
      const answer = await send("POST", "/agents", { token, raw: big });
      assert.deepEqual([answer.status, answer.code], [status, code], what);
    }
    const chunked = await new Promise<{ status: number; body: string }>((resolve, reject) => {
      const url = new URL(`${service.url}/api/v1/agents`);
      const call = request(url, { method: "POST", headers: { Authorization: `Bearer ${w.a.token}`, "Content-Type": "application/json" } }, (response) => {
        let body = "";
        response.on("data", (chunk) => (body += chunk));
        response.on("end", () => resolve({ status: response.statusCode ?? 0, body }));
      });
      call.on("error", reject);
      for (let n = 0; n < 32; n += 1) call.write("z".repeat(256 * 1024));
      call.end();
    });
    assert.deepEqual([chunked.status, JSON.parse(chunked.body).error.code], [413, "INVALID_REQUEST_BODY"]);
    assert.equal(service.store.agentsOf(w.orgA).filter((bot) => bot.name === "Big").length, 0);
  });

  it("refuses bad chat socket frames with the service's codes", async () => {
    const w = await world();
    await fetch(`${service.url}/__test/token-lifetime`, { method: "POST", body: JSON.stringify({ approval_seconds: 600 }), headers: { "Content-Type": "application/json" } });
    const chat = await openChatSocket(service.url, w.a.token);
    const other = await openChatSocket(service.url, w.b.token);
    try {
      const refusal = async (probe: typeof chat, action: Record<string, unknown>) => {
        const from = probe.frames.length;
        probe.act(action);
        return probe.next((frame) => frame.type === "error", from);
      };
      const cases: Array<[string, typeof chat, Record<string, unknown>, string]> = [
        ["no token", chat, { action: "open", agent_id: w.botA, token: "" }, "UNAUTHORIZED"],
        ["a forged token", chat, { action: "open", agent_id: w.botA, token: "at_forged" }, "UNAUTHORIZED"],
        ["a bot of another workspace", other, { action: "open", agent_id: w.botA }, "NOT_FOUND"],
        ["a message to it", other, { action: "message", agent_id: w.botA, message: "hi" }, "NOT_FOUND"],
        ["another workspace's events", other, { action: "subscribe", org_id: w.orgA }, "FORBIDDEN"],
        ["a message over the limit", chat, { action: "message", agent_id: w.botA, message: "x".repeat(32_001) }, "INVALID_REQUEST"],
        ["an attachment of someone else", other, { action: "message", agent_id: w.botB, message: "see", file_ids: ["file-a"] }, "NOT_FOUND"],
        ["an empty message", chat, { action: "message", agent_id: w.botA, message: "  " }, "INVALID_REQUEST"],
        ["an unknown action", chat, { action: "format_disk" }, "INVALID_REQUEST"],
        ["an answer to nothing", chat, { action: "permission", turn_id: "turn-x", call_id: "c", decision: "allow_once" }, "PERMISSION_EXPIRED"],
      ];
      for (const [what, probe, action, code] of cases) assert.equal((await refusal(probe, action)).code, code, what);

      // A turn that waits for a payment's answer.
      chat.act({ action: "message", agent_id: w.botA, message: "Please pay the invoice" });
      const request = await chat.next((frame) => frame.type === "permission_request");
      const answer = (decision: unknown) => ({ action: "permission", turn_id: request.turn_id, call_id: request.call_id, agent_id: w.botA, decision });
      const turnCases: Array<[string, typeof chat, Record<string, unknown>, string]> = [
        ["a decision that is none", chat, answer("yes"), "INVALID_DECISION"],
        ["a decision the request does not offer", chat, answer("always"), "INVALID_DECISION"],
        ["the right call of the wrong kind", chat, { ...answer("allow_once"), action: "input", answers: {} }, "PERMISSION_EXPIRED"],
        ["another call of the turn", chat, { ...answer("allow_once"), call_id: "call-other" }, "PERMISSION_EXPIRED"],
        ["someone else's turn", other, answer("allow_once"), "PERMISSION_EXPIRED"],
      ];
      for (const [what, probe, action, code] of turnCases) {
        const frame = await refusal(probe, action);
        assert.equal(frame.code, code, what);
      }
      const wrong = chat.frames.find((frame) => frame.code === "INVALID_DECISION");
      assert.deepEqual([wrong?.turn_id, wrong?.call_id, wrong?.agent_id], [request.turn_id, request.call_id, w.botA], "the refusal names the turn");
      chat.act(answer("allow_once"));
      await chat.next((frame) => frame.type === "done" && frame.turn_id === request.turn_id);
      assert.equal((await refusal(chat, answer("allow_once"))).code, "PERMISSION_EXPIRED", "a second answer is late");

      // Not JSON is ignored; a frame over the socket's limit closes the connection.
      const before = chat.frames.length;
      chat.ws.send("{not json");
      chat.ws.send(JSON.stringify({ token: w.a.token, action: "open", agent_id: w.botA }));
      await chat.next((frame) => frame.type === "session", before);
      assert.equal(chat.frames.slice(before).filter((frame) => frame.type === "error").length, 0);
      chat.ws.send("x".repeat(1024 * 1024 + 1));
      assert.equal(await chat.closed, 1009);
    } finally {
      chat.ws.close();
      other.ws.close();
    }
  });

  it("a permission that waits too long expires, and its late answer is refused", async () => {
    const w = await world();
    await fetch(`${service.url}/__test/token-lifetime`, { method: "POST", body: JSON.stringify({ approval_seconds: 0 }), headers: { "Content-Type": "application/json" } });
    const chat = await openChatSocket(service.url, w.a.token);
    try {
      chat.act({ action: "message", agent_id: w.botA, message: "Ask my permission" });
      const request = await chat.next((frame) => frame.type === "permission_request");
      const expired = await chat.next((frame) => frame.type === "error" && frame.turn_id === request.turn_id);
      assert.equal(expired.code, "PERMISSION_EXPIRED");
      chat.act({ action: "permission", turn_id: request.turn_id, call_id: request.call_id, decision: "allow_once" });
      const late = await chat.next((frame) => frame.type === "error" && frame.turn_id === request.turn_id && frame !== expired);
      assert.equal(late.code, "PERMISSION_EXPIRED");
      const approvals = await send("GET", "/chat/approvals", { token: w.a.token });
      assert.deepEqual(approvals.data, [], "an expired request is no longer open");
    } finally {
      chat.ws.close();
    }
  });

  it("answers a socket upgrade on any other path, and closing never waits for it", async () => {
    const own = await startService({ port: 0 });
    let socketClosed: Promise<unknown> = Promise.resolve();
    const status = await new Promise<number>((resolve, reject) => {
      const call = request(`${own.url}/api/v1/other/ws`, { headers: { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==" } });
      call.on("response", (response) => {
        response.resume();
        resolve(response.statusCode ?? 0);
      });
      call.on("upgrade", () => reject(new Error("upgraded on an unknown path")));
      call.on("error", reject);
      call.on("socket", (socket) => (socketClosed = once(socket, "close")));
      // Guards against a stand-in that never answers (a hang), not a speed target.
      call.setTimeout(15_000, () => {
        call.destroy();
        reject(new Error("no answer to the upgrade"));
      });
      call.end();
    });
    assert.equal(status, 404);
    // The client leaves its connection open: closing ends it rather than waiting for it.
    let timer: NodeJS.Timeout | undefined;
    const hang = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error("closing waits for the open connection")), 15_000)));
    try {
      await Promise.race([Promise.all([own.close(), socketClosed]), hang]);
    } finally {
      clearTimeout(timer);
    }
  });
});
