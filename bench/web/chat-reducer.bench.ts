// Streaming cost of the chat thread reducer: fold 10,000 `delta` frames into a thread that
// already holds 500 messages, and the same into a thread of 50 messages. Prints the cost per
// frame of each and their ratio (500 / 50); the target is a ratio of at most 2, so a long
// history does not make streaming slow. A script, not a test: run it and read the numbers.
//
//   cd /work/main/e2e && node --import tsx ../bench/web/chat-reducer.bench.ts
import { chatThreadReducer, emptyThread } from "../../web/src/lib/chat/reducer.ts";
import type { ChatMessage, ChatThread } from "../../web/src/lib/chat/types.ts";

const FRAMES = 10_000;
const ROUNDS = 7;

function history(count: number): ChatThread {
  const messages: ChatMessage[] = [];
  for (let i = 0; i < count; i++) {
    messages.push({
      id: `h-${i}`,
      role: i % 2 === 0 ? "user" : "assistant",
      text: `Message ${i}: ${"some words of an earlier reply ".repeat(4)}`,
      sentAt: 1_700_000_000_000 + i * 1000,
      ...(i % 2 === 1 ? { steps: ["Reading", "Writing"] } : {}),
    });
  }
  const thread = { ...emptyThread("bot"), historyLoaded: true, messages };
  return chatThreadReducer(thread, { type: "send", text: "go on", at: 1 });
}

function stream(start: ChatThread): number {
  let thread = chatThreadReducer(start, { type: "frame", frame: { type: "queued", turn_id: "T" }, at: 2 });
  const began = process.hrtime.bigint();
  for (let i = 0; i < FRAMES; i++) {
    thread = chatThreadReducer(thread, { type: "frame", frame: { type: "delta", turn_id: "T", text: "word " }, at: 3 + i });
  }
  const elapsed = Number(process.hrtime.bigint() - began);
  if (thread.messages[thread.messages.length - 1]!.text.length !== FRAMES * 5) throw new Error("the stream was not folded");
  return elapsed / FRAMES;
}

/** The median of several rounds, after one warm-up round. */
function measure(start: ChatThread): number {
  stream(start);
  const rounds = Array.from({ length: ROUNDS }, () => stream(start)).sort((a, b) => a - b);
  return rounds[Math.floor(ROUNDS / 2)]!;
}

const small = measure(history(50));
const large = measure(history(500));
const ratio = large / small;
console.log(`delta frame, 50 messages:  ${small.toFixed(0)} ns per frame`);
console.log(`delta frame, 500 messages: ${large.toFixed(0)} ns per frame`);
console.log(`growth 500 / 50: ${ratio.toFixed(2)} x (target: at most 2 x) ${ratio <= 2 ? "ok" : "OVER TARGET"}`);
