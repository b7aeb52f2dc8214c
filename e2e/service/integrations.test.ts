// Slack and Teams in the stand-in, over plain HTTP: who may connect, the Slack install page and
// its return links, the Teams command and its secret, the bots that answer, linking people, the
// one-time link codes with their expiry, and disconnecting.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { callApi, standInForEachTest, type ApiAnswer } from "../lib/stand-in.ts";

const service = standInForEachTest();

const api = (method: string, path: string, body?: unknown, token?: string) => callApi(service.url, method, path, token, body);
const control = async (path: string, body: unknown) =>
  (await (await fetch(`${service.url}/__test/integrations/${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })).json()) as any;

async function account(email: string, name = "Test Person"): Promise<string> {
  await api("POST", "/auth/register", { name, email, password: "password-1" });
  const code = ((await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as any).data.code;
  return (await api("POST", "/auth/verify-otp", { email, code })).data.access_token;
}

function refused(answer: ApiAnswer, status: number, code: string) {
  assert.deepEqual({ status: answer.status, code: answer.code }, { status, code });
}

async function team() {
  const owner = await account("owner@x.io");
  const org = (await api("POST", "/organizations", { name: "Team", type: "TEAM" }, owner)).data.id as string;
  const mira = (await api("POST", "/agents", { org_id: org, name: "Mira" }, owner)).data.id as string;
  const otto = (await api("POST", "/agents", { org_id: org, name: "Otto" }, owner)).data.id as string;
  const member = await account("member@x.io");
  const seat = (await api("POST", `/organizations/${org}/members`, { email: "member@x.io", role: "MEMBER" }, owner)).data;
  await api("POST", `/organizations/invites/${seat.id}/accept`, undefined, member);
  const stranger = await account("stranger@x.io");
  const memberId = (await api("GET", "/me", undefined, member)).data.profile.id as string;
  return { owner, member, memberId, stranger, org, mira, otto };
}

const returnLinkOf = (html: string) => /id="return" href="([^"]+)"/.exec(html)?.[1]?.replaceAll("&amp;", "&");

async function install(url: string, decision: "allow" | "deny", workspace = "Acme") {
  const shown = returnLinkOf(await (await fetch(url)).text());
  if (shown) return shown;
  const form = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ decision, workspace }).toString(),
  });
  return returnLinkOf(await form.text());
}

/** A Slack workspace connected to the team through the install page. */
async function connectSlack(t: Awaited<ReturnType<typeof team>>, name = "Acme") {
  const { url } = (await api("POST", "/integrations/slack/install", { org_id: t.org }, t.owner)).data;
  assert.equal(await install(url, "allow", name), "vesko://integrations?status=connected&provider=slack");
  const overview = (await api("GET", `/integrations?org_id=${t.org}`, undefined, t.owner)).data;
  return overview.workspaces.find((chat: any) => chat.name === name);
}

describe("Slack and Teams connections", () => {
  it("only managers connect; the install page returns each outcome once", async () => {
    const t = await team();
    refused(await api("POST", "/integrations/slack/install", { org_id: t.org }, t.member), 403, "FORBIDDEN");
    refused(await api("POST", "/integrations/slack/install", { org_id: t.org }, t.stranger), 403, "FORBIDDEN");
    refused(await api("POST", "/integrations/slack/install", { org_id: t.org }), 401, "UNAUTHORIZED");
    const { url } = (await api("POST", "/integrations/slack/install", { org_id: t.org }, t.owner)).data;
    assert.ok(url.startsWith(`${service.url}/slack/install/`));
    assert.equal(await install(url, "deny"), "vesko://integrations?status=denied&provider=slack");
    // Used once: the same address is not an install any more.
    assert.equal((await fetch(url)).status, 404);

    const chat = await connectSlack(t);
    assert.deepEqual([chat.provider, chat.bots, chat.default_agent_id, chat.me.status], ["slack", [], null, "unlinked"]);
    const seen = (await api("GET", `/integrations?org_id=${t.org}`, undefined, t.member)).data;
    assert.deepEqual([seen.can_manage, seen.workspaces.length], [false, 1]);
    refused(await api("GET", `/integrations?org_id=${t.org}`, undefined, t.stranger), 403, "FORBIDDEN");

    // The same Slack workspace for another Vesko workspace is taken.
    const other = (await api("POST", "/organizations", { name: "Other", type: "TEAM" }, t.stranger)).data.id;
    const second = (await api("POST", "/integrations/slack/install", { org_id: other }, t.stranger)).data.url;
    assert.equal(await install(second, "allow", "Acme"), "vesko://integrations?status=taken&provider=slack");
  });

  it("an install left too long ends as expired", async () => {
    const t = await team();
    const { url } = (await api("POST", "/integrations/slack/install", { org_id: t.org }, t.owner)).data;
    for (const start of service.store.chatConnects.values()) start.expires_at = 0;
    assert.equal(await install(url, "allow"), "vesko://integrations?status=expired&provider=slack");
  });

  it("the Teams command goes to managers alone and connects with every bot on", async () => {
    const t = await team();
    refused(await api("POST", "/integrations/teams/connect-code", { org_id: t.org }, t.member), 403, "FORBIDDEN");
    const { command } = (await api("POST", "/integrations/teams/connect-code", { org_id: t.org }, t.owner)).data;
    assert.match(command, /^connect [A-Z0-9]{4}-[A-Z0-9]{4}$/);
    assert.match((await control("teams-command", { command: "connect ZZZZ-ZZZZ" })).error.message, /isn't one/);
    const done = await control("teams-command", { command, name: "Contoso", display_name: "Dana", email: "owner@x.io" });
    assert.ok(done.success);
    const chat = (await api("GET", `/integrations?org_id=${t.org}`, undefined, t.owner)).data.workspaces[0];
    assert.deepEqual([chat.provider, chat.name, chat.bots.length, chat.me.status], ["teams", "Contoso", 2, "linked"]);
    // Used once.
    assert.equal((await control("teams-command", { command })).success, false);
  });

  it("bots that answer: managers choose, the default has to answer, bots of other workspaces are refused", async () => {
    const t = await team();
    const chat = await connectSlack(t);
    const path = `/integrations/workspaces/${chat.id}/bots`;
    refused(await api("PUT", path, { agent_ids: [t.mira], default_agent_id: null }, t.member), 403, "FORBIDDEN");
    refused(await api("PUT", path, { agent_ids: [t.mira], default_agent_id: null }, t.stranger), 404, "NOT_FOUND");
    refused(await api("PUT", path, { agent_ids: [t.mira], default_agent_id: t.otto }, t.owner), 400, "VALIDATION_ERROR");
    const foreignOrg = (await api("POST", "/organizations", { name: "Else", type: "TEAM" }, t.stranger)).data.id;
    const foreign = (await api("POST", "/agents", { org_id: foreignOrg, name: "Spy" }, t.stranger)).data.id;
    refused(await api("PUT", path, { agent_ids: [foreign], default_agent_id: null }, t.owner), 404, "AGENT_NOT_FOUND");
    const changed = (await api("PUT", path, { agent_ids: [t.mira, t.otto], default_agent_id: t.otto }, t.owner)).data;
    assert.deepEqual([changed.bots.map((b: any) => b.name), changed.default_agent_id], [["Mira", "Otto"], t.otto]);
  });

  it("people: seen after a message, suggested by e-mail, linked and unlinked by managers", async () => {
    const t = await team();
    const chat = await connectSlack(t);
    const people = `/integrations/workspaces/${chat.id}/people`;
    assert.deepEqual((await api("GET", people, undefined, t.owner)).data, []);
    await control("message", { chat_workspace_id: chat.id, external_user_id: "U1", display_name: "Mem", email: "member@x.io" });
    await control("message", { chat_workspace_id: chat.id, external_user_id: "U2", display_name: "Guest", email: "guest@else.io" });
    refused(await api("GET", people, undefined, t.member), 403, "FORBIDDEN");
    const listed = (await api("GET", people, undefined, t.owner)).data;
    const mem = listed.find((p: any) => p.external_user_id === "U1");
    const guest = listed.find((p: any) => p.external_user_id === "U2");
    assert.deepEqual([mem.status, mem.user_id, guest.status], ["suggested", t.memberId, "unlinked"]);
    // Only active members of the workspace can be linked.
    const strangerId = (await api("GET", "/me", undefined, t.stranger)).data.profile.id;
    refused(await api("PUT", `${people}/${guest.id}`, { user_id: strangerId }, t.owner), 400, "VALIDATION_ERROR");
    const linked = (await api("PUT", `${people}/${mem.id}`, { user_id: t.memberId }, t.owner)).data;
    assert.deepEqual([linked.status, linked.user_email], ["linked", "member@x.io"]);
    assert.equal((await api("GET", `/integrations?org_id=${t.org}`, undefined, t.member)).data.workspaces[0].me.status, "linked");
    assert.equal((await api("DELETE", `${people}/${mem.id}`, undefined, t.owner)).status, 200);
    const after = (await api("GET", people, undefined, t.owner)).data.find((p: any) => p.id === mem.id);
    assert.deepEqual([after.status, after.user_id, after.linked_at], ["unlinked", null, null]);
  });

  it("link codes: seen before claiming by members only, used once, refused once expired", async () => {
    const t = await team();
    const chat = await connectSlack(t);
    const sent = (await control("message", { chat_workspace_id: chat.id, external_user_id: "U9", display_name: "Sam", email: "" })).data;
    assert.match(sent.code, /^[A-Z0-9]{4}-[A-Z0-9]{4}$/);
    assert.equal(sent.link, `vesko://integrations/link?code=${sent.code}`);
    refused(await api("GET", `/integrations/links/${sent.code}`, undefined, t.stranger), 404, "NOT_FOUND");
    refused(await api("POST", "/integrations/links/claim", { code: sent.code }, t.stranger), 404, "NOT_FOUND");
    const peek = (await api("GET", `/integrations/links/${sent.code}`, undefined, t.member)).data;
    assert.deepEqual(peek, { provider: "slack", name: "Acme", display_name: "Sam", email: "" });
    // Lower case and without the dash is the same code.
    const claimed = await api("POST", "/integrations/links/claim", { code: sent.code.replace("-", "").toLowerCase() }, t.member);
    assert.deepEqual(claimed.data, { provider: "slack", name: "Acme" });
    refused(await api("POST", "/integrations/links/claim", { code: sent.code }, t.member), 404, "NOT_FOUND");
    assert.equal((await api("GET", `/integrations?org_id=${t.org}`, undefined, t.member)).data.workspaces[0].me.display_name, "Sam");

    const late = (await control("message", { chat_workspace_id: chat.id, external_user_id: "U10", display_name: "Lee" })).data;
    await control("expire-codes", {});
    refused(await api("POST", "/integrations/links/claim", { code: late.code }, t.owner), 400, "LINK_CODE_EXPIRED");
  });

  it("a workspace that goes takes its connections along: its Slack workspace is free again", async () => {
    const t = await team();
    const chat = await connectSlack(t);
    await control("message", { chat_workspace_id: chat.id, external_user_id: "U1", display_name: "Mem", email: "member@x.io" });
    assert.equal((await api("POST", "/me/delete", { password: "password-1" }, t.owner)).status, 200);
    assert.deepEqual([service.store.chatWorkspaces.size, service.store.chatPeople.size, service.store.linkCodes.size], [0, 0, 0]);
    const other = (await api("POST", "/organizations", { name: "Other", type: "TEAM" }, t.stranger)).data.id;
    const { url } = (await api("POST", "/integrations/slack/install", { org_id: other }, t.stranger)).data;
    assert.equal(await install(url, "allow", "Acme"), "vesko://integrations?status=connected&provider=slack");
  });

  it("disconnecting forgets the chat workspace, its people and their codes", async () => {
    const t = await team();
    const chat = await connectSlack(t);
    const sent = (await control("message", { chat_workspace_id: chat.id, external_user_id: "U1", display_name: "Sam" })).data;
    refused(await api("DELETE", `/integrations/workspaces/${chat.id}`, undefined, t.member), 403, "FORBIDDEN");
    assert.equal((await api("DELETE", `/integrations/workspaces/${chat.id}`, undefined, t.owner)).status, 200);
    assert.deepEqual((await api("GET", `/integrations?org_id=${t.org}`, undefined, t.owner)).data.workspaces, []);
    assert.equal(service.store.chatPeople.size, 0);
    refused(await api("POST", "/integrations/links/claim", { code: sent.code }, t.owner), 404, "NOT_FOUND");
  });
});
