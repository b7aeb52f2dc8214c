// A bot's own routes as its profile uses them: its fields, initiative, memory and meetings, each
// only for bots of the caller's workspaces and written only by those who may edit the bot.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { callApi, standInForEachTest } from "../lib/stand-in.ts";

const service = standInForEachTest();
const api = (method: string, path: string, token: string, body?: unknown) => callApi(service.url, method, path, token, body);

/** An owner's bot, a member of the same workspace (a viewer of the bot) and someone of another workspace. */
function setting() {
  const store = service.store;
  const owner = store.createUser({ email: "o@x.io", first_name: "Olive", last_name: "", password: "x" });
  const member = store.createUser({ email: "m@x.io", first_name: "Max", last_name: "", password: "x" });
  const stranger = store.createUser({ email: "s@x.io", first_name: "Sam", last_name: "", password: "x" });
  const org = store.createWorkspace(owner, "Team", "TEAM");
  store.createWorkspace(stranger, "Elsewhere", "TEAM");
  store.addMember(org.id, { user_id: member.id, email: member.email, role: "MEMBER", status: "ACTIVE" });
  const bot = store.createAgent(org.id, owner, { name: "Mira", title: "Writer" }).id;
  const login = (user: typeof owner) => store.issueLogin(user).access_token;
  return { org: org.id, bot, owner: login(owner), member: login(member), stranger: login(stranger) };
}

describe("a bot's routes", () => {
  it("answer a bot of another workspace as missing, on every route the profile uses", async () => {
    const t = setting();
    const routes: [string, string, unknown?][] = [
      ["PATCH", `/agents/${t.bot}`, { name: "Taken" }],
      ["GET", `/agents/${t.bot}/memory`],
      ["DELETE", `/agents/${t.bot}/memory`],
      ["GET", `/agents/${t.bot}/tools`],
      ["PUT", `/agents/${t.bot}/tools`, { tool_keys: [] }],
      ["GET", `/agents/${t.bot}/permissions`],
      ["GET", `/agents/${t.bot}/proactive`],
      ["PUT", `/agents/${t.bot}/proactive`, { enabled: true, watch: [], daily_cap: 3 }],
      ["GET", `/agents/${t.bot}/mcp`],
      ["PUT", `/agents/${t.bot}/mcp`, { servers: [] }],
      ["POST", "/meetings", { agent_id: t.bot, url: "https://meet.google.com/abc-defg-hij" }],
    ];
    for (const [method, path, body] of routes) {
      const answer = await api(method, path, t.stranger, body);
      assert.equal(answer.status, 404, `${method} ${path}`);
    }
    assert.equal((await api("GET", `/agents?org_id=${t.org}`, t.stranger)).status, 403);
  });

  it("keeps the look, model, name and instructions an editor saves; a viewer is refused", async () => {
    const t = setting();
    const saved = await api("PATCH", `/agents/${t.bot}`, t.owner, { icon: "heart:coral", model: "atlas-4", instruction: "Be brief." });
    assert.equal(saved.status, 200, JSON.stringify(saved));
    assert.deepEqual([saved.data.icon, saved.data.model, saved.data.instruction, saved.data.access_type], ["heart:coral", "atlas-4", "Be brief.", "OWNER"]);
    const refused = await api("PATCH", `/agents/${t.bot}`, t.member, { name: "Mine" });
    assert.deepEqual([refused.status, refused.code], [403, "FORBIDDEN"]);
    const seen = (await api("GET", `/agents?org_id=${t.org}`, t.member)).data.find((a: { id: string }) => a.id === t.bot);
    assert.deepEqual([seen.name, seen.access_type], ["Mira", "VIEWER"]);
  });

  it("joins a meeting only by a real meeting link, once at a time, and leaves it", async () => {
    const t = setting();
    for (const url of ["https://evil.example/x.meet.google.com/abc", "https://meet.google.com.evil.example/abc", "https://zoom.us/", "javascript:alert(1)//zoom.us/j/1"]) {
      const refused = await api("POST", "/meetings", t.owner, { agent_id: t.bot, url });
      assert.equal(refused.code, "INVALID_MEETING_URL", url);
    }
    assert.equal((await api("POST", "/meetings", t.owner, { agent_id: t.bot, url: "https://us02web.zoom.us/j/123", max_minutes: 4 })).code, "VALIDATION_ERROR");
    const joined = await api("POST", "/meetings", t.owner, { agent_id: t.bot, url: "https://us02web.zoom.us/j/123", max_minutes: 30 });
    assert.deepEqual([joined.data.platform, joined.data.status, joined.data.lines], ["zoom", "joining", 0]);
    assert.equal((await api("POST", "/meetings", t.owner, { agent_id: t.bot, url: "https://meet.google.com/abc-defg-hij" })).code, "MEETING_ACTIVE");
    const active = await api("GET", `/meetings?org_id=${t.org}&active=true`, t.member);
    assert.deepEqual(active.data.map((m: { id: string }) => m.id), [joined.data.id]);
    assert.equal((await api("POST", `/meetings/${joined.data.id}/leave`, t.stranger)).status, 404);
    const left = await api("POST", `/meetings/${joined.data.id}/leave`, t.owner);
    assert.equal(left.data.status, "ended");
    assert.deepEqual((await api("GET", `/meetings?org_id=${t.org}&active=true`, t.owner)).data, []);
  });
});
