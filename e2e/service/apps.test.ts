// Apps and their accounts in the stand-in, over plain HTTP: who may start a sign-in and for whom,
// the sign-in page and the return link it ends on, a bot's apps and the accounts they use, and
// removing an account.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { callApi, standInForEachTest, type ApiAnswer } from "../lib/stand-in.ts";

const service = standInForEachTest();

const api = (method: string, path: string, body?: unknown, token?: string) => callApi(service.url, method, path, token, body);

async function account(email: string): Promise<string> {
  await api("POST", "/auth/register", { name: "Test Person", email, password: "password-1" });
  const code = ((await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as any).data.code;
  return (await api("POST", "/auth/verify-otp", { email, code })).data.access_token;
}

function refused(answer: ApiAnswer, status: number, code: string) {
  assert.deepEqual({ status: answer.status, code: answer.code }, { status, code });
}

/** An owner's team workspace with a bot, a member who joined it, and a stranger. */
async function team() {
  const owner = await account("owner@x.io");
  const workspace = (await api("POST", "/organizations", { name: "Team", type: "TEAM" }, owner)).data;
  const bot = (await api("POST", "/agents", { org_id: workspace.id, name: "Mira" }, owner)).data;
  const member = await account("member@x.io");
  const seat = (await api("POST", `/organizations/${workspace.id}/members`, { email: "member@x.io", role: "MEMBER" }, owner)).data;
  await api("POST", `/organizations/invites/${seat.id}/accept`, undefined, member);
  const stranger = await account("stranger@x.io");
  return { owner, member, stranger, org: workspace.id as string, bot: bot.id as string };
}

const returnLinkOf = (html: string) => /id="return" href="([^"]+)"/.exec(html)?.[1]?.replaceAll("&amp;", "&");

/** Walks the sign-in page: opens it, then allows (with an account name) or denies. */
async function signIn(authorizeUrl: string, decision: "allow" | "deny", accountName = ""): Promise<{ link: string | undefined }> {
  // A page that is already over (a late sign-in) shows its return link at once.
  const shown = returnLinkOf(await (await fetch(authorizeUrl)).text());
  if (shown) return { link: shown };
  const form = await fetch(authorizeUrl, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ decision, account: accountName }).toString(),
  });
  return { link: returnLinkOf(await form.text()) };
}

async function start(token: string, body: Record<string, unknown>) {
  return api("POST", "/mcp/connections/start", body, token);
}

describe("starting an app sign-in", () => {
  it("refuses what the service refuses", async () => {
    const { owner, member, stranger, org } = await team();
    const cases: Array<[string, string, Record<string, unknown>, number, string]> = [
      ["no app", owner, { owner_type: "USER", org_id: org }, 400, "INVALID_REQUEST_BODY"],
      ["an unknown owner", owner, { server_id: "srv-calendar", owner_type: "TEAM", org_id: org }, 400, "INVALID_REQUEST_BODY"],
      ["no workspace", owner, { server_id: "srv-calendar", owner_type: "USER" }, 400, "INVALID_REQUEST_BODY"],
      ["an unknown app", owner, { server_id: "srv-nope", owner_type: "USER", org_id: org }, 404, "NOT_FOUND"],
      ["an app without sign-in", owner, { server_id: "srv-weather", owner_type: "USER", org_id: org }, 400, "INVALID_REQUEST"],
      ["an app not set up yet", owner, { server_id: "srv-deals", owner_type: "USER", org_id: org }, 400, "INVALID_REQUEST"],
      ["a workspace account of an app that has none", owner, { server_id: "srv-calendar", owner_type: "WORKSPACE", org_id: org }, 400, "INVALID_REQUEST"],
      ["a workspace account asked by a member", member, { server_id: "srv-mail", owner_type: "WORKSPACE", org_id: org }, 403, "FORBIDDEN"],
      ["someone outside the workspace", stranger, { server_id: "srv-mail", owner_type: "USER", org_id: org }, 403, "FORBIDDEN"],
      ["a workspace that does not exist", owner, { server_id: "srv-mail", owner_type: "USER", org_id: "nope" }, 404, "NOT_FOUND"],
    ];
    for (const [name, token, body, status, code] of cases) {
      const answer = await start(token, body);
      assert.deepEqual({ name, status: answer.status, code: answer.code }, { name, status, code });
    }
    refused(await start("", { server_id: "srv-mail", owner_type: "USER", org_id: org }), 401, "UNAUTHORIZED");

    const personal = await account("solo@x.io");
    const own = (await api("POST", "/organizations", { name: "Mine", type: "INDIVIDUAL" }, personal)).data;
    refused(await start(personal, { server_id: "srv-mail", owner_type: "WORKSPACE", org_id: own.id }), 400, "INVALID_REQUEST");
  });

  it("connects a personal account through the sign-in page and its return link, once", async () => {
    const { owner, member, org } = await team();
    const started = await start(owner, { server_id: "srv-calendar", owner_type: "USER", org_id: org });
    assert.equal(started.status, 200);
    const url: string = started.data.authorize_url;
    assert.match(url, new RegExp(`^${service.url}/connect/[A-Za-z0-9_-]{32}$`));
    const page = await fetch(url);
    assert.match(await page.text(), /Sign in to Calendar/);

    const done = await signIn(url, "allow", "owner@calendar.test");
    assert.equal(done.link, "vesko://mcp?status=connected&server=calendar");
    assert.equal((await fetch(url)).status, 404, "a sign-in is used once");

    const mine = (await api("GET", `/mcp/connections?org_id=${org}`, undefined, owner)).data;
    assert.deepEqual(
      mine.map((c: any) => [c.server_id, c.owner_type, c.status, c.account_label, c.can_remove]),
      [["srv-calendar", "USER", "ACTIVE", "owner@calendar.test", true]],
    );
    // The account is the owner's own: the member sees none.
    assert.deepEqual((await api("GET", `/mcp/connections?org_id=${org}`, undefined, member)).data, []);
    const apps = (await api("GET", `/mcp/servers?org_id=${org}`, undefined, member)).data;
    assert.equal(apps.find((a: any) => a.id === "srv-calendar").personal_connection, null);
    const ownersView = (await api("GET", `/mcp/servers?org_id=${org}`, undefined, owner)).data;
    assert.equal(ownersView.find((a: any) => a.id === "srv-calendar").personal_connection.status, "ACTIVE");
    // Without a workspace the catalogue carries no accounts.
    assert.ok((await api("GET", "/mcp/servers", undefined, owner)).data.every((a: any) => a.personal_connection === null));
  });

  it("ends a denied or a late sign-in with its own status and connects nothing", async () => {
    const { owner, org } = await team();
    const denied = await signIn((await start(owner, { server_id: "srv-mail", owner_type: "WORKSPACE", org_id: org })).data.authorize_url, "deny");
    assert.equal(denied.link, "vesko://mcp?status=denied&server=mail");

    const late = (await start(owner, { server_id: "srv-mail", owner_type: "USER", org_id: org })).data.authorize_url as string;
    for (const pending of service.store.mcpSignIns.values()) pending.expires_at = Date.now() - 1;
    assert.equal((await signIn(late, "allow")).link, "vesko://mcp?status=expired&server=mail");
    assert.deepEqual((await api("GET", `/mcp/connections?org_id=${org}`, undefined, owner)).data, []);
    assert.equal((await fetch(`${service.url}/connect/not-a-state`)).status, 404);
  });
});

describe("a bot's apps", () => {
  it("lists built-in apps always on and the catalogue off, and follows the account a bot uses", async () => {
    const { owner, member, org, bot } = await team();
    const listed = (await api("GET", `/agents/${bot}/mcp`, undefined, owner)).data.servers;
    assert.deepEqual(
      listed.map((s: any) => [s.id, s.built_in, s.enabled, s.usable, s.needs_connection]),
      [
        ["srv-web", true, true, true, null],
        ["srv-mail", false, false, false, "connect"],
        ["srv-calendar", false, false, false, "connect"],
        ["srv-github", false, false, false, "connect"],
        ["srv-weather", false, false, true, null],
      ],
    );

    await signIn((await start(owner, { server_id: "srv-mail", owner_type: "WORKSPACE", org_id: org })).data.authorize_url, "allow");
    const shared = (await api("GET", `/mcp/connections?org_id=${org}`, undefined, owner)).data[0];
    const saved = await api("PUT", `/agents/${bot}/mcp`, { servers: [{ server_id: "srv-mail", enabled: true, allowed_tools: ["send"], connection_id: shared.id }, { server_id: "srv-weather", enabled: true, allowed_tools: null }] }, owner);
    assert.equal(saved.status, 200, JSON.stringify(saved));
    const mail = saved.data.servers.find((s: any) => s.id === "srv-mail");
    assert.deepEqual([mail.enabled, mail.allowed_tools, mail.connection_id, mail.usable], [true, ["send"], shared.id, true]);

    // Leaving connection_id out keeps it; leaving an app out switches it off.
    const again = (await api("PUT", `/agents/${bot}/mcp`, { servers: [{ server_id: "srv-mail", enabled: true, allowed_tools: null }] }, owner)).data.servers;
    assert.equal(again.find((s: any) => s.id === "srv-mail").connection_id, shared.id);
    assert.equal(again.find((s: any) => s.id === "srv-weather").enabled, false);
    // "None" is sent as an empty id and clears the account; the next save without an id keeps it cleared.
    const cleared = (await api("PUT", `/agents/${bot}/mcp`, { servers: [{ server_id: "srv-mail", enabled: true, allowed_tools: null, connection_id: "" }] }, owner)).data.servers;
    assert.equal(cleared.find((s: any) => s.id === "srv-mail").connection_id, null);
    await api("PUT", `/agents/${bot}/mcp`, { servers: [{ server_id: "srv-mail", enabled: true, allowed_tools: null }] }, owner);
    await api("PUT", `/agents/${bot}/mcp`, { servers: [{ server_id: "srv-mail", enabled: true, allowed_tools: null, connection_id: shared.id }] }, owner);

    // The workspace's account expires: the bot's app needs a reconnect.
    service.store.mcpConnections.get(shared.id)!.status = "EXPIRED";
    const expired = (await api("GET", `/agents/${bot}/mcp`, undefined, member)).data.servers.find((s: any) => s.id === "srv-mail");
    assert.deepEqual([expired.usable, expired.needs_connection], [false, "reconnect"]);
  });

  it("lets the owner change a bot whose app runs on an editor's own account, judging only an account that changes", async () => {
    const { owner, org, bot } = await team();
    const admin = await account("admin@x.io");
    const seat = (await api("POST", `/organizations/${org}/members`, { email: "admin@x.io", role: "ADMIN" }, owner)).data;
    await api("POST", `/organizations/invites/${seat.id}/accept`, undefined, admin);
    await signIn((await start(admin, { server_id: "srv-mail", owner_type: "USER", org_id: org })).data.authorize_url, "allow");
    const adminsOwn = (await api("GET", `/mcp/connections?org_id=${org}`, undefined, admin)).data[0];
    const attached = await api("PUT", `/agents/${bot}/mcp`, { servers: [{ server_id: "srv-mail", enabled: true, allowed_tools: null, connection_id: adminsOwn.id }] }, admin);
    assert.equal(attached.status, 200, JSON.stringify(attached));

    const cases: Array<[string, Record<string, unknown>]> = [
      ["the mail app sent without an account", { server_id: "srv-mail", enabled: true, allowed_tools: null }],
      ["the mail app naming the account it already uses", { server_id: "srv-mail", enabled: true, allowed_tools: null, connection_id: adminsOwn.id }],
    ];
    for (const [name, mail] of cases) {
      const saved = await api("PUT", `/agents/${bot}/mcp`, { servers: [mail, { server_id: "srv-weather", enabled: true, allowed_tools: null }] }, owner);
      assert.equal(saved.status, 200, `${name}: ${JSON.stringify(saved)}`);
      const byId = new Map(saved.data.servers.map((s: any) => [s.id, s]));
      assert.deepEqual([(byId.get("srv-mail") as any).connection_id, (byId.get("srv-weather") as any).enabled], [adminsOwn.id, true], name);
    }
  });

  it("refuses changes a caller may not make and bodies the service would not take", async () => {
    const { owner, member, stranger, org, bot } = await team();
    await signIn((await start(member, { server_id: "srv-mail", owner_type: "USER", org_id: org })).data.authorize_url, "allow");
    const membersOwn = (await api("GET", `/mcp/connections?org_id=${org}`, undefined, member)).data[0];
    const cases: Array<[string, string, unknown, number, string]> = [
      ["a bot the member may only view", member, { servers: [] }, 403, "FORBIDDEN"],
      ["a bot of another workspace", stranger, { servers: [] }, 404, "AGENT_NOT_FOUND"],
      ["no list", owner, {}, 400, "INVALID_REQUEST_BODY"],
      ["an entry that is no object", owner, { servers: ["srv-mail"] }, 400, "INVALID_REQUEST_BODY"],
      ["no switch", owner, { servers: [{ server_id: "srv-mail" }] }, 400, "INVALID_REQUEST_BODY"],
      ["tools that are no list", owner, { servers: [{ server_id: "srv-mail", enabled: true, allowed_tools: "send" }] }, 400, "INVALID_REQUEST_BODY"],
      ["an unknown app", owner, { servers: [{ server_id: "srv-nope", enabled: true }] }, 404, "NOT_FOUND"],
      ["a built-in app", owner, { servers: [{ server_id: "srv-web", enabled: false }] }, 400, "INVALID_REQUEST"],
      ["an app listed twice", owner, { servers: [{ server_id: "srv-mail", enabled: true }, { server_id: "srv-mail", enabled: false }] }, 400, "INVALID_REQUEST"],
      ["someone else's own account", owner, { servers: [{ server_id: "srv-mail", enabled: true, connection_id: membersOwn.id }] }, 404, "NOT_FOUND"],
      ["an account of another app", owner, { servers: [{ server_id: "srv-calendar", enabled: true, connection_id: "nope" }] }, 404, "NOT_FOUND"],
    ];
    for (const [name, token, body, status, code] of cases) {
      const answer = await api("PUT", `/agents/${bot}/mcp`, body, token);
      assert.deepEqual({ name, status: answer.status, code: answer.code }, { name, status, code });
    }
    refused(await api("GET", `/agents/${bot}/mcp`, undefined, stranger), 404, "AGENT_NOT_FOUND");
  });
});

describe("removing an account", () => {
  it("lets its owner remove their own, keeps the workspace's to owners and admins, and frees the bots that used it", async () => {
    const { owner, member, org, bot } = await team();
    await signIn((await start(owner, { server_id: "srv-mail", owner_type: "WORKSPACE", org_id: org })).data.authorize_url, "allow");
    await signIn((await start(owner, { server_id: "srv-calendar", owner_type: "USER", org_id: org })).data.authorize_url, "allow");
    const list = (await api("GET", `/mcp/connections?org_id=${org}`, undefined, owner)).data;
    const shared = list.find((c: any) => c.owner_type === "WORKSPACE");
    const own = list.find((c: any) => c.owner_type === "USER");
    await api("PUT", `/agents/${bot}/mcp`, { servers: [{ server_id: "srv-mail", enabled: true, connection_id: shared.id }] }, owner);

    const seen = (await api("GET", `/mcp/connections?org_id=${org}`, undefined, member)).data;
    assert.deepEqual(seen.map((c: any) => [c.id, c.can_remove]), [[shared.id, false]]);
    refused(await api("DELETE", `/mcp/connections/${shared.id}`, undefined, member), 403, "FORBIDDEN");
    refused(await api("DELETE", `/mcp/connections/${own.id}`, undefined, member), 404, "NOT_FOUND");

    assert.equal((await api("DELETE", `/mcp/connections/${shared.id}`, undefined, owner)).status, 200);
    const mail = (await api("GET", `/agents/${bot}/mcp`, undefined, owner)).data.servers.find((s: any) => s.id === "srv-mail");
    assert.deepEqual([mail.enabled, mail.connection_id, mail.usable, mail.needs_connection], [true, null, false, "connect"]);
    refused(await api("DELETE", `/mcp/connections/${shared.id}`, undefined, owner), 404, "NOT_FOUND");
  });
});
