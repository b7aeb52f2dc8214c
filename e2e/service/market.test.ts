// The marketplace routes of the stand-in: publishing a bot (only with the instructions warning
// accepted, only by its owner), who sees and hires a team or public template, new versions and
// the upgrade they offer hired bots, the listing, reports and deletion, each with its checks.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { callApi, standInForEachTest } from "../lib/stand-in.ts";

describe("the marketplace of the stand-in", () => {
  const service = standInForEachTest();
  const api = (method: string, path: string, token?: string, body?: unknown) => callApi(service.url, method, path, token, body);

  let serial = 0;
  async function account(type: "TEAM" | "INDIVIDUAL" = "TEAM") {
    const email = `market-${process.pid}-${++serial}@example.com`;
    await api("POST", "/auth/register", undefined, { name: "Mae Kettle", email, password: "correct-horse-42" });
    const code = ((await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as { data: { code: string } }).data.code;
    const token = (await api("POST", "/auth/verify-otp", undefined, { email, code })).data.access_token as string;
    const org = (await api("POST", "/organizations", token, { name: "Kettle Works", type })).data.id as string;
    const bot = (await api("POST", "/agents", token, { org_id: org, name: "Scout", title: "Finds leads", instruction: "Find leads.", icon: "sales:coral" })).data.id as string;
    return { token, org, email, bot };
  }
  /** Joins `who` to `owner`'s workspace with a role. */
  async function join(owner: { token: string; org: string }, who: { token: string; email: string }, role: "MEMBER" | "ADMIN") {
    const invited = await api("POST", `/organizations/${owner.org}/members`, owner.token, { email: who.email, role });
    await api("POST", `/organizations/invites/${invited.data.id}/accept`, who.token);
  }
  const publishBody = (bot: string, extra: Record<string, unknown> = {}) => ({ agent_id: bot, visibility: "TEAM", acknowledged_public_instructions: true, ...extra });

  it("publishes only with the warning accepted, by the bot's owner, once", async () => {
    const a = await account();
    const cases: Array<[string, Record<string, unknown>, string]> = [
      ["no acknowledgement", { acknowledged_public_instructions: undefined }, "ACKNOWLEDGEMENT_REQUIRED"],
      ["acknowledgement not true", { acknowledged_public_instructions: "yes" }, "ACKNOWLEDGEMENT_REQUIRED"],
      ["unknown visibility", { visibility: "WORLD" }, "INVALID_REQUEST_BODY"],
      ["unknown category", { category_id: "cat-nope" }, "VALIDATION_ERROR"],
      ["description too long", { description: "x".repeat(501) }, "VALIDATION_ERROR"],
      ["notes too long", { changelog: "x".repeat(1001) }, "VALIDATION_ERROR"],
    ];
    for (const [what, extra, code] of cases) {
      assert.equal((await api("POST", "/marketplace/templates", a.token, publishBody(a.bot, extra))).code, code, what);
    }
    assert.equal((await api("POST", "/marketplace/templates", undefined, publishBody(a.bot))).status, 401);
    const stranger = await account();
    assert.equal((await api("POST", "/marketplace/templates", stranger.token, publishBody(a.bot))).code, "AGENT_NOT_FOUND");
    const member = await account();
    await join(a, member, "ADMIN");
    assert.equal((await api("POST", "/marketplace/templates", member.token, publishBody(a.bot))).code, "FORBIDDEN", "an admin is not the bot's owner");

    const made = await api("POST", "/marketplace/templates", a.token, publishBody(a.bot, { category_id: "cat-sales", description: "  Finds leads.  ", changelog: " first " }));
    assert.equal(made.status, 200);
    assert.deepEqual(
      [made.data.name, made.data.description, made.data.versions[0].changelog, made.data.category.key, made.data.publisher, made.data.can_manage, made.data.latest.instruction],
      ["Scout", "Finds leads.", "first", "sales", "Mae Kettle", true, "Find leads."],
    );
    assert.equal((await api("POST", "/marketplace/templates", a.token, publishBody(a.bot))).code, "ALREADY_PUBLISHED");
    const bot = (await api("GET", `/agents?org_id=${a.org}`, a.token)).data.find((b: { id: string }) => b.id === a.bot);
    assert.equal(bot.published_template_id, made.data.id);
  });

  it("refuses a bot whose name is only spaces, and a team listing from a personal workspace", async () => {
    const a = await account();
    service.store.agents.get(a.bot)!.name = "   ";
    assert.equal((await api("POST", "/marketplace/templates", a.token, publishBody(a.bot))).code, "VALIDATION_ERROR");
    const solo = await account("INDIVIDUAL");
    assert.equal((await api("POST", "/marketplace/templates", solo.token, publishBody(solo.bot))).code, "VALIDATION_ERROR");
    assert.equal((await api("POST", "/marketplace/templates", solo.token, publishBody(solo.bot, { visibility: "PUBLIC" }))).status, 200);
  });

  it("shows a team template to its workspace only and a public one to everyone", async () => {
    const a = await account();
    const b = await account();
    const team = (await api("POST", "/marketplace/templates", a.token, publishBody(a.bot))).data;
    const open = (await api("POST", "/marketplace/templates", b.token, publishBody(b.bot, { visibility: "PUBLIC", category_id: "cat-research" }))).data;

    const teamList = await api("GET", `/marketplace/templates?scope=team&org_id=${a.org}`, a.token);
    assert.deepEqual(teamList.data.templates.map((t: { id: string }) => t.id), [team.id]);
    assert.equal((await api("GET", `/marketplace/templates?scope=team&org_id=${a.org}`, b.token)).code, "FORBIDDEN");
    const community = await api("GET", "/marketplace/templates?scope=community", a.token);
    assert.deepEqual(community.data.templates.map((t: { id: string }) => t.id), [open.id]);
    assert.equal((await api("GET", "/marketplace/templates?scope=community&category=sales", a.token)).data.total, 0);
    assert.equal((await api("GET", "/marketplace/templates?scope=official&sort=odd", a.token)).code, "INVALID_REQUEST");
    // Pages: at most 100 a time, from an offset.
    const all = (await api("GET", "/marketplace/templates?scope=official", a.token)).data;
    const ids = (list: { templates: { id: string }[] }) => list.templates.map((t) => t.id);
    const page = (await api("GET", "/marketplace/templates?scope=official&limit=2&offset=1", a.token)).data;
    assert.deepEqual([ids(page), page.total], [ids(all).slice(1, 3), all.total]);
    for (const query of ["limit=101", "limit=0", "offset=-1", "offset=1.5"]) {
      assert.equal((await api("GET", `/marketplace/templates?scope=official&${query}`, a.token)).code, "INVALID_REQUEST", query);
    }

    assert.equal((await api("GET", `/marketplace/templates/${team.id}`, b.token)).code, "TEMPLATE_NOT_FOUND");
    assert.equal((await api("POST", `/marketplace/templates/${team.id}/install`, b.token, { org_id: b.org })).code, "TEMPLATE_NOT_FOUND");
    const other = (await api("GET", `/marketplace/templates/${open.id}`, a.token)).data;
    assert.equal(other.can_manage, false);
    const hired = await api("POST", `/marketplace/templates/${open.id}/install`, a.token, { org_id: a.org });
    assert.equal(hired.status, 200);
    assert.equal((await api("GET", `/marketplace/templates/${open.id}`, a.token)).data.install_count, 1);
    assert.deepEqual((await api("GET", `/marketplace/mine?org_id=${a.org}`, a.token)).data.map((t: { id: string }) => t.id), [team.id]);
    assert.equal((await api("GET", `/marketplace/mine?org_id=${a.org}`, b.token)).code, "FORBIDDEN");
  });

  it("publishes a new version that hired bots can take field by field", async () => {
    const a = await account();
    const b = await account();
    const template = (await api("POST", "/marketplace/templates", a.token, publishBody(a.bot, { visibility: "PUBLIC" }))).data;
    const copy = (await api("POST", `/marketplace/templates/${template.id}/install`, b.token, { org_id: b.org })).data.agent_id as string;
    assert.equal((await api("GET", `/agents/${copy}/upgrade`, b.token)).data.fields.some((f: { changed: boolean }) => f.changed), false);

    await api("PATCH", `/agents/${a.bot}`, a.token, { name: "Scout Pro", instruction: "Find better leads." });
    assert.equal((await api("POST", `/marketplace/templates/${template.id}/versions`, b.token, { changelog: "x" })).code, "FORBIDDEN");
    const member = await account();
    await join(a, member, "MEMBER");
    assert.equal((await api("POST", `/marketplace/templates/${template.id}/versions`, member.token, {})).code, "FORBIDDEN", "a member who did not publish it");
    const admin = await account();
    await join(a, admin, "ADMIN");
    assert.equal((await api("GET", `/marketplace/templates/${template.id}`, admin.token)).data.can_manage, true);
    const next = await api("POST", `/marketplace/templates/${template.id}/versions`, a.token, { changelog: " Sharper " });
    assert.deepEqual([next.data.latest_version, next.data.versions[1].changelog], [2, "Sharper"]);
    const copyRecord = (await api("GET", `/agents?org_id=${b.org}`, b.token)).data.find((bot: { id: string }) => bot.id === copy);
    assert.equal(copyRecord.upgrade_available, true);

    const preview = (await api("GET", `/agents/${copy}/upgrade`, b.token)).data;
    assert.deepEqual([preview.current_version, preview.latest_version, preview.changelog.map((c: { version: number }) => c.version)], [1, 2, [2]]);
    assert.deepEqual(preview.fields.filter((f: { changed: boolean }) => f.changed).map((f: { field: string }) => f.field), ["name", "instruction"]);
    assert.equal((await api("POST", `/agents/${copy}/upgrade`, b.token, { version: 1, fields: ["name"] })).code, "VERSION_MISMATCH");
    assert.equal((await api("POST", `/agents/${copy}/upgrade`, b.token, { version: 2, fields: ["colour"] })).code, "VALIDATION_ERROR");
    const upgraded = await api("POST", `/agents/${copy}/upgrade`, b.token, { version: 2, fields: ["name"] });
    assert.deepEqual([upgraded.data.name, upgraded.data.instruction, upgraded.data.upgrade_available, upgraded.data.source_version], ["Scout Pro", "Find leads.", false, 2]);
  });

  it("asks for another bot when the source is gone, and takes only an owned one", async () => {
    const a = await account();
    const template = (await api("POST", "/marketplace/templates", a.token, publishBody(a.bot))).data;
    await api("DELETE", `/agents/${a.bot}`, a.token);
    assert.equal((await api("POST", `/marketplace/templates/${template.id}/versions`, a.token, {})).code, "SOURCE_AGENT_GONE");
    const helper = await account();
    await join(a, helper, "MEMBER");
    const theirs = (await api("POST", "/agents", helper.token, { org_id: a.org, name: "Theirs" })).data.id;
    assert.equal((await api("POST", `/marketplace/templates/${template.id}/versions`, a.token, { agent_id: theirs })).code, "FORBIDDEN");
    const mine = (await api("POST", "/agents", a.token, { org_id: a.org, name: "Fresh" })).data.id;
    const next = await api("POST", `/marketplace/templates/${template.id}/versions`, a.token, { agent_id: mine });
    assert.deepEqual([next.data.source_agent_id, next.data.name, next.data.latest_version], [mine, "Fresh", 2]);
  });

  it("changes the listing, takes reports once and deletes for its managers only", async () => {
    const a = await account();
    const member = await account();
    await join(a, member, "MEMBER");
    const template = (await api("POST", "/marketplace/templates", a.token, publishBody(a.bot, { category_id: "cat-sales" }))).data;
    assert.equal((await api("PATCH", `/marketplace/templates/${template.id}`, member.token, { description: "x" })).code, "FORBIDDEN");
    assert.equal((await api("PATCH", `/marketplace/templates/${template.id}`, a.token, { visibility: "PUBLIC", category_id: "", description: "x".repeat(501) })).code, "VALIDATION_ERROR");
    assert.equal((await api("GET", `/marketplace/templates/${template.id}`, a.token)).data.visibility, "TEAM", "a refused change changes nothing");
    const changed = await api("PATCH", `/marketplace/templates/${template.id}`, a.token, { visibility: "PUBLIC", category_id: "", description: " Now public " });
    assert.deepEqual([changed.data.visibility, changed.data.category, changed.data.description], ["PUBLIC", null, "Now public"]);

    assert.equal((await api("POST", `/marketplace/templates/${template.id}/report`, member.token, { reason: "RUDE" })).code, "INVALID_REQUEST_BODY");
    assert.equal((await api("POST", `/marketplace/templates/${template.id}/report`, member.token, { reason: "SPAM", note: "  " })).status, 200);
    assert.equal((await api("POST", `/marketplace/templates/${template.id}/report`, member.token, { reason: "OTHER" })).code, "ALREADY_REPORTED");
    assert.equal((await api("GET", `/marketplace/mine?org_id=${a.org}`, a.token)).data[0].open_reports, 1);

    assert.equal((await api("DELETE", `/marketplace/templates/${template.id}`, member.token)).code, "FORBIDDEN");
    assert.equal((await fetch(`${service.url}/api/v1/marketplace/templates/${template.id}`, { method: "DELETE", headers: { Authorization: `Bearer ${a.token}` } })).status, 204);
    assert.equal((await api("GET", `/marketplace/templates/${template.id}`, a.token)).code, "TEMPLATE_NOT_FOUND");
    const bot = (await api("GET", `/agents?org_id=${a.org}`, a.token)).data.find((b: { id: string }) => b.id === a.bot);
    assert.equal(bot.published_template_id, null, "the bot itself stays, unpublished");
  });

  it("refuses to hire a template that was taken down, and gives the hired bot its apps", async () => {
    const a = await account();
    service.store.agentApps.set(a.bot, [{ server_id: "srv-mail", enabled: true, allowed_tools: null, connection_id: null }]);
    const template = (await api("POST", "/marketplace/templates", a.token, publishBody(a.bot))).data;
    assert.deepEqual(template.latest.mcp_servers, [{ server: "mail" }]);
    const copy = (await api("POST", `/marketplace/templates/${template.id}/install`, a.token, { org_id: a.org })).data.agent_id;
    assert.deepEqual(service.store.agentApps.get(copy)?.map((app) => [app.server_id, app.connection_id]), [["srv-mail", null]]);
    service.store.templates.get(template.id)!.status = "HIDDEN";
    assert.equal((await api("POST", `/marketplace/templates/${template.id}/install`, a.token, { org_id: a.org })).code, "TEMPLATE_HIDDEN");
    assert.equal((await api("GET", `/marketplace/templates?scope=team&org_id=${a.org}`, a.token)).data.total, 0);
  });
});
