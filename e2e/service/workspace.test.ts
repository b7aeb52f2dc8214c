// The workspace's content beside its bots, over plain HTTP and the chat socket's change events:
// group chats, departments, pins, routines, the shared memory and the open approvals, with the
// rights of each role.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openChatSocket } from "../lib/chat-socket.ts";
import { callApi, standInForEachTest } from "../lib/stand-in.ts";

const service = standInForEachTest();

const api = (method: string, path: string, token: string, body?: unknown) => callApi(service.url, method, path, token, body);

/** An owner with three bots, and a member of the same workspace. */
function team() {
  const store = service.store;
  const owner = store.createUser({ email: "o@x.io", first_name: "Olive", last_name: "Owner", password: "x" });
  const member = store.createUser({ email: "m@x.io", first_name: "Max", last_name: "", password: "x" });
  const org = store.createWorkspace(owner, "Team", "TEAM");
  store.addMember(org.id, { user_id: member.id, email: member.email, role: "MEMBER", status: "ACTIVE" });
  const bots = ["Ann", "Abe", "Amy"].map((name) => store.createAgent(org.id, owner, { name, title: `${name}'s job` }).id);
  return { org: org.id, bots, owner: store.issueLogin(owner).access_token, member: store.issueLogin(member).access_token, memberId: member.id };
}

describe("the workspace's content", () => {
  it("group chats: made, changed and emptied by their managers, told to the workspace", async () => {
    const t = team();
    const chat = await openChatSocket(service.url, t.member);
    try {
      chat.act({ action: "subscribe", org_id: t.org });
      await chat.next((frame) => frame.type === "subscribed");
      const made = await api("POST", "/groups", t.owner, { org_id: t.org, name: "Launch", bot_ids: [t.bots[0], t.bots[1]], user_ids: [t.memberId], reply_mode: "LEAD", lead_bot_id: t.bots[1] });
      assert.equal(made.status, 200);
      assert.deepEqual(made.data.bots.map((bot: any) => [bot.name, bot.title]), [["Ann", "Ann's job"], ["Abe", "Abe's job"]]);
      assert.deepEqual(made.data.people.map((person: any) => [person.name, person.role]), [["Olive Owner", "OWNER"], ["Max", "MEMBER"]]);
      await chat.next((frame) => frame.type === "groups_changed" && frame.org_id === t.org);

      const seen = await api("GET", `/groups?org_id=${t.org}`, t.member);
      assert.deepEqual(seen.data.map((group: any) => [group.name, group.can_manage]), [["Launch", false]]);
      assert.equal((await api("PATCH", `/groups/${made.data.id}`, t.member, { name: "Mine" })).code, "FORBIDDEN");

      const grown = await api("POST", `/groups/${made.data.id}/members`, t.owner, { bot_ids: [t.bots[2]] });
      assert.equal(grown.data.bots.length, 3);
      // Removing the lead leaves the group answering by itself.
      const led = await api("DELETE", `/groups/${made.data.id}/bots/${t.bots[1]}`, t.owner);
      assert.deepEqual([led.data.reply_mode, led.data.lead_bot_id, led.data.bots.length], ["AUTO", null, 2]);
      assert.equal((await api("DELETE", `/groups/${made.data.id}/people/${t.memberId}`, t.owner)).data.people.length, 1);
      assert.equal((await api("DELETE", `/groups/${made.data.id}`, t.owner)).status, 200);
      assert.deepEqual((await api("GET", `/groups?org_id=${t.org}`, t.owner)).data, []);
    } finally {
      chat.ws.close();
    }
  });

  it("departments: listed for everyone, kept by managers, each bot in one, told to the workspace", async () => {
    const t = team();
    const chat = await openChatSocket(service.url, t.member);
    try {
      chat.act({ action: "subscribe", org_id: t.org });
      await chat.next((frame) => frame.type === "subscribed");
      const sales = (await api("POST", "/departments", t.owner, { org_id: t.org, name: "Sales" })).data;
      await chat.next((frame) => frame.type === "departments_changed" && frame.org_id === t.org);
      const ops = (await api("POST", "/departments", t.owner, { org_id: t.org, name: "Ops" })).data;
      assert.equal((await api("POST", "/departments", t.member, { org_id: t.org, name: "Mine" })).code, "FORBIDDEN");
      assert.equal((await api("PATCH", `/departments/${sales.id}`, t.member, { name: "Mine" })).code, "FORBIDDEN");
      assert.equal((await api("PUT", `/departments/${sales.id}/bots/${t.bots[0]}`, t.member, {})).code, "FORBIDDEN");
      assert.equal((await api("POST", "/departments", t.owner, { org_id: t.org, name: "x".repeat(61) })).status, 400);
      await api("PUT", `/departments/${sales.id}/bots/${t.bots[0]}`, t.owner, {});
      const moved = await api("PUT", `/departments/${ops.id}/bots/${t.bots[0]}`, t.owner, {});
      assert.deepEqual(moved.data.bot_ids, [t.bots[0]]);
      const listed = await api("GET", `/departments?org_id=${t.org}`, t.member);
      assert.deepEqual(
        [listed.data.can_manage, listed.data.departments.map((d: any) => [d.name, d.position, d.bot_ids.length])],
        [false, [["Sales", 0, 0], ["Ops", 1, 1]]],
      );
      assert.equal((await api("GET", `/departments?org_id=${t.org}`, t.owner)).data.can_manage, true);

      // An admin manages departments as the owner does.
      const admin = service.store.createUser({ email: "ad@x.io", first_name: "Ada", last_name: "", password: "x" });
      service.store.addMember(t.org, { user_id: admin.id, email: admin.email, role: "ADMIN", status: "ACTIVE" });
      const adminToken = service.store.issueLogin(admin).access_token;
      assert.equal((await api("GET", `/departments?org_id=${t.org}`, adminToken)).data.can_manage, true);
      assert.equal((await api("PATCH", `/departments/${sales.id}`, adminToken, { name: "Revenue" })).data.name, "Revenue");
      assert.equal((await api("DELETE", `/departments/${sales.id}`, adminToken)).status, 200);
    } finally {
      chat.ws.close();
    }
  });

  it("pins: one ordered list the workspace shares, told to it, dropping what is gone", async () => {
    const t = team();
    const chat = await openChatSocket(service.url, t.owner);
    try {
      chat.act({ action: "subscribe", org_id: t.org });
      await chat.next((frame) => frame.type === "subscribed");
      for (const id of t.bots) await api("POST", "/pins", t.member, { org_id: t.org, kind: "bot", id });
      await chat.next((frame) => frame.type === "pins_changed" && frame.org_id === t.org);
      // Pinning twice keeps one pin.
      assert.equal((await api("POST", "/pins", t.member, { org_id: t.org, kind: "bot", id: t.bots[0] })).data.length, 3);
      const reversed = t.bots.map((id) => ({ kind: "bot", id })).reverse();
      assert.deepEqual((await api("PUT", "/pins", t.member, { org_id: t.org, items: reversed })).data, reversed);
      assert.deepEqual((await api("GET", `/pins?org_id=${t.org}`, t.owner)).data, reversed, "everyone sees the same pins");
      assert.equal((await api("PUT", "/pins", t.member, { org_id: t.org, items: reversed.slice(1) })).status, 400);
      await api("DELETE", `/agents/${t.bots[1]}`, t.owner);
      assert.deepEqual((await api("GET", `/pins?org_id=${t.org}`, t.member)).data.map((pin: any) => pin.id), [t.bots[2], t.bots[0]]);
      assert.equal((await api("DELETE", `/pins/bot/${t.bots[2]}?org_id=${t.org}`, t.member)).data.length, 1);

      const sales = (await api("POST", "/departments", t.owner, { org_id: t.org, name: "Sales" })).data;
      await api("POST", "/pins", t.owner, { org_id: t.org, kind: "department", id: sales.id });
      await api("DELETE", `/departments/${sales.id}`, t.owner);
      assert.deepEqual((await api("GET", `/pins?org_id=${t.org}`, t.owner)).data.map((pin: any) => pin.kind), ["bot"]);
    } finally {
      chat.ws.close();
    }
  });

  it("pins and groups of a workspace are closed to people outside it; anyone in a group may leave it", async () => {
    const t = team();
    const stranger = service.store.createUser({ email: "s@x.io", first_name: "Sam", last_name: "", password: "x" });
    const outside = service.store.issueLogin(stranger).access_token;
    await api("POST", "/pins", t.owner, { org_id: t.org, kind: "bot", id: t.bots[0] });
    for (const [method, path, body] of [
      ["GET", `/pins?org_id=${t.org}`, undefined],
      ["POST", "/pins", { org_id: t.org, kind: "bot", id: t.bots[1] }],
      ["PUT", "/pins", { org_id: t.org, items: [] }],
      ["DELETE", `/pins/bot/${t.bots[0]}?org_id=${t.org}`, undefined],
    ] as const) {
      const answer = await api(method, path, outside, body);
      assert.ok(answer.status === 403 || answer.status === 404, `${method} ${path} answered ${answer.status}`);
    }
    assert.equal((await api("GET", `/pins?org_id=${t.org}`, t.owner)).data.length, 1);

    const made = (await api("POST", "/groups", t.owner, { org_id: t.org, name: "Launch", bot_ids: [t.bots[0], t.bots[1]], user_ids: [t.memberId] })).data;
    assert.equal((await api("POST", "/groups", t.owner, { org_id: t.org, name: "Solo", bot_ids: [t.bots[0]] })).status, 400);
    assert.equal((await api("DELETE", `/groups/${made.id}/people/${t.memberId}`, outside)).status, 404);
    assert.equal((await api("DELETE", `/groups/${made.id}/people/${t.memberId}`, t.member)).status, 200, "the member leaves");
    assert.equal((await api("DELETE", `/groups/${made.id}/people/${t.memberId}`, t.member)).status, 404);
  });

  it("a bot's tools: the system ones always on, the optional ones switched by its editors", async () => {
    const t = team();
    const shown = (await api("GET", `/agents/${t.bots[0]}/tools`, t.member)).data;
    assert.ok(shown.system.length > 0 && shown.system.every((tool: any) => tool.enabled && tool.name && tool.description));
    assert.deepEqual(shown.optional.map((tool: any) => tool.enabled), shown.optional.map(() => false));
    const key = shown.optional[0].key;
    assert.equal((await api("PUT", `/agents/${t.bots[0]}/tools`, t.owner, { tool_keys: [shown.system[0].key] })).code, "TOOL_NOT_OPTIONAL");
    const saved = (await api("PUT", `/agents/${t.bots[0]}/tools`, t.owner, { tool_keys: [key, key] })).data;
    assert.deepEqual(saved.optional.filter((tool: any) => tool.enabled).map((tool: any) => tool.key), [key]);
    assert.equal((await api("GET", `/agents/${t.bots[1]}/tools`, t.owner)).data.optional.some((tool: any) => tool.enabled), false, "each bot has its own");
  });

  it("routines keep only their frequency's fields; a viewer of the bot cannot change them", async () => {
    const t = team();
    const made = await api("POST", "/routines", t.owner, {
      org_id: t.org,
      agent_id: t.bots[0],
      name: "Check-in",
      instructions: "Ask how it goes",
      schedule: { frequency: "weekly", time: "09:30", weekdays: [5, 1, 1], day_of_month: 3 },
      timezone: "Europe/Oslo",
      notify_when_done: false,
    });
    assert.deepEqual(made.data.schedule, { frequency: "weekly", time: "09:30", weekdays: [1, 5] });
    assert.deepEqual([made.data.enabled, made.data.last_run], [true, null]);
    assert.equal((await api("PATCH", `/routines/${made.data.id}`, t.member, { enabled: false })).code, "FORBIDDEN");
    const paused = await api("PATCH", `/routines/${made.data.id}`, t.owner, { enabled: false, schedule: { frequency: "hourly", time: "08:00", every_hours: 2, until: "18:00" } });
    assert.deepEqual([paused.data.enabled, paused.data.schedule], [false, { frequency: "hourly", time: "08:00", every_hours: 2, until: "18:00" }]);
    const run = (await api("POST", `/routines/${made.data.id}/run`, t.owner)).data;
    assert.deepEqual((await api("GET", `/routines/${made.data.id}/runs`, t.member)).data.map((entry: any) => entry.id), [run.id]);
    assert.equal((await api("GET", `/routines?org_id=${t.org}`, t.member)).data[0].last_run.id, run.id);
    assert.equal((await api("DELETE", `/routines/${made.data.id}`, t.owner)).status, 200);
  });

  it("the shared memory is the workspace's, searched with the bots' memories, kept by its managers", async () => {
    const t = team();
    await api("POST", "/memory", t.owner, { org_id: t.org, content: "We ship on Fridays" });
    await api("POST", `/agents/${t.bots[0]}/memory`, t.owner, { content: "Ann likes Fridays" });
    await api("POST", `/agents/${t.bots[1]}/memory`, t.owner, { content: "Abe likes tea" });
    assert.equal((await api("POST", "/memory", t.member, { org_id: t.org, content: "x" })).code, "FORBIDDEN");
    const found = (await api("GET", `/memory?org_id=${t.org}&q=friday`, t.member)).data;
    assert.deepEqual(found.shared.map((item: any) => item.content), ["We ship on Fridays"]);
    assert.deepEqual(found.bots.map((bot: any) => [bot.name, bot.memories.length]), [["Ann", 1], ["Abe", 0], ["Amy", 0]]);
    const shared = found.shared[0];
    assert.equal((await api("PATCH", `/memory/${shared.id}`, t.member, { content: "x" })).code, "FORBIDDEN");
    assert.equal((await api("PATCH", `/memory/${shared.id}`, t.owner, { content: "We ship on Thursdays" })).data.content, "We ship on Thursdays");
    await api("DELETE", `/memory/shared?org_id=${t.org}`, t.owner);
    assert.deepEqual((await api("GET", `/memory?org_id=${t.org}`, t.owner)).data.shared, []);
  });

  it("the open approvals are the requests the user's turns wait on", async () => {
    const t = team();
    const chat = await openChatSocket(service.url, t.owner);
    try {
      chat.act({ action: "message", agent_id: t.bots[0], message: "Please pay the invoice" });
      const request = await chat.next((frame) => frame.type === "permission_request");
      const open = (await api("GET", "/chat/approvals", t.owner)).data;
      assert.deepEqual(
        open.map((item: any) => [item.kind, item.turn_id, item.call_id, item.agent_id, item.name, item.summary, item.choices, item.payment.merchant]),
        [["permission", request.turn_id, "call-pay", t.bots[0], "Pay an invoice", "Pay Paper Co for the paper order", ["allow_once", "deny"], "Paper Co"]],
      );
      assert.deepEqual((await api("GET", "/chat/approvals", t.member)).data, [], "another user's requests are theirs");
      chat.act({ action: "permission", turn_id: request.turn_id, call_id: request.call_id, decision: "deny" });
      await chat.next((frame) => frame.type === "done" && frame.turn_id === request.turn_id);
      assert.deepEqual((await api("GET", "/chat/approvals", t.owner)).data, []);
    } finally {
      chat.ws.close();
    }
  });

  it("a question the user's turn waits on is listed with its form", async () => {
    const t = team();
    const chat = await openChatSocket(service.url, t.owner);
    try {
      chat.act({ action: "message", agent_id: t.bots[1], message: "I have a question" });
      const request = await chat.next((frame) => frame.type === "input_request");
      const [open, ...rest] = (await api("GET", "/chat/approvals", t.owner)).data;
      assert.deepEqual(rest, []);
      assert.deepEqual(
        [open.kind, open.turn_id, open.call_id, open.agent_id, open.name, open.input.title, open.input.fields.length, open.input.expires_at],
        ["input", request.turn_id, "call-form", t.bots[1], "A few details", "A few details", 3, "2099-01-01T00:00:00Z"],
      );
      chat.act({ action: "input", turn_id: request.turn_id, call_id: request.call_id, answers: { city: "Oslo" } });
      await chat.next((frame) => frame.type === "done" && frame.turn_id === request.turn_id);
      assert.deepEqual((await api("GET", "/chat/approvals", t.owner)).data, [], "an answered question is no longer open");
    } finally {
      chat.ws.close();
    }
  });
});
