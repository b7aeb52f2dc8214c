import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.js";
import { actions, socketFactory } from "./fakeSocket.js";
import { scriptFrames } from "./fixtures.js";
import { ChatHub, getChatHub, RESUBSCRIBE_INTERVAL, resetChatHubs } from "./hub.js";

const flush = () => vi.advanceTimersByTimeAsync(0);

function setup() {
  const factory = socketFactory();
  let now = 10_000;
  const hub = new ChatHub({ url: "ws://x", getToken: async () => "tok", createSocket: factory.create, now: () => now });
  return { factory, hub, tick: (ms: number) => (now += ms) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ChatHub threads", () => {
  it("streams a scripted turn into the thread and tells its listeners", async () => {
    const { factory, hub } = setup();
    const listener = vi.fn();
    hub.subscribe("bot-1", listener);
    hub.show("bot-1");
    factory.latest.open();
    expect(hub.send("bot-1", "hi")).toBe(true);
    await flush();
    for (const frame of scriptFrames("plain", "T1", { agent_id: "bot-1" })) factory.latest.receive(frame);
    const thread = hub.thread("bot-1");
    expect(thread.messages.map((m) => [m.id, m.text])).toEqual([
      ["local-pending-0", "hi"],
      ["pending-0", "Hello, I am on it. Here is the answer."],
    ]);
    expect(thread.streaming).toBe(false);
    expect(actions(factory.latest)).toMatchObject([{ action: "open", agent_id: "bot-1" }, { action: "message", agent_id: "bot-1", message: "hi" }]);
    expect(listener.mock.calls.length).toBeGreaterThan(5);
    expect(hub.send("bot-1", "   ")).toBe(false);
  });

  it("a frame without a target lands in the thread the user last acted on", async () => {
    const { factory, hub } = setup();
    hub.show("bot-a");
    hub.send("routine:r1", "run it");
    factory.latest.receive({ type: "delta", turn_id: "T", text: "into r1" });
    expect(hub.thread("routine:r1").messages[1]?.text).toBe("into r1");
    expect(hub.thread("bot-a").messages).toEqual([]);
    factory.latest.receive({ type: "delta", turn_id: "G", group_id: "g", text: "group" });
    expect(hub.thread("group:g").messages[0]?.text).toBe("group");
  });

  it("does not reload a streaming thread on show", async () => {
    const { factory, hub } = setup();
    hub.send("bot", "hi");
    hub.show("bot");
    factory.latest.open();
    await flush();
    expect(actions(factory.latest).map((a) => a.action)).toEqual(["message"]);
  });

  it("the socket's own error event never removes a placeholder", () => {
    const { factory, hub } = setup();
    hub.send("bot", "hi");
    factory.latest.onerror?.({});
    expect(hub.thread("bot").messages.map((m) => m.id)).toEqual(["local-pending-0", "pending-0"]);
    expect(hub.thread("bot").error).toBeNull();
  });

  it("an answered frame clears the card and tells the answered listeners", async () => {
    const { factory, hub } = setup();
    const answered = vi.fn();
    hub.answered(answered);
    hub.send("bot", "permission please");
    for (const frame of scriptFrames("permission", "T").slice(0, 3)) factory.latest.receive({ ...frame, agent_id: "bot" });
    expect(hub.thread("bot").messages[1]?.permission).toBeDefined();
    factory.latest.receive({ type: "answered", turn_id: "T", call_id: "call-mail", agent_id: "bot" });
    expect(hub.thread("bot").messages[1]?.permission).toBeUndefined();
    expect(answered).toHaveBeenCalledWith("T", "call-mail");
  });

  it("answer outcomes carry only the service's answered frames and the errors of a turn", async () => {
    const { factory, hub } = setup();
    const outcomes = vi.fn();
    hub.answerOutcomes(outcomes);
    hub.answer("bot", "T", "C", "deny");
    factory.latest.open();
    await flush();
    expect(outcomes).not.toHaveBeenCalled();
    factory.latest.receive({ type: "answered", turn_id: "T", call_id: "C", agent_id: "bot" });
    factory.latest.receive({ type: "error", turn_id: "T", code: "PERMISSION_EXPIRED", message: "expired", agent_id: "bot" });
    factory.latest.receive({ type: "error", code: "INVALID_REQUEST", message: "no turn" });
    expect(outcomes.mock.calls.map(([frame]) => frame.type)).toEqual(["answered", "error"]);
  });

  it("answering sends the decision and the form reply with the thread's target", async () => {
    const { factory, hub } = setup();
    const answered = vi.fn();
    hub.answered(answered);
    hub.answer("group:g", "T", "C", "deny");
    factory.latest.open();
    hub.answerInput("bot", "T", "F", { answers: { city: "Oslo" }, secrets: { key: "k" } });
    await flush();
    expect(actions(factory.latest)).toEqual([
      { action: "permission", turn_id: "T", call_id: "C", decision: "deny", group_id: "g" },
      { action: "input", turn_id: "T", call_id: "F", answers: { city: "Oslo" }, secrets: { key: "k" }, agent_id: "bot" },
    ]);
    expect(answered.mock.calls).toEqual([["T", "C"], ["T", "F"]]);
  });
});

describe("ChatHub sending while the service is away", () => {
  function offlineSetup() {
    const factory = socketFactory();
    const service = { up: false, tokens: 0 };
    const getToken = () => (service.up ? Promise.resolve(`fresh-${++service.tokens}`) : Promise.reject(ApiError.network()));
    const hub = new ChatHub({ url: "ws://x", getToken, createSocket: factory.create, now: () => 10_000 });
    return { factory, hub, service };
  }
  const ids = (hub: ChatHub) => hub.thread("bot").messages.map((m) => [m.id, m.delivery ?? "sent"]);

  it("a refresh that fails on the network never signs out: the message waits, then goes out with a fresh token", async () => {
    const { factory, hub, service } = offlineSetup();
    hub.show("bot");
    factory.latest.open();
    hub.send("bot", "are you there?");
    await flush();
    expect(factory.latest.sent).toEqual([]);
    expect(hub.thread("bot").error).toBeNull();
    expect(ids(hub)).toEqual([["local-pending-0", "queued"], ["pending-0", "sent"]]);

    service.up = true;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(actions(factory.latest)).toMatchObject([{ action: "open" }, { action: "message", message: "are you there?" }]);
    expect(factory.latest.sent.map((a) => a.token)).toEqual(["fresh-1", "fresh-2"]);
    // The history that answers the open was read before the message arrived: the message and
    // its reply stay, and the turn fills the reply.
    factory.latest.receive({ type: "session", agent_id: "bot", messages: [{ id: "h1", sender_type: "USER", content: "earlier" }] });
    expect(ids(hub)).toEqual([["h1", "sent"], ["local-pending-0", "sent"], ["pending-0", "sent"]]);
    factory.latest.receive({ type: "queued", turn_id: "T", agent_id: "bot" });
    factory.latest.receive({ type: "delta", turn_id: "T", agent_id: "bot", text: "Yes." });
    expect(hub.thread("bot").messages.at(-1)).toMatchObject({ id: "pending-0", text: "Yes." });
  });

  it("a message that cannot go out shows as not sent, survives the history, and can be sent again", async () => {
    const factory = socketFactory();
    let signedIn = false;
    const hub = new ChatHub({
      url: "ws://x",
      getToken: () => (signedIn ? Promise.resolve("tok") : Promise.reject(ApiError.signedOut())),
      createSocket: factory.create,
    });
    hub.show("bot");
    factory.latest.open();
    await flush();
    hub.send("bot", "hello", { files: [{ id: "f1", name: "a.txt", mime: "text/plain", size: 1 }] });
    await flush();
    expect(ids(hub)).toEqual([["local-pending-0", "failed"]]);
    expect(hub.thread("bot").streaming).toBe(false);
    factory.latest.receive({ type: "session", agent_id: "bot", messages: [] });
    expect(ids(hub)).toEqual([["local-pending-0", "failed"]]);

    signedIn = true;
    expect(hub.resend("bot", "local-pending-0")).toBe(true);
    expect(hub.resend("bot", "local-pending-0")).toBe(false);
    await flush();
    expect(ids(hub)).toEqual([["local-pending-1", "sent"], ["pending-1", "sent"]]);
    expect(actions(factory.latest).filter((a) => a.action === "message")).toMatchObject([{ message: "hello", file_ids: ["f1"] }]);
  });

  it("a message the service refuses before any turn shows as not sent", async () => {
    const { factory, hub } = setup();
    hub.show("bot");
    factory.latest.open();
    hub.send("bot", "first");
    await flush();
    factory.latest.receive({ type: "queued", turn_id: "T", agent_id: "bot" });
    hub.send("bot", "second");
    await flush();
    factory.latest.receive({ type: "error", code: "NOT_FOUND", message: "That bot was not found.", agent_id: "bot" });
    expect(ids(hub)).toEqual([
      ["local-pending-0", "sent"],
      ["pending-0", "sent"],
      ["local-pending-1", "failed"],
    ]);
  });
});

describe("ChatHub stops", () => {
  it("stopping with nothing running returns false and sends nothing; a turn is stopped once", async () => {
    const { factory, hub } = setup();
    expect(hub.stop("bot")).toBe(false);
    hub.send("bot", "go");
    factory.latest.open();
    factory.latest.receive({ type: "queued", turn_id: "T", agent_id: "bot" });
    factory.latest.receive({ type: "delta", turn_id: "T", agent_id: "bot", text: "partial" });
    expect(hub.stop("bot")).toBe(true);
    expect(hub.stop("bot")).toBe(false);
    factory.latest.receive({ type: "delta", turn_id: "T", agent_id: "bot", text: " more" });
    await flush();
    expect(actions(factory.latest).filter((a) => a.action === "stop")).toEqual([{ action: "stop", turn_id: "T", agent_id: "bot" }]);
    expect(hub.thread("bot").messages[1]).toMatchObject({ text: "partial", stopped: true });
  });

  it("withdrawing before queued sends one stop with discard once the turn is known", async () => {
    const { factory, hub } = setup();
    hub.send("bot", "oops");
    factory.latest.open();
    expect(hub.stop("bot", { discard: true })).toBe(true);
    expect(hub.thread("bot").messages).toEqual([]);
    await flush();
    expect(actions(factory.latest).map((a) => a.action)).toEqual(["message"]);
    factory.latest.receive({ type: "queued", turn_id: "T", agent_id: "bot" });
    factory.latest.receive({ type: "delta", turn_id: "T", agent_id: "bot", text: "ghost" });
    await flush();
    expect(actions(factory.latest).slice(1)).toEqual([{ action: "stop", turn_id: "T", agent_id: "bot", discard: true }]);
    expect(hub.thread("bot").messages).toEqual([]);
  });
});

describe("ChatHub following workspaces", () => {
  it("one subscribe for two followers, again every 300 s, and none once both left", async () => {
    const { factory, hub } = setup();
    const leaveA = hub.follow("org", {});
    const leaveB = hub.follow("org", {});
    factory.latest.open();
    await flush();
    const subscribes = () => actions(factory.latest).filter((a) => a.action === "subscribe").length;
    expect(subscribes()).toBe(1);
    await vi.advanceTimersByTimeAsync(RESUBSCRIBE_INTERVAL - 1);
    expect(subscribes()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(subscribes()).toBe(2);
    leaveA();
    await vi.advanceTimersByTimeAsync(RESUBSCRIBE_INTERVAL);
    expect(subscribes()).toBe(3);
    leaveB();
    leaveB();
    await vi.advanceTimersByTimeAsync(RESUBSCRIBE_INTERVAL * 3);
    expect(subscribes()).toBe(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("workspace events reach only the followers of their workspace", () => {
    const { factory, hub } = setup();
    const mine = vi.fn();
    const theirs = vi.fn();
    const page = vi.fn();
    hub.follow("org-1", { onRoutinesChanged: mine, onPagesChanged: mine });
    hub.follow("org-2", { onRoutinesChanged: theirs });
    hub.pages(page);
    factory.latest.receive({ type: "routines_changed", org_id: "org-1", routine_id: "r" });
    factory.latest.receive({ type: "page_changed", org_id: "org-3", page_id: "p" });
    expect(mine).toHaveBeenCalledTimes(1);
    expect(theirs).not.toHaveBeenCalled();
    expect(page).toHaveBeenCalledTimes(1);
  });

  it("a refused subscription reaches the workspace's followers, never the chat open last", async () => {
    const { factory, hub } = setup();
    const onError = vi.fn();
    const other = vi.fn();
    hub.follow("org-1", { onError });
    hub.follow("org-2", { onError: other });
    hub.send("bot", "hi");
    factory.latest.receive({ type: "error", code: "FORBIDDEN", message: "You are not a member of that workspace.", org_id: "org-1" });
    expect(onError).toHaveBeenCalledWith(expect.objectContaining({ code: "FORBIDDEN", org_id: "org-1" }));
    expect(other).not.toHaveBeenCalled();
    const thread = hub.thread("bot");
    expect(thread.error).toBeNull();
    expect(thread.messages.map((m) => m.id)).toEqual(["local-pending-0", "pending-0"]);
  });

  it("a workspace nobody follows any more is not subscribed again after a reconnect", async () => {
    const { factory, hub } = setup();
    const leave = hub.follow("gone", {});
    hub.follow("kept", {});
    factory.latest.open();
    await flush();
    leave();
    factory.latest.drop();
    await vi.advanceTimersByTimeAsync(1_000);
    factory.latest.open();
    await flush();
    expect(actions(factory.latest)).toEqual([{ action: "subscribe", org_id: "kept" }]);
    await vi.advanceTimersByTimeAsync(RESUBSCRIBE_INTERVAL);
    expect(actions(factory.latest)).toEqual([{ action: "subscribe", org_id: "kept" }, { action: "subscribe", org_id: "kept" }]);
  });

  it("after a drop: reconnecting status, then re-open, re-subscribe, resync once", async () => {
    const { factory, hub } = setup();
    const onResync = vi.fn();
    const notes = vi.fn();
    hub.follow("org", { onResync });
    hub.notifications(notes);
    hub.show("bot");
    expect(hub.status()).toEqual({ connected: false, opened: false });
    factory.latest.open();
    await flush();
    expect(hub.status()).toEqual({ connected: true, opened: true });
    expect(onResync).not.toHaveBeenCalled();
    factory.latest.drop();
    expect(hub.status()).toEqual({ connected: false, opened: true });
    await vi.advanceTimersByTimeAsync(1_000);
    factory.latest.open();
    await flush();
    expect(actions(factory.latest)).toEqual([
      { action: "open", agent_id: "bot" },
      { action: "subscribe", org_id: "org" },
    ]);
    expect(onResync).toHaveBeenCalledTimes(1);
    expect(notes).toHaveBeenCalledWith({ type: "resync" });
    factory.latest.receive({ type: "notification", notification: { id: "n" }, unread: 1 });
    expect(notes).toHaveBeenCalledTimes(2);
  });
});

describe("the page's hubs", () => {
  it("one hub per URL; signing out closes its socket and forgets threads and followers", async () => {
    const factory = socketFactory();
    const hub = getChatHub({ url: "ws://reset-test", getToken: async () => "a", createSocket: factory.create });
    expect(getChatHub({ url: "ws://reset-test", getToken: async () => "b" })).toBe(hub);
    const onAgents = vi.fn();
    hub.follow("org", { onAgentsChanged: onAgents });
    hub.send("bot", "private");
    const old = factory.latest;
    old.open();
    await flush();
    expect(old.sent.map((a) => a.token)).toEqual(["b", "b"]);

    resetChatHubs();
    expect(old.readyState).toBe(3);
    expect(hub.thread("bot").messages).toEqual([]);
    old.receive({ type: "agents_changed", org_id: "org" });
    old.receive({ type: "delta", turn_id: "T", agent_id: "bot", text: "leak" });
    expect(onAgents).not.toHaveBeenCalled();
    expect(hub.thread("bot").messages).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);

    hub.show("bot");
    expect(factory.made.length).toBe(2);
    factory.latest.open();
    await flush();
    expect(actions(factory.latest)).toEqual([{ action: "open", agent_id: "bot" }]);
  });
});
