// Notifications come from what happens: a bot that needs the user (a permission, a question, a
// payment), a turn that got stuck, a long turn that is done, a routine that ran. They are kept
// per user, pushed to that user's windows only, and read marks are pushed back.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openChatSocket, type ChatSocketProbe, type Frame } from "../lib/chat-socket.ts";
import { callApi, standInForEachTest } from "../lib/stand-in.ts";

const service = standInForEachTest();

const api = (method: string, path: string, token: string, body?: unknown) => callApi(service.url, method, path, token, body);

function someone(email: string) {
  const store = service.store;
  const user = store.createUser({ email, first_name: "N", last_name: "", password: "x" });
  const org = store.createWorkspace(user, "W", "TEAM");
  const bot = store.createAgent(org.id, user, { name: "Mira" });
  return { user, org, bot, token: store.issueLogin(user).access_token };
}

/** Sends a message and gives the notification it leads to. */
async function notified(chat: ChatSocketProbe, agentId: string, message: string): Promise<Frame> {
  const from = chat.frames.length;
  chat.act({ action: "message", agent_id: agentId, message });
  return chat.next((frame) => frame.type === "notification", from);
}

describe("notifications from real events", () => {
  it("a bot that needs the user, a stuck turn and a long turn tell the user, and only them", async () => {
    const me = someone("me@x.io");
    const other = someone("other@x.io");
    const chat = await openChatSocket(service.url, me.token);
    const theirs = await openChatSocket(service.url, other.token);
    try {
      const about = { agent_id: me.bot.id, org_id: me.org.id };
      const cases: Array<[string, string, Record<string, unknown>]> = [
        ["Ask my permission", "approval", { title: "Mira needs your OK", body: "Send the report to the team" }],
        ["Please pay the invoice", "approval", { title: "Mira asks to pay Paper Co", body: "Pay Paper Co for the paper order" }],
        ["One question for you", "approval", { title: "Mira has a question", body: "A few details" }],
        ["This will fail", "failure", { title: "Mira got stuck", body: "The bot could not answer." }],
      ];
      for (const [message, kind, text] of cases) {
        const frame = await notified(chat, me.bot.id, message);
        const note = frame.notification;
        assert.deepEqual({ kind: note.kind, title: note.title, body: note.body, agent_id: note.agent_id, org_id: note.org_id }, { kind, ...text, ...about }, message);
        assert.equal(note.data.turn_id, chat.frames.find((f) => f.type === "queued" && f.turn_id === note.data.turn_id)?.turn_id, "it names its turn");
        assert.equal(note.read_at, null);
      }
      const list = await api("GET", "/notifications", me.token);
      assert.equal(list.data.unread, 4);
      assert.deepEqual(list.data.notifications.map((note: any) => note.title), ["Mira got stuck", "Mira has a question", "Mira asks to pay Paper Co", "Mira needs your OK"]);
      assert.equal(list.data.notifications[0].user_id, undefined);
      assert.equal(theirs.frames.filter((frame) => frame.type === "notification").length, 0, "nobody else hears of it");
      assert.deepEqual((await api("GET", "/notifications", other.token)).data, { notifications: [], unread: 0, has_more: false });

      // A short turn tells nothing; a long one says it is done, but a reply is not kept in the list.
      const from = chat.frames.length;
      chat.act({ action: "message", agent_id: me.bot.id, message: "Hello" });
      const queued = await chat.next((frame) => frame.type === "queued", from);
      await chat.next((frame) => frame.type === "done" && frame.turn_id === queued.turn_id, from);
      assert.equal(chat.frames.slice(from).filter((frame) => frame.type === "notification").length, 0);
      await fetch(`${service.url}/__test/token-lifetime`, { method: "POST", body: JSON.stringify({ long_turn_seconds: 1 }), headers: { "Content-Type": "application/json" } });
      const long = await notified(chat, me.bot.id, "Go slow");
      assert.deepEqual([long.notification.kind, long.notification.title, long.notification.body, long.unread], ["reply", "Mira is done", "One, two, three.", 4]);
      assert.equal((await api("GET", "/notifications", me.token)).data.notifications.length, 4);
    } finally {
      chat.ws.close();
      theirs.ws.close();
    }
  });

  it("marking read is kept and pushed to the user's windows; paging goes back in time", async () => {
    const me = someone("me@x.io");
    const ids = Array.from({ length: 5 }, (_, n) => service.store.notify(me.user.id, { kind: "digest", title: `Note ${n}`, body: "" })?.id as string);
    const chat = await openChatSocket(service.url, me.token);
    try {
      // A window is the user's once it has said who it is (the page follows its workspace).
      chat.act({ action: "subscribe", org_id: me.org.id });
      await chat.next((f) => f.type === "subscribed");
      const first = await api("GET", "/notifications?limit=3", me.token);
      assert.deepEqual([first.data.notifications.length, first.data.has_more, first.data.unread], [3, true, 5]);
      const last = first.data.notifications[2];
      const older = await api("GET", `/notifications?limit=3&before=${encodeURIComponent(last.created_at)}`, me.token);
      assert.ok(older.data.notifications.every((note: any) => note.created_at < last.created_at));

      const read = await api("POST", "/notifications/read", me.token, { ids: [ids[0]] });
      assert.deepEqual(read.data, { unread: 4 });
      const frame = await chat.next((f) => f.type === "notifications_read");
      assert.deepEqual([frame.ids, frame.unread, frame.all], [[ids[0]], 4, undefined]);
      assert.equal((await api("GET", "/notifications/unread", me.token)).data.unread, 4);

      assert.equal((await api("POST", "/notifications/read-all", me.token)).status, 200);
      const all = await chat.next((f) => f.type === "notifications_read" && f.all === true);
      assert.equal(all.unread, 0);
      const after = await api("GET", "/notifications", me.token);
      assert.ok(after.data.notifications.every((note: any) => typeof note.read_at === "string"));
    } finally {
      chat.ws.close();
    }
  });

  it("an invitation tells the person invited, when they have an account", async () => {
    const owner = someone("owner@x.io");
    const invited = someone("invited@x.io");
    const chat = await openChatSocket(service.url, invited.token);
    try {
      chat.act({ action: "subscribe", org_id: invited.org.id });
      await chat.next((frame) => frame.type === "subscribed");
      assert.equal((await api("POST", `/organizations/${owner.org.id}/members`, owner.token, { email: "invited@x.io", role: "MEMBER" })).status, 200);
      const told = (await chat.next((frame) => frame.type === "notification")).notification;
      assert.deepEqual([told.kind, told.title, told.data], ["invite", "N invited you to W", { screen: "invites", org_id: owner.org.id }]);
      // An address without an account is told nothing (there is nobody to tell yet).
      assert.equal((await api("POST", `/organizations/${owner.org.id}/members`, owner.token, { email: "new@x.io", role: "MEMBER" })).status, 200);
      assert.equal(service.store.notifications.size, 1);
    } finally {
      chat.ws.close();
    }
  });

  it("a kind the user switched off is neither kept nor told; a routine that ran tells its user", async () => {
    const me = someone("me@x.io");
    await api("PATCH", "/me/settings", me.token, { notifications: { approvals: false } });
    const chat = await openChatSocket(service.url, me.token);
    try {
      chat.act({ action: "message", agent_id: me.bot.id, message: "Ask my permission" });
      await chat.next((frame) => frame.type === "permission_request");
      const schedule = { frequency: "daily", time: "08:00" };
      const routine = await api("POST", "/routines", me.token, { org_id: me.org.id, agent_id: me.bot.id, name: "Briefing", instructions: "Sum up", schedule, timezone: "UTC", notify_when_done: true });
      assert.equal((await api("POST", `/routines/${routine.data.id}/run`, me.token)).data.trigger, "manual");
      const told = await chat.next((frame) => frame.type === "notification");
      assert.deepEqual([told.notification.kind, told.notification.title, told.notification.data.screen, told.notification.data.routine_id], ["routine", "Briefing is done", "routine", routine.data.id]);
      const kept = (await api("GET", "/notifications", me.token)).data.notifications;
      assert.deepEqual(kept.map((note: any) => note.kind), ["routine"]);
    } finally {
      chat.ws.close();
    }
  });
});
