// Helpers that read a thread or a message: what the chat list shows while a reply runs, the
// bot's expression that drives the mascot, badges and tray, and the answers of question forms.

import { collectAnswers } from "../labels/inputForm.js";
import { isThreadStreaming } from "./reducer.js";
import type { BotExpression, ChatMessage, ChatThread, InputField } from "./types.js";

export function runningTool(message: ChatMessage) {
  return message.tools?.find((tool) => tool.status === "running");
}

/** The reply is waiting with nothing to show yet: the chat shows its waiting line. */
export function isThinking(message: ChatMessage): boolean {
  return (
    message.role === "assistant" &&
    message.pending === true &&
    message.text === "" &&
    !message.permission &&
    !message.input &&
    (message.connections?.length ?? 0) === 0 &&
    (message.attachments?.length ?? 0) === 0 &&
    !runningTool(message)
  );
}

export function isStreamingText(message: ChatMessage): boolean {
  return message.role === "assistant" && message.pending === true && message.text !== "";
}

export function isOwnMessage(message: ChatMessage, userId: string | null | undefined): boolean {
  return message.role === "user" && (!message.fromUser || message.fromUser.id === userId);
}

/**
 * The messages a chat list draws: a reply placeholder is left out while its message has not
 * gone out, so nothing looks answered, or being answered, before the service has it.
 */
export function shownMessages(messages: readonly ChatMessage[]): readonly ChatMessage[] {
  const held = heldReplies(messages);
  return held.size === 0 ? messages : messages.filter((m) => m.role !== "assistant" || !held.has(m.id));
}

/** Ids of the reply placeholders whose messages have not gone out. */
function heldReplies(messages: readonly ChatMessage[]): Set<string> {
  const held = new Set<string>();
  for (const m of messages) if (m.role === "user" && m.delivery !== undefined && m.id.startsWith("local-")) held.add(m.id.slice(6));
  return held;
}

/** The thread as the service knows it so far: without replies to messages that have not gone out. */
function withoutHeldReplies(thread: ChatThread): ChatThread {
  const held = heldReplies(thread.messages);
  if (held.size === 0) return thread;
  const waiting = thread.waiting.filter((id) => !held.has(id));
  const messages = thread.messages.filter((m) => m.role !== "assistant" || !held.has(m.id));
  const view: ChatThread = { ...thread, waiting, messages };
  return { ...view, streaming: isThreadStreaming(view) };
}

export interface LastMessage {
  at: number;
  text: string;
  fromUser: boolean;
}

/** The newest message with text and a time, for the crew list's preview line. */
export function lastMessageOf(thread: ChatThread): LastMessage | null {
  for (let i = thread.messages.length - 1; i >= 0; i--) {
    const message = thread.messages[i]!;
    const body = message.text.trim();
    const at = message.sentAt ?? message.startedAt;
    if (body === "" || at === undefined) continue;
    return { at, text: body.split("\n", 1)[0]!, fromUser: message.role === "user" };
  }
  return null;
}

export type InputValues = Readonly<Record<string, string | readonly string[] | undefined>>;

function blank(value: string | readonly string[] | undefined): boolean {
  if (value === undefined) return true;
  return typeof value === "string" ? value.trim() === "" : value.length === 0;
}

/** Names of required fields that have no answer yet. */
export function missingRequired(fields: readonly InputField[], values: InputValues): string[] {
  return fields.filter((field) => field.required && blank(values[field.name])).map((field) => field.name);
}

/**
 * The reply to a question form. The answers come from the form model's `collectAnswers`, the
 * one place that turns a form into answers; secret fields go only into `secrets`, so their
 * values never travel with the ordinary answers.
 */
export function buildInputReply(
  fields: readonly InputField[],
  values: InputValues,
  other: Readonly<Record<string, string>> = {},
): { answers: Record<string, string | string[]>; secrets: Record<string, string> } {
  const present: Record<string, string | readonly string[]> = {};
  for (const [name, value] of Object.entries(values)) {
    if (value === undefined) continue;
    present[name] = typeof value === "string" ? value.trim() : value;
  }
  const plain = fields.filter((field) => field.type !== "secret");
  const answers = collectAnswers({ values: present, other }, plain);
  const secrets: Record<string, string> = {};
  for (const field of fields) {
    const value = values[field.name];
    if (field.type === "secret" && typeof value === "string" && value !== "") secrets[field.name] = value;
  }
  return { answers, secrets };
}

// ---- the bot's expression -------------------------------------------------------------------

/** How long a finished reply shows as `done`. */
export const DONE_FOR_MS = 6_000;
/** How long a thread stays `ready` (or `stuck` with an error) after its last message. */
export const AWAKE_FOR_MS = 180_000;

function lastActivity(thread: ChatThread): number {
  let last = 0;
  for (const message of thread.messages) last = Math.max(last, message.sentAt ?? message.startedAt ?? 0);
  return last;
}

function newestPendingReply(thread: ChatThread): ChatMessage | undefined {
  for (let i = thread.messages.length - 1; i >= 0; i--) {
    const message = thread.messages[i]!;
    if (message.role === "assistant" && message.pending) return message;
  }
  return undefined;
}

/** What the bot of this thread is doing now; null while nothing is known yet. */
/** A reply is on its way to a message the service has (one still waiting to go out does not count). */
export function isAnswering(thread: ChatThread): boolean {
  return thread.streaming && withoutHeldReplies(thread).streaming;
}

export function botExpression(whole: ChatThread, now: number): BotExpression | null {
  // A message still waiting to go out keeps nobody working.
  const thread = withoutHeldReplies(whole);
  const pending = newestPendingReply(thread);
  if (pending) {
    // A waiting question needs the user as much as a waiting permission does.
    if (pending.permission || pending.input) return "needs-you";
    if (isStreamingText(pending) && !runningTool(pending)) return "talking";
    return "working";
  }
  if (thread.streaming) return "working";
  if (!thread.historyLoaded && thread.messages.length === 0) return null;
  const age = now - lastActivity(thread);
  if (thread.error && age < AWAKE_FOR_MS) return "stuck";
  const newest = thread.messages[thread.messages.length - 1];
  if (newest?.role === "assistant" && age < DONE_FOR_MS) return "done";
  return age < AWAKE_FOR_MS ? "ready" : "resting";
}

/** When the expression changes by the clock alone, or null when only a new event changes it. */
export function nextExpressionChange(thread: ChatThread, now: number): number | null {
  const expression = botExpression(thread, now);
  const last = lastActivity(thread);
  if (expression === "done") return last + DONE_FOR_MS;
  if (expression === "ready" || expression === "stuck") return last + AWAKE_FOR_MS;
  return null;
}

// ---- waiting labels -------------------------------------------------------------------------

/** How often the waiting labels are looked at again. */
export const THINKING_TICK = 1_000;

export function thinkingLabel(elapsedMs: number): string {
  if (elapsedMs >= 45_000) return "Taking a little longer";
  if (elapsedMs >= 20_000) return "Still on it";
  if (elapsedMs >= 8_000) return "Working it out";
  return "Thinking";
}

export function elapsedLabel(elapsedMs: number): string {
  if (elapsedMs < 3_000) return "";
  const seconds = Math.floor(elapsedMs / 1000);
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${String(seconds % 60).padStart(2, "0")}s`;
}
