import { describe, expect, it } from "vitest";
import { fold, scriptFrames } from "./fixtures.js";
import {
  isAnswering,
  shownMessages,
  botExpression,
  buildInputReply,
  elapsedLabel,
  isOwnMessage,
  isThinking,
  lastMessageOf,
  missingRequired,
  nextExpressionChange,
  thinkingLabel,
} from "./read.js";
import { emptyThread } from "./reducer.js";
import type { ChatMessage, ChatThread, InputField } from "./types.js";

const ENDED = 1_000_000;

function finished(extra: Partial<ChatThread> = {}): ChatThread {
  const messages: ChatMessage[] = [
    { id: "u", role: "user", text: "hi", sentAt: ENDED - 2_000 },
    { id: "a", role: "assistant", text: "hello", sentAt: ENDED },
  ];
  return { ...emptyThread("b"), historyLoaded: true, messages, ...extra };
}

describe("botExpression", () => {
  it.each([
    { age: 5_000, expected: "done", next: ENDED + 6_000 },
    { age: 5_999, expected: "done", next: ENDED + 6_000 },
    { age: 6_000, expected: "ready", next: ENDED + 180_000 },
    { age: 7_000, expected: "ready", next: ENDED + 180_000 },
    { age: 179_999, expected: "ready", next: ENDED + 180_000 },
    { age: 181_000, expected: "resting", next: null },
  ])("a reply that ended $age ms ago is $expected", ({ age, expected, next }) => {
    expect(botExpression(finished(), ENDED + age)).toBe(expected);
    expect(nextExpressionChange(finished(), ENDED + age)).toBe(next);
  });

  it.each([
    { age: 100_000, expected: "stuck" },
    { age: 1_000, expected: "stuck" },
    { age: 180_000, expected: "resting" },
  ])("with an error $age ms old it is $expected", ({ age, expected }) => {
    expect(botExpression(finished({ error: "boom" }), ENDED + age)).toBe(expected);
  });

  it("a user message last is ready, not done", () => {
    const thread = finished();
    const messages = [...thread.messages, { id: "u2", role: "user" as const, text: "more", sentAt: ENDED }];
    expect(botExpression({ ...thread, messages }, ENDED + 1_000)).toBe("ready");
  });

  it("follows a live turn: working, talking, needs-you, working while a tool runs", () => {
    const frames = scriptFrames("permission", "T");
    const at = (n: number) => botExpression(fold([{ type: "send", text: "x", at: 1 }, ...frames.slice(0, n)]), 2);
    expect(at(0)).toBe("working");
    expect(at(2)).toBe("talking");
    expect(at(3)).toBe("needs-you");
    const tool = fold([{ type: "send", text: "x", at: 1 }, ...frames.slice(0, 2), frames[3]!]);
    expect(botExpression(tool, 2)).toBe("working");
  });

  it("a waiting question needs the user, as a waiting permission does", () => {
    const asked = fold([
      { type: "send", text: "x", at: 1 },
      { type: "queued", turn_id: "T" },
      { type: "input_request", turn_id: "T", call_id: "f", title: "Which file?", fields: [{ name: "file" }] },
    ]);
    expect(botExpression(asked, 2)).toBe("needs-you");
  });

  it("knows nothing before the history arrives", () => {
    expect(botExpression(emptyThread("b"), 5)).toBeNull();
    expect(botExpression({ ...emptyThread("b"), historyLoaded: true }, 200_000)).toBe("resting");
    expect(botExpression({ ...emptyThread("b"), streaming: true }, 5)).toBe("working");
  });
});

describe("messages that have not gone out", () => {
  const queued = fold([{ type: "send", text: "hi", at: 1_000 }, { type: "delivery", id: "local-pending-0", status: "queued" }]);

  it("their replies are not drawn and keep nobody working", () => {
    expect(shownMessages(queued.messages).map((m) => m.id)).toEqual(["local-pending-0"]);
    expect(botExpression(queued, 2_000)).toBe("ready");
    expect([queued.streaming, isAnswering(queued)]).toEqual([true, false]);
  });

  it("once out, the reply is drawn and the bot works on it", () => {
    const sent = fold([{ type: "delivery", id: "local-pending-0", status: "sent" }], queued);
    expect(shownMessages(sent.messages).map((m) => m.id)).toEqual(["local-pending-0", "pending-0"]);
    expect(botExpression(sent, 2_000)).toBe("working");
    expect(isAnswering(sent)).toBe(true);
  });
});

describe("waiting labels", () => {
  it.each([
    [0, "Thinking", ""],
    [2_999, "Thinking", ""],
    [3_000, "Thinking", "3s"],
    [7_999, "Thinking", "7s"],
    [8_000, "Working it out", "8s"],
    [19_999, "Working it out", "19s"],
    [20_000, "Still on it", "20s"],
    [44_999, "Still on it", "44s"],
    [45_000, "Taking a little longer", "45s"],
    [59_999, "Taking a little longer", "59s"],
    [60_000, "Taking a little longer", "1m 00s"],
    [125_500, "Taking a little longer", "2m 05s"],
  ])("%i ms: %s, %s", (ms, thinking, elapsed) => {
    expect(thinkingLabel(ms)).toBe(thinking);
    expect(elapsedLabel(ms)).toBe(elapsed);
  });
});

describe("message readers", () => {
  it("isThinking only for an empty pending reply with nothing to show", () => {
    const base: ChatMessage = { id: "p", role: "assistant", text: "", pending: true };
    expect(isThinking(base)).toBe(true);
    expect(isThinking({ ...base, tools: [{ callId: "c", tool: "t", name: "n", label: "l", status: "running" }] })).toBe(false);
    expect(isThinking({ ...base, tools: [{ callId: "c", tool: "t", name: "n", label: "l", status: "done" }] })).toBe(true);
    expect(isThinking({ ...base, text: "x" })).toBe(false);
    expect(isThinking({ ...base, pending: false })).toBe(false);
  });

  it("isOwnMessage", () => {
    expect(isOwnMessage({ id: "1", role: "user", text: "" }, "me")).toBe(true);
    expect(isOwnMessage({ id: "1", role: "user", text: "", fromUser: { id: "me" } }, "me")).toBe(true);
    expect(isOwnMessage({ id: "1", role: "user", text: "", fromUser: { id: "you" } }, "me")).toBe(false);
    expect(isOwnMessage({ id: "1", role: "assistant", text: "" }, "me")).toBe(false);
  });

  it("lastMessageOf takes the newest message with text and a time, first line only", () => {
    const thread: ChatThread = {
      ...emptyThread("b"),
      messages: [
        { id: "1", role: "user", text: "  first line\nsecond  ", sentAt: 5 },
        { id: "2", role: "assistant", text: "no time" },
        { id: "3", role: "assistant", text: "   ", sentAt: 9 },
      ],
    };
    expect(lastMessageOf(thread)).toEqual({ at: 5, text: "first line", fromUser: true });
    expect(lastMessageOf(emptyThread("b"))).toBeNull();
  });
});

describe("question-form answers", () => {
  const fields: InputField[] = [
    { name: "city", type: "choice", label: "City", required: true, options: ["A", "B"], multiple: true },
    { name: "note", label: "Note", required: true },
    { name: "key", type: "secret", label: "Key" },
    { name: "extra", label: "Extra" },
  ];

  it("missingRequired names required fields with an empty list, blank text or no value", () => {
    expect(missingRequired(fields, { city: [], note: "  " })).toEqual(["city", "note"]);
    expect(missingRequired(fields, { city: ["A"], note: "x" })).toEqual([]);
  });

  it("buildInputReply keeps secrets apart and trims text", () => {
    expect(buildInputReply(fields, { city: ["A", "B"], note: "  hi  ", key: " s3cret ", extra: "   " })).toEqual({
      answers: { city: ["A", "B"], note: "hi" },
      secrets: { key: " s3cret " },
    });
  });
});
