import { describe, expect, it } from "vitest";
import { fold, frameAction, scriptFrames } from "./fixtures.js";
import { bindTurn, chatThreadReducer, emptyThread, INPUT_FALLBACK_EXPIRY_MS, isThreadStreaming } from "./reducer.js";
import type { ChatFrame, ChatMessage, ChatThread, ChatThreadAction } from "./types.js";

const send = (text: string, at = 100): ChatThreadAction => ({ type: "send", text, at });
const stop = (discard = false, at = 500): ChatThreadAction => ({ type: "stop", at, discard });

function byId(thread: ChatThread, id: string): ChatMessage | undefined {
  return thread.messages.find((m) => m.id === id);
}

function summary(thread: ChatThread) {
  return thread.messages.map((m) => `${m.id}:${m.text}${m.pending ? "…" : ""}${m.stopped ? "!" : ""}`);
}

describe("scripted turns fold into one reply", () => {
  const cases: { script: Parameters<typeof scriptFrames>[0]; check: (reply: ChatMessage, thread: ChatThread) => void }[] = [
    { script: "plain", check: (r) => expect(r.text).toBe("Hello, I am on it. Here is the answer.") },
    {
      script: "steps",
      check: (r) => {
        expect(r.steps).toEqual(["Reading your note", "Checking the facts"]);
        expect(r.text).toBe("All facts check out.");
      },
    },
    {
      script: "tools",
      check: (r) =>
        expect(r.tools).toEqual([
          { callId: "call-search", tool: "web_search", name: "Search the web", label: "Reading 3 results", server: "Web", status: "done" },
        ]),
    },
    {
      script: "talk",
      check: (r) => {
        expect(r.tools?.[0]).toMatchObject({ name: "Asked Mira", status: "done" });
        expect(r.talks).toEqual([
          { callId: "call-ask", from: "self", to: "Mira", task: "Check the numbers", steps: ["Opening the sheet"], status: "done", reply: "The numbers add up." },
        ]);
      },
    },
    { script: "card", check: (r) => expect(r.cards).toMatchObject([{ kind: "page", page: { title: "Weekly notes" }, call_id: "call-page" }]) },
    { script: "attachment", check: (r) => expect(r.attachments).toMatchObject([{ name: "report.csv", mime: "text/csv" }]) },
    {
      script: "speech",
      check: (r) => {
        expect(r.text).toBe("Good morning.");
        expect(r.speech).toBe('<voice lang="en-GB">Good  morning .</voice>');
      },
    },
  ];
  it.each(cases)("$script", ({ script, check }) => {
    const thread = fold([send("hi"), ...scriptFrames(script, "T1")]);
    const reply = byId(thread, "pending-0")!;
    expect(reply.pending).toBe(false);
    expect(reply.sentAt).toBe(1_000);
    expect(thread.streaming).toBe(false);
    expect(thread.turns.size).toBe(0);
    check(reply, thread);
  });

  it("an error turn removes the empty placeholder and shows the message", () => {
    const thread = fold([send("hi"), ...scriptFrames("error", "T1")]);
    expect(summary(thread)).toEqual(["local-pending-0:hi"]);
    expect(thread.error).toBe("The bot could not answer.");
    expect(thread.streaming).toBe(false);
  });

  it("an error after some text ends the reply and keeps the text", () => {
    const thread = fold([send("hi"), { type: "delta", turn_id: "T1", text: "Half" }, { type: "error", turn_id: "T1", message: "Cut off" }]);
    expect(byId(thread, "pending-0")).toMatchObject({ text: "Half", pending: false, sentAt: 1_000 });
    expect(thread.error).toBe("Cut off");
  });
});

describe("turn binding", () => {
  it("binds turns to placeholders in the order they were sent", () => {
    const thread = fold([
      send("one"),
      send("two"),
      { type: "queued", turn_id: "T1" },
      { type: "queued", turn_id: "T2" },
      { type: "delta", turn_id: "T2", text: "second" },
      { type: "delta", turn_id: "T1", text: "first" },
    ]);
    expect(summary(thread)).toEqual(["local-pending-0:one", "pending-0:first…", "local-pending-1:two", "pending-1:second…"]);
    expect([...thread.turns]).toEqual([["T1", "pending-0"], ["T2", "pending-1"]]);
    expect(thread.waiting).toEqual([]);
  });

  it("a frame that arrives before its queued binds the placeholder; the late queued changes nothing", () => {
    const early = fold([send("one"), { type: "delta", turn_id: "T1", text: "Hi" }]);
    const late = chatThreadReducer(early, frameAction({ type: "queued", turn_id: "T1" }));
    expect(late.messages).toEqual(early.messages);
    expect(late.turns).toEqual(early.turns);
  });

  it("a stream for an unknown turn with nothing waiting makes stream-{turn}", () => {
    const thread = fold([{ type: "delta", turn_id: "X", text: "Surprise" }]);
    expect(summary(thread)).toEqual(["stream-X:Surprise…"]);
    expect(byId(thread, "stream-X")?.startedAt).toBe(1_000);
    expect(thread.streaming).toBe(true);
  });

  it("bindTurn keeps an existing binding and takes the oldest waiting id otherwise", () => {
    const thread = fold([send("a"), send("b")]);
    const first = bindTurn(thread, "T1");
    expect(first.id).toBe("pending-0");
    expect(bindTurn(first.thread, "T1")).toEqual({ thread: first.thread, id: "pending-0" });
    expect(bindTurn(first.thread, "T2").id).toBe("pending-1");
    expect(bindTurn(bindTurn(first.thread, "T2").thread, "T3").id).toBe("stream-T3");
  });

  it("duplicate frames do not duplicate content", () => {
    const frames = scriptFrames("tools", "T1");
    const once = fold([send("x"), ...frames]);
    const twice = fold([send("x"), ...frames.flatMap((f) => (f.type === "delta" ? [f] : [f, f]))]);
    expect(twice.messages).toEqual(once.messages);
  });
});

describe("mirrors of messages sent elsewhere", () => {
  const mirror: ChatFrame = { type: "user_message", turn_id: "M", text: "from phone", sent_at: "2026-01-02T03:04:05Z", from_user: { id: "u2", name: "Ana" } };

  it("shows the user message and an empty reply without using a waiting placeholder", () => {
    const thread = fold([send("mine"), mirror, { type: "delta", turn_id: "M", text: "ok" }]);
    expect(summary(thread)).toEqual(["local-pending-0:mine", "pending-0:…", "mirror-M:from phone", "stream-M:ok…"]);
    expect(byId(thread, "mirror-M")).toMatchObject({ sentAt: Date.parse("2026-01-02T03:04:05Z"), fromUser: { id: "u2", name: "Ana" } });
    expect(thread.waiting).toEqual(["pending-0"]);
  });

  it("ignores a repeated user_message, also after the turn has ended", () => {
    const thread = fold([mirror, mirror, { type: "done", turn_id: "M" }, mirror]);
    expect(thread.messages.map((m) => m.id)).toEqual(["mirror-M", "stream-M"]);
  });

  it("uses the time of the action when sent_at does not parse", () => {
    const thread = fold([{ ...mirror, sent_at: "soon" }]);
    expect(byId(thread, "mirror-M")?.sentAt).toBe(1_000);
  });
});

describe("stop and withdraw", () => {
  it("stopping a reply keeps its text, ends its tools and swallows later frames", () => {
    const running = fold([
      send("go"),
      { type: "tool_start", turn_id: "T1", call_id: "c", tool: "t", name: "T", label: "L" },
      { type: "delta", turn_id: "T1", text: "Partial" },
      { type: "permission_request", turn_id: "T1", call_id: "p", tool: "t", name: "T", choices: ["deny"] },
    ]);
    const stopped = chatThreadReducer(running, stop());
    const reply = byId(stopped, "pending-0")!;
    expect(reply).toMatchObject({ text: "Partial", stopped: true, pending: false, sentAt: 500 });
    expect(reply.tools?.[0]?.status).toBe("error");
    expect(reply.permission).toBeUndefined();
    expect(stopped.streaming).toBe(false);

    const after = fold([{ type: "delta", turn_id: "T1", text: " more" }, { type: "step", turn_id: "T1", text: "s" }], stopped);
    expect(byId(after, "pending-0")?.text).toBe("Partial");
    const done = chatThreadReducer(after, frameAction({ type: "done", turn_id: "T1" }, 900));
    expect(byId(done, "pending-0")).toMatchObject({ stopped: true, pending: false, sentAt: 500 });
  });

  it("withdrawing an unanswered message removes it with its reply and swallows its turn", () => {
    const thread = fold([send("keep"), { type: "queued", turn_id: "T0" }, { type: "delta", turn_id: "T0", text: "kept" }, send("oops"), stop(true)]);
    expect(summary(thread)).toEqual(["local-pending-0:keep", "pending-0:kept!"]);
    expect(thread.discarded).toEqual(["pending-1"]);
    expect(thread.streaming).toBe(false);

    const later = fold([{ type: "queued", turn_id: "T1" }, { type: "delta", turn_id: "T1", text: "ghost" }], thread);
    expect(later.messages).toEqual(thread.messages);
    expect(later.turns.get("T1")).toBe("pending-1");
    const done = chatThreadReducer(later, frameAction({ type: "done", turn_id: "T1" }));
    expect(done.discarded).toEqual([]);
    expect(done.messages).toEqual(thread.messages);
    expect(done.turns.has("T1")).toBe(false);
  });

  it("a withdrawn turn's error leaves the thread's error alone", () => {
    const thread = fold([send("oops"), stop(true), { type: "error", turn_id: "T1", message: "late failure" }]);
    expect(thread.error).toBeNull();
    expect(thread.messages).toEqual([]);
  });

  it("stopping with nothing running changes nothing", () => {
    const idle = fold([send("a"), ...scriptFrames("plain", "T1")]);
    expect(chatThreadReducer(idle, stop())).toBe(idle);
    expect(chatThreadReducer(emptyThread("b"), stop(true))).toEqual(emptyThread("b"));
  });
});

describe("frame rules", () => {
  it("after a step the speech text holds only what came after it", () => {
    const thread = fold([
      send("talk"),
      { type: "delta", turn_id: "T", text: '<voice lang="de">Hallo ', voice: true },
      { type: "step", turn_id: "T", text: "Looking" },
      { type: "delta", turn_id: "T", text: "Welt" },
    ]);
    const reply = byId(thread, "pending-0")!;
    expect(reply.text).toBe("Welt");
    expect(reply.speech).toBe('<voice lang="de">Hallo \nWelt');
    expect(reply.speechFrom).toBe('<voice lang="de">Hallo \n'.length);
  });

  it.each([
    { name: "a plain reply starting with < keeps its spacing", chunks: ["<", "b>x</b>  two ."], text: "<b>x</b>  two .", speech: false },
    { name: "a reply that spells <voice over several frames is speech", chunks: ["<", "vo", "ice>Hi  there"], text: "Hi there", speech: true },
    { name: "a short undecided prefix shows nothing yet", chunks: ["<v"], text: "", speech: true },
  ])("$name", ({ chunks, text, speech }) => {
    const thread = fold([send("x"), ...chunks.map((c) => ({ type: "delta", turn_id: "T", text: c }))]);
    const reply = byId(thread, "pending-0")!;
    expect(reply.text).toBe(text);
    expect(reply.speech !== undefined).toBe(speech);
  });

  it.each([
    { expires_at: "not a date", expected: 1_000 + INPUT_FALLBACK_EXPIRY_MS },
    { expires_at: undefined, expected: 1_000 + INPUT_FALLBACK_EXPIRY_MS },
    { expires_at: "2030-05-06T07:08:09Z", expected: Date.parse("2030-05-06T07:08:09Z") },
  ])("a question expiring at $expires_at", ({ expires_at, expected }) => {
    const thread = fold([send("x"), { type: "input_request", turn_id: "T", call_id: "f", title: "Q", fields: [{ name: "a" }], expires_at }]);
    expect(byId(thread, "pending-0")?.input).toMatchObject({ turnId: "T", callId: "f", expiresAt: expected, fields: [{ name: "a", label: "a" }] });
  });

  it("tool_progress renames only an ask_bot call, and only a running one", () => {
    const start = (call: string, tool: string): ChatFrame => ({ type: "tool_start", turn_id: "T", call_id: call, tool, name: "orig", label: "l" });
    const thread = fold([
      send("x"),
      start("a", "ask_bot"),
      start("b", "web"),
      { type: "tool_progress", turn_id: "T", call_id: "a", label: "Asking Jo" },
      { type: "tool_progress", turn_id: "T", call_id: "b", label: "Asking Jo" },
    ]);
    expect(byId(thread, "pending-0")?.tools?.map((t) => [t.name, t.label])).toEqual([["Asked Jo", "Asking Jo"], ["orig", "Asking Jo"]]);
  });

  it("tool_end without a start adds the call under the tool's name", () => {
    const thread = fold([send("x"), { type: "tool_end", turn_id: "T", call_id: "z", tool: "calc", status: "done" }]);
    expect(byId(thread, "pending-0")?.tools).toEqual([{ callId: "z", tool: "calc", name: "calc", label: "calc", status: "done" }]);
  });

  it("answered clears the matching permission and question; the local answer clears the permission", () => {
    const base = fold([send("x"), ...scriptFrames("permission", "T").slice(0, 3)]);
    expect(byId(base, "pending-0")?.permission?.choices).toEqual(["allow_once", "always", "deny"]);
    const answered = chatThreadReducer(base, frameAction({ type: "answered", turn_id: "T", call_id: "call-mail" }));
    const local = chatThreadReducer(base, { type: "answer", turnId: "T", callId: "call-mail", decision: "allow_once" });
    const other = chatThreadReducer(base, frameAction({ type: "answered", turn_id: "T", call_id: "other" }));
    expect(byId(answered, "pending-0")?.permission).toBeUndefined();
    expect(byId(local, "pending-0")?.permission).toBeUndefined();
    expect(other).toBe(base);
  });

  it("answered takes both asks off the message whose permission or question it names", () => {
    const withBoth = fold([
      send("x"),
      { type: "permission_request", turn_id: "T", call_id: "P", tool: "mail", name: "Mail", choices: ["deny"] },
      { type: "input_request", turn_id: "T", call_id: "Q", title: "Which city?", fields: [{ name: "city" }] },
    ]);
    expect(byId(withBoth, "pending-0")).toMatchObject({ permission: { callId: "P" }, input: { callId: "Q" } });
    for (const callId of ["P", "Q"]) {
      const after = byId(chatThreadReducer(withBoth, frameAction({ type: "answered", turn_id: "T", call_id: callId })), "pending-0");
      expect([after?.permission, after?.input]).toEqual([undefined, undefined]);
    }
    // The local answers clear only what was answered here.
    const local = byId(chatThreadReducer(withBoth, { type: "answer", turnId: "T", callId: "P", decision: "deny" }), "pending-0");
    expect([local?.permission, local?.input?.callId]).toEqual([undefined, "Q"]);
  });

  it("connection requests and cards replace earlier ones of the same app or call", () => {
    const thread = fold([
      send("x"),
      { type: "connection_needed", turn_id: "T", call_id: "1", server_id: "gh", server: "GitHub" },
      { type: "connection_needed", turn_id: "T", call_id: "2", server_id: "sl", server: "Slack" },
      { type: "connection_needed", turn_id: "T", call_id: "3", server_id: "gh", server: "GitHub", action: "read" },
      { type: "card", turn_id: "T", card: { kind: "memory", memory: { id: "m1", content: "a" } } },
      { type: "card", turn_id: "T", card: { kind: "memory", memory: { id: "m2", content: "b" } } },
    ]);
    const reply = byId(thread, "pending-0")!;
    expect(reply.connections?.map((c) => c.callId)).toEqual(["2", "3"]);
    expect(reply.cards).toEqual([{ kind: "memory", memory: { id: "m2", content: "b" }, call_id: "" }]);
  });

  it("group_turn names the bot and who handed over", () => {
    const thread = fold([send("x"), { type: "group_turn", turn_id: "T", bot: { id: "b2" }, handed_by: "b1" }]);
    expect(byId(thread, "pending-0")).toMatchObject({ agentId: "b2", handedBy: "b1", pending: true });
  });

  it("done records the service's message id", () => {
    const thread = fold([send("x"), { type: "done", turn_id: "T", message_id: "m-9" }]);
    expect(byId(thread, "pending-0")).toMatchObject({ messageId: "m-9", pending: false });
  });
});

describe("errors without a turn", () => {
  const busy = () =>
    fold([send("a"), { type: "queued", turn_id: "T1" }, { type: "delta", turn_id: "T1", text: "txt" }, send("b"), send("c")]);

  it("UNAUTHORIZED clears every waiting reply and ends the rest", () => {
    const thread = chatThreadReducer(busy(), frameAction({ type: "error", code: "UNAUTHORIZED", message: "You're signed out." }));
    expect(summary(thread)).toEqual(["local-pending-0:a", "pending-0:txt", "local-pending-1:b", "local-pending-2:c"]);
    expect(thread).toMatchObject({ waiting: [], streaming: false, error: "You're signed out." });
    expect(thread.turns.size).toBe(0);
  });

  it("another code removes only the newest waiting reply", () => {
    const thread = chatThreadReducer(busy(), frameAction({ type: "error", code: "RATE", message: "Slow down" }));
    expect(thread.messages.map((m) => m.id)).toEqual(["local-pending-0", "pending-0", "local-pending-1", "pending-1", "local-pending-2"]);
    expect(thread.waiting).toEqual(["pending-1"]);
    expect(thread.error).toBe("Slow down");
    expect(thread.streaming).toBe(true);
  });
});

describe("session", () => {
  it("replaces the messages with the history, without system items", () => {
    const thread = fold([
      send("local"),
      frameAction({ type: "queued", turn_id: "T" }),
      {
        type: "session",
        messages: [
          { id: "1", sender_type: "USER", content: "hello", created_at: "2026-03-01T10:00:00Z" },
          { id: "2", sender_type: "SYSTEM", content: "joined" },
          { id: "3", sender_type: "AGENT", content: "hi", created_at: "garbage", steps: [], asked_by: "b9", agent_id: "b1", attachments: [{ id: "f", name: "n", mime: "m", size: 1 }] },
        ],
      },
    ]);
    expect(thread.messages).toEqual([
      { id: "1", role: "user", text: "hello", sentAt: Date.parse("2026-03-01T10:00:00Z") },
      { id: "3", role: "assistant", text: "hi", askedBy: "b9", agentId: "b1", attachments: [{ id: "f", name: "n", mime: "m", size: 1 }] },
    ]);
    expect(thread).toMatchObject({ historyLoaded: true, streaming: false, waiting: [], sent: 1 });
  });
});

describe("robustness", () => {
  it.each<unknown>([
    { type: "nonsense", turn_id: "T" },
    { type: "delta" },
    { type: "tool_progress", turn_id: "T", call_id: "none" },
  ])("a frame it cannot use leaves the thread as it was: %j", (frame) => {
    const thread = fold([send("x"), { type: "queued", turn_id: "T" }]);
    const next = chatThreadReducer(thread, frameAction(frame as ChatFrame));
    expect(next.messages).toEqual(thread.messages);
    expect(isThreadStreaming(next)).toBe(true);
  });

  it("an unknown action is ignored", () => {
    const thread = emptyThread("x");
    expect(chatThreadReducer(thread, { type: "bogus" } as unknown as ChatThreadAction)).toBe(thread);
  });

  it("an empty send changes nothing", () => {
    const thread = emptyThread("x");
    expect(chatThreadReducer(thread, send("   "))).toBe(thread);
  });
});

describe("payment requests", () => {
  it.each([
    { sent: 12.5, amount: 12.5, rawAmount: undefined },
    { sent: "12.50", amount: 12.5, rawAmount: undefined },
    { sent: "twelve", amount: 0, rawAmount: "twelve" },
    { sent: "", amount: 0, rawAmount: "" },
    { sent: undefined, amount: 0, rawAmount: undefined },
  ])("an amount sent as $sent keeps what the card must show", ({ sent, amount, rawAmount }) => {
    const thread = fold([
      send("pay"),
      {
        type: "permission_request",
        turn_id: "T1",
        call_id: "p",
        tool: "pay",
        name: "Pay",
        choices: ["allow_once", "deny"],
        payment: { amount: sent, currency: "eur", merchant: "Paper Co", url: "https://shop.example/pay" },
      },
    ]);
    const payment = byId(thread, "pending-0")?.permission?.payment;
    expect(payment).toMatchObject({ amount, currency: "eur", merchant: "Paper Co", url: "https://shop.example/pay" });
    expect(payment?.rawAmount).toBe(rawAmount);
  });
});
