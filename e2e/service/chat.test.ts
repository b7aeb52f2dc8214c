// The page's real chat hub, socket and reducer against the running stand-in's chat socket.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { WebSocket } from "ws";
import { ChatHub, getChatHub, resetChatHubs } from "../../web/src/lib/chat/hub.ts";
import type { WebSocketLike } from "../../web/src/lib/chat/socket.ts";
import type { ChatMessage } from "../../web/src/lib/chat/types.ts";
import { chatControls, chatTestControl, type ChatSocketControls } from "./chat/index.ts";
import { startService, type RunningService } from "./main.ts";
import type { Agent, User, Workspace } from "./store.ts";

let service: RunningService;
let controls: ChatSocketControls;
let chatUrl: string;

before(async () => {
  service = await startService({ port: 0, testMode: true, seed: false });
  controls = chatControls(service.store)!;
  chatUrl = `${service.url.replace(/^http/, "ws")}/api/v1/chat/ws`;
});

after(async () => {
  resetChatHubs();
  await service.close();
});

beforeEach(() => {
  resetChatHubs();
  controls.reset();
});

interface Person {
  user: User;
  workspace: Workspace;
  agent: Agent;
  token: string;
}

let people = 0;
function person(): Person {
  const n = ++people;
  const store = service.store;
  const user = store.createUser({ email: `chat${n}@example.test`, first_name: "Chat", last_name: `${n}`, password: "x" });
  const workspace = store.createWorkspace(user, `Space ${n}`, "TEAM");
  const agent = store.createAgent(workspace.id, user, { name: `Bot ${n}` });
  return { user, workspace, agent, token: store.issueLogin(user).access_token };
}

const createSocket = (url: string) => new WebSocket(url) as unknown as WebSocketLike;

/** The page's hub for the stand-in, signed in as `who` (a fresh socket after every reset). */
function hubFor(who: Person | null): ChatHub {
  return getChatHub({
    url: chatUrl,
    getToken: who ? async () => who.token : () => Promise.reject(new Error("signed out")),
    createSocket,
  });
}

async function until<T>(what: string, check: () => T | undefined | false, timeoutMs = 5_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

function reply(hub: ChatHub, key: string): ChatMessage | undefined {
  return hub.thread(key).messages.findLast((m) => m.role === "assistant");
}

const finished = (hub: ChatHub, key: string) => () => {
  const thread = hub.thread(key);
  const last = reply(hub, key);
  return !thread.streaming && last && !last.pending ? last : undefined;
};

describe("chat against the stand-in", () => {
  it("streams a scripted turn end to end and keeps it in the history", async () => {
    const me = person();
    const hub = hubFor(me);
    const key = me.agent.id;
    hub.show(key);
    await until("the history", () => hub.thread(key).historyLoaded);
    assert.equal(hub.send(key, "hello there"), true);
    const done = await until("the reply", finished(hub, key));
    assert.equal(done.text, "Hello, I am on it. Here is the answer.");
    assert.match(done.messageId ?? "", /^msg-/);
    assert.equal(hub.thread(key).error, null);

    // A second window of the same user loads the same history.
    resetChatHubs();
    const again = hubFor(me);
    again.show(key);
    await until("the reloaded history", () => again.thread(key).messages.length === 2);
    assert.deepEqual(
      again.thread(key).messages.map((m) => [m.role, m.text]),
      [
        ["user", "hello there"],
        ["assistant", "Hello, I am on it. Here is the answer."],
      ],
    );
  });

  it("a permission request waits for the page's answer", async () => {
    const me = person();
    const hub = hubFor(me);
    const key = me.agent.id;
    const answered: string[] = [];
    hub.answered((_turn, call) => answered.push(call));
    hub.show(key);
    hub.send(key, "I need your permission to mail the team");
    const asking = await until("the permission card", () => reply(hub, key)?.permission);
    assert.equal(asking.callId, "call-mail");
    assert.deepEqual(asking.choices, ["allow_once", "always", "deny"]);

    // The stand-in holds the turn for the answer with no frame of it on its way, and the card was
    // its last frame before that: what the page shows now is all it gets until it answers.
    assert.deepEqual(controls.waiting(), [{ turn_id: asking.turnId, call_id: asking.callId }]);
    assert.equal(reply(hub, key)?.text, "I need to send an e-mail.", "the turn goes on only after the answer");
    assert.equal(hub.thread(key).streaming, true);

    hub.answer(key, asking.turnId, asking.callId, "allow_once");
    const done = await until("the reply", finished(hub, key));
    assert.equal(done.text, "I need to send an e-mail. Sent.");
    assert.deepEqual(done.tools?.map((t) => [t.callId, t.status]), [["call-mail", "done"]]);
    assert.equal(done.permission, undefined);
    // Once from the local answer, once from the service's `answered` frame.
    assert.deepEqual(answered, ["call-mail", "call-mail"]);
    const logged = controls.actions().find((entry) => entry.action.action === "permission");
    assert.deepEqual(logged?.action, { action: "permission", turn_id: asking.turnId, call_id: "call-mail", decision: "allow_once", agent_id: key });
  });

  it("a question form's secret answers never reach the action log", async () => {
    const me = person();
    const hub = hubFor(me);
    const key = me.agent.id;
    hub.show(key);
    hub.send(key, "one question for you");
    const form = await until("the form", () => reply(hub, key)?.input);
    hub.answerInput(key, form.turnId, form.callId, { answers: { city: "Oslo" }, secrets: { api_key: "s3cret" } });
    const done = await until("the reply", finished(hub, key));
    assert.equal(done.text, "Booked.");
    const logged = controls.actions().find((entry) => entry.action.action === "input");
    assert.deepEqual(logged?.action.secrets, { api_key: "***" });
    assert.equal(JSON.stringify(controls.actions()).includes(me.token), false);
  });

  it("a drop in the middle of a turn reconnects, re-opens the thread and completes the reply", async () => {
    const me = person();
    const hub = hubFor(me);
    const key = me.agent.id;
    hub.show(key);
    hub.follow(me.workspace.id, {});
    hub.send(key, "count slow please");
    await until("the first words", () => reply(hub, key)?.text === "One,");

    controls.dropAll();
    await until("the drop", () => !hub.status().connected);
    assert.equal(hub.status().opened, true);
    await until("the reconnect", () => hub.status().connected);

    const done = await until("the complete reply", () => finished(hub, key)()?.text === "One, two, three." && reply(hub, key), 8_000);
    assert.equal(done.text, "One, two, three.");
    assert.deepEqual(
      hub.thread(key).messages.map((m) => [m.role, m.text]),
      [
        ["user", "count slow please"],
        ["assistant", "One, two, three."],
      ],
    );
    const after = controls.actions().map((entry) => entry.action.action);
    const reopen = after.lastIndexOf("open");
    assert.ok(reopen > after.indexOf("message"), "the thread is opened again after the drop");
    assert.ok(after.lastIndexOf("subscribe") > reopen, "then the workspace is subscribed again");
  });

  it("signing out closes the socket and nothing of one user reaches the next", async () => {
    const first = person();
    const second = person();
    const hub = hubFor(first);
    let firstEvents = 0;
    hub.follow(first.workspace.id, { onAgentsChanged: () => void firstEvents++ });
    hub.show(first.agent.id);
    hub.send(first.agent.id, "hello");
    await until("the first user's reply", finished(hub, first.agent.id));
    service.store.createAgent(first.workspace.id, first.user, { name: "Another" });
    await until("the first user's workspace event", () => firstEvents === 1);

    // Sign-out, then the next user signs in on the same page.
    resetChatHubs();
    assert.deepEqual(hub.thread(first.agent.id).messages, []);
    const next = hubFor(second);
    assert.equal(next, hub);
    next.show(second.agent.id);
    await until("the second user's history", () => next.thread(second.agent.id).historyLoaded);

    // The first user's socket is gone from the stand-in, so nothing of theirs can reach the page
    // by it; a frame sent to the second user's socket after the leak arrives after anything the
    // leak (or the first workspace's event) brought there, so once it is in, those would show.
    await until("the first user's socket closed", () => controls.connectionsOf(first.user.id) === 0);
    let marked = false;
    next.follow(second.workspace.id, { onAgentsChanged: () => void (marked = true) });
    service.store.createAgent(first.workspace.id, first.user, { name: "Yet another" });
    controls.push({ type: "delta", turn_id: "leak", agent_id: first.agent.id, text: "secret" }, first.user.id);
    controls.push({ type: "agents_changed", org_id: second.workspace.id }, second.user.id);
    await until("the frame after the leak", () => marked);
    assert.equal(firstEvents, 1);
    assert.deepEqual(next.thread(first.agent.id).messages, []);

    // The second user cannot follow the first user's workspace or open their bot.
    next.follow(first.workspace.id, {});
    next.show(first.agent.id);
    await until("the refusal", () => next.thread(first.agent.id).error);
    assert.deepEqual(next.thread(first.agent.id).messages, []);
  });

  it("an action without a valid token is refused and shows as signed out", async () => {
    const me = person();
    const hub = getChatHub({ url: chatUrl, getToken: async () => "not-a-token", createSocket });
    hub.send(me.agent.id, "hi");
    const error = await until("the refusal", () => hub.thread(me.agent.id).error);
    assert.equal(error, "You're signed out.");
    assert.deepEqual(hub.thread(me.agent.id).messages.map((m) => m.id), ["local-pending-0"]);
  });

  it("another window of the same user sees the message as a mirror and the same stream", async () => {
    const me = person();
    const key = me.agent.id;
    const hub = hubFor(me);
    const other = new ChatHub({ url: chatUrl, getToken: async () => me.token, createSocket });
    try {
      hub.show(key);
      other.show(key);
      await until("both histories", () => hub.thread(key).historyLoaded && other.thread(key).historyLoaded);
      hub.send(key, "run a search for me");
      const mine = await until("the reply here", finished(hub, key));
      const theirs = await until("the reply there", finished(other, key));
      assert.equal(mine.text, "I found three results.");
      assert.deepEqual(
        other.thread(key).messages.map((m) => [m.id.replace(/turn-.*/, "T"), m.text]),
        [
          ["mirror-T", "run a search for me"],
          ["stream-T", "I found three results."],
        ],
      );
      assert.equal(theirs.tools?.[0]?.label, "Reading 3 results");
    } finally {
      other.resetLogin();
    }
  });

  it("test controls push frames, delay the next frame and refuse bad input", async () => {
    const me = person();
    const hub = hubFor(me);
    const seen: unknown[] = [];
    hub.notifications((event) => seen.push(event));
    hub.show(me.agent.id);
    await until("the history", () => hub.thread(me.agent.id).historyLoaded);
    const frame = { type: "notification", notification: { id: "n1", kind: "approval" }, unread: 1 };
    assert.deepEqual(chatTestControl(controls, "POST", "/__test/chat/push", { frame, user_id: me.user.id }), { data: { pushed: true } });
    await until("the pushed notification", () => seen.length === 1);
    assert.deepEqual(seen[0], frame);
    assert.ok("error" in (chatTestControl(controls, "POST", "/__test/chat/push", { frame: { no: "type" } }) ?? {}));
    assert.equal(chatTestControl(controls, "GET", "/__test/other"), undefined);

    chatTestControl(controls, "POST", "/__test/chat/delay", { ms: 300 });
    const started = Date.now();
    hub.send(me.agent.id, "hello");
    await until("the first words", () => reply(hub, me.agent.id)?.text);
    assert.ok(Date.now() - started >= 250, "the first frame after queued was held back");
  });
});
