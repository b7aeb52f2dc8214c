// The workspace's audit log in the stand-in: written by what really happens (tool calls of the
// scripted turns, requests and their answers, pages written, standing permissions), paged newest
// first, and shown to each role as the service shows it.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openChatSocket, type ChatSocketProbe } from "../lib/chat-socket.ts";
import { callApi, standInForEachTest } from "../lib/stand-in.ts";
import { recordAudit } from "./routes-audit.ts";

const service = standInForEachTest();

const api = (method: string, path: string, token?: string, body?: unknown) => callApi(service.url, method, path, token, body);

/** An owner with two bots, a member with a bot of their own, and someone from elsewhere. */
function team() {
  const store = service.store;
  const owner = store.createUser({ email: "o@x.io", first_name: "Olive", last_name: "Owner", password: "x" });
  const member = store.createUser({ email: "m@x.io", first_name: "Max", last_name: "", password: "x" });
  const stranger = store.createUser({ email: "s@x.io", first_name: "Sam", last_name: "", password: "x" });
  const org = store.createWorkspace(owner, "Team", "TEAM");
  store.createWorkspace(stranger, "Elsewhere", "TEAM");
  store.addMember(org.id, { user_id: member.id, email: member.email, role: "MEMBER", status: "ACTIVE" });
  const bots = ["Ann", "Abe"].map((name) => store.createAgent(org.id, owner, { name, title: name }).id);
  const maxBot = store.createAgent(org.id, member, { name: "Mo", title: "Mo" }).id;
  const token = (user: typeof owner) => store.issueLogin(user).access_token;
  return { org: org.id, bots, maxBot, owner: token(owner), member: token(member), stranger: token(stranger) };
}

const log = async (org: string, token: string, query = "") => (await api("GET", `/organizations/${org}/audit${query}`, token)).data;

/** Sends a message and waits for the turn's request; gives the request frame. */
async function ask(chat: ChatSocketProbe, agentId: string, message: string, type = "permission_request") {
  const from = chat.frames.length;
  chat.act({ action: "message", agent_id: agentId, message });
  return chat.next((frame) => frame.type === type, from);
}

/** Sends a message and waits for its turn to finish. */
async function converse(chat: ChatSocketProbe, agentId: string, message: string) {
  const from = chat.frames.length;
  chat.act({ action: "message", agent_id: agentId, message });
  return chat.next((frame) => frame.type === "done", from);
}

describe("the audit log", () => {
  it("a permission waits, then stands answered with who answered and how the call went", async () => {
    const t = team();
    const chat = await openChatSocket(service.url, t.owner);
    try {
      const request = await ask(chat, t.bots[0]!, "Ask my permission");
      const asked = await log(t.org, t.owner);
      assert.deepEqual(
        asked.waiting.map((e: any) => [e.decision, e.tool, e.tool_name, e.server, e.summary, e.agent_name, e.user_name, e.kind, typeof e.asked_at]),
        [["waiting", "send_email", "Send an e-mail", "Mail", "Send the report to the team", "Ann", "Olive Owner", "permission", "string"]],
      );
      assert.deepEqual([asked.events, asked.total, asked.scope], [[], 0, "workspace"]);

      chat.act({ action: "permission", turn_id: request.turn_id, call_id: request.call_id, decision: "allow_once" });
      await chat.next((frame) => frame.type === "done" && frame.turn_id === request.turn_id);
      const answered = await log(t.org, t.owner);
      assert.deepEqual(answered.waiting, []);
      assert.equal(answered.total, 1);
      const [entry] = answered.events;
      assert.deepEqual([entry.decision, entry.user_name, entry.status, entry.id], ["approved", "Olive Owner", "DONE", asked.waiting[0].id]);
      assert.ok(entry.answered_at >= entry.asked_at);
      assert.equal(typeof entry.duration_ms, "number");
      assert.deepEqual(Object.keys(entry).filter((key) => ["org_id", "user_id", "turn_id", "call_id", "seq"].includes(key)), [], "only the service's fields");
    } finally {
      chat.ws.close();
    }
  });

  it("tool calls, pages written, denials, standing permissions and questions are each written once", async () => {
    const t = team();
    const chat = await openChatSocket(service.url, t.owner);
    const finished = (turn: string) => chat.next((frame) => frame.type === "done" && frame.turn_id === turn);
    try {
      await converse(chat, t.bots[0]!, "search the web");
      await converse(chat, t.bots[0]!, "write a page");
      const denied = await ask(chat, t.bots[1]!, "Please pay the invoice");
      chat.act({ action: "permission", turn_id: denied.turn_id, call_id: denied.call_id, decision: "deny" });
      await finished(denied.turn_id);
      const always = await ask(chat, t.bots[1]!, "Ask my permission");
      chat.act({ action: "permission", turn_id: always.turn_id, call_id: always.call_id, decision: "always" });
      await finished(always.turn_id);
      const question = await ask(chat, t.bots[0]!, "One question for you", "input_request");
      chat.act({ action: "input", turn_id: question.turn_id, call_id: question.call_id, answers: { city: "Oslo", api_key: "s3cret" } });
      await finished(question.turn_id);

      const { events, total } = await log(t.org, t.owner);
      assert.equal(total, 6);
      assert.deepEqual(
        events.map((e: any) => [e.decision, e.tool, e.agent_name, e.source]),
        [
          ["approved", "ask_question", "Ann", "CHAT"],
          ["granted", "send_email", "Abe", "CHAT"],
          ["approved", "send_email", "Abe", "CHAT"],
          ["denied", "pay_invoice", "Abe", "CHAT"],
          ["allowed", "write_page", "Ann", ""],
          ["allowed", "web_search", "Ann", ""],
        ],
        "newest first",
      );
      const byTool = (tool: string, decision: string) => events.find((e: any) => e.tool === tool && e.decision === decision);
      assert.deepEqual([byTool("web_search", "allowed").tool_name, byTool("web_search", "allowed").server], ["Search the web", "Web"]);
      assert.deepEqual(byTool("write_page", "allowed").input, { page: "Weekly notes" });
      assert.deepEqual(byTool("pay_invoice", "denied").input, { amount: "twelve", currency: "eur ", merchant: "Paper Co" });
      assert.ok(!JSON.stringify(events).includes("s3cret"), "an answer typed into a question is never written");

      const flagged = await log(t.org, t.owner, "?flagged=true");
      assert.deepEqual([flagged.total, flagged.events.every((e: any) => e.decision !== "allowed")], [4, true]);
    } finally {
      chat.ws.close();
    }
  });

  it("a request that expires or whose turn is stopped did not run", async () => {
    const t = team();
    await fetch(`${service.url}/__test/token-lifetime`, { method: "POST", body: JSON.stringify({ approval_seconds: 0 }), headers: { "Content-Type": "application/json" } });
    const chat = await openChatSocket(service.url, t.owner);
    try {
      const expired = await ask(chat, t.bots[0]!, "Ask my permission");
      await chat.next((frame) => frame.type === "error" && frame.turn_id === expired.turn_id);
      await fetch(`${service.url}/__test/token-lifetime`, { method: "POST", body: JSON.stringify({ approval_seconds: 600 }), headers: { "Content-Type": "application/json" } });
      const stopped = await ask(chat, t.bots[1]!, "Ask my permission");
      chat.act({ action: "stop", turn_id: stopped.turn_id });
      await chat.next((frame) => frame.type === "done" && frame.turn_id === stopped.turn_id);
      const { waiting, events } = await log(t.org, t.owner);
      assert.deepEqual(waiting, []);
      assert.deepEqual(events.map((e: any) => [e.agent_name, e.decision, e.user_name, e.status]), [["Abe", "denied", "Olive Owner", ""], ["Ann", "denied", null, "TIMED_OUT"]]);
    } finally {
      chat.ws.close();
    }
  });

  it("standing permissions given and taken back in a bot's settings", async () => {
    const t = team();
    const given = await api("POST", `/agents/${t.bots[0]}/permissions`, t.owner, { scope_type: "MCP_SERVER", scope_key: "mail" });
    const removed = await fetch(`${service.url}/api/v1/agents/${t.bots[0]}/permissions/${given.data[0].id}`, { method: "DELETE", headers: { Authorization: `Bearer ${t.owner}` } });
    assert.equal(removed.status, 204);
    const { events } = await log(t.org, t.owner);
    assert.deepEqual(
      events.map((e: any) => [e.decision, e.kind, e.scope_type, e.tool, e.source, e.user_name]),
      [["revoked", "permission", "MCP_SERVER", "mail", "SETTINGS", "Olive Owner"], ["granted", "permission", "MCP_SERVER", "mail", "SETTINGS", "Olive Owner"]],
    );
  });

  it("pages newest first by offset, and new entries arriving between pages skip none", async () => {
    const t = team();
    const write = (n: number) => {
      for (let i = 0; i < n; i += 1) recordAudit(service.store, { org_id: t.org, agent_id: t.bots[0]!, tool: "web_search", decision: i % 3 === 0 ? "denied" : "allowed" });
    };
    write(120);
    const first = await log(t.org, t.owner);
    assert.deepEqual([first.events.length, first.total], [50, 120]);
    write(7);
    const seen = new Set(first.events.map((e: any) => e.id));
    for (let offset = seen.size; ; ) {
      const page = await log(t.org, t.owner, `?offset=${offset}&limit=100`);
      if (page.events.length === 0) break;
      for (const e of page.events) seen.add(e.id);
      offset += page.events.length;
    }
    assert.equal(seen.size, 120, "paging on from the first page reaches every older entry, though new ones came in");
    for (const e of (await log(t.org, t.owner)).events) seen.add(e.id);
    assert.equal(seen.size, 127, "and the first page again brings the new ones");
    assert.deepEqual((await log(t.org, t.owner, "?flagged=true&limit=1")).total, 43);
    assert.deepEqual((await log(t.org, t.owner, "?flagged=false")).total, 127, "flagged=false is everything");
  });

  it("checks the login, the workspace, the role and the query", async () => {
    const t = team();
    const path = `/organizations/${t.org}/audit`;
    recordAudit(service.store, { org_id: t.org, agent_id: t.bots[0]!, tool: "owner_tool", decision: "allowed" });
    recordAudit(service.store, { org_id: t.org, agent_id: t.maxBot, tool: "mo_tool", decision: "allowed" });
    recordAudit(service.store, { org_id: t.org, agent_id: t.bots[1]!, tool: "asked_max", decision: "denied", user_id: service.store.userByEmail("m@x.io")!.id });
    const cases: Array<[string, string | undefined, number, string | undefined]> = [
      [path, undefined, 401, "UNAUTHORIZED"],
      [path, t.stranger, 403, "FORBIDDEN"],
      ["/organizations/nope/audit", t.owner, 404, "NOT_FOUND"],
      [`${path}?limit=0`, t.owner, 400, "VALIDATION_ERROR"],
      [`${path}?limit=101`, t.owner, 400, "VALIDATION_ERROR"],
      [`${path}?offset=-1`, t.owner, 400, "VALIDATION_ERROR"],
      [`${path}?flagged=yes`, t.owner, 400, "VALIDATION_ERROR"],
    ];
    for (const [where, token, status, code] of cases) {
      const answer = await api("GET", where, token);
      assert.deepEqual([answer.status, answer.code], [status, code], where);
    }
    const owner = await log(t.org, t.owner);
    assert.deepEqual([owner.scope, owner.total], ["workspace", 3]);
    const member = await log(t.org, t.member);
    assert.deepEqual([member.scope, member.events.map((e: any) => e.tool)], ["mine", ["asked_max", "mo_tool"]], "a member sees their own chats and bots");
  });

  it("a removed bot's entries stay, without its name", async () => {
    const t = team();
    recordAudit(service.store, { org_id: t.org, agent_id: t.bots[0]!, tool: "web_search", decision: "allowed" });
    assert.equal((await api("DELETE", `/agents/${t.bots[0]}`, t.owner)).status < 300, true);
    const { events } = await log(t.org, t.owner);
    assert.deepEqual(events.map((e: any) => [e.agent_id, e.agent_name]), [[t.bots[0], ""]]);
  });
});

describe("the open approvals", () => {
  it("someone who left the workspace no longer sees or answers its bots' requests", async () => {
    const t = team();
    const chat = await openChatSocket(service.url, t.member);
    try {
      const request = await ask(chat, t.bots[0]!, "Ask my permission");
      assert.equal((await api("GET", "/chat/approvals", t.member)).data.length, 1);
      const memberId = [...service.store.members.values()].find((m) => m.org_id === t.org && m.role === "MEMBER")!.id;
      assert.equal((await api("DELETE", `/organizations/${t.org}/members/${memberId}`, t.owner)).status, 200);
      assert.deepEqual((await api("GET", "/chat/approvals", t.member)).data, []);
      const from = chat.frames.length;
      chat.act({ action: "permission", turn_id: request.turn_id, call_id: request.call_id, decision: "allow_once" });
      const refused = await chat.next((frame) => frame.type === "error", from);
      assert.equal(refused.code, "PERMISSION_EXPIRED");
      assert.deepEqual((await log(t.org, t.owner)).waiting.map((e: any) => e.decision), ["waiting"], "nothing was answered");
    } finally {
      chat.ws.close();
    }
  });
});
