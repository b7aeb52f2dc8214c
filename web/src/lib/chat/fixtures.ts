// Test fixtures: the stand-in service's scripted turns, as frame sequences for one turn id.

import turns from "../../../../e2e/service/chat/turns.json";
import { chatThreadReducer, emptyThread } from "./reducer.js";
import type { ChatFrame, ChatThread, ChatThreadAction } from "./types.js";

export type ScriptName = keyof typeof turns;

/**
 * The frames of a scripted turn for `turn`, without the service's own pauses and waits. A file
 * the script makes arrives as the stand-in sends it: with the id and size of the file it made.
 */
export function scriptFrames(name: ScriptName, turn: string, extra: Partial<ChatFrame> = {}): ChatFrame[] {
  const steps: readonly Record<string, unknown>[] = turns[name].frames;
  return steps
    .filter((step) => typeof step.type === "string")
    .map((step) => ({ ...step, ...madeFile(step), ...extra, type: step.type as string, turn_id: turn }) as ChatFrame);
}

function madeFile(step: Record<string, unknown>): Record<string, unknown> {
  if (step.type !== "attachment") return {};
  const { content, ...file } = step.file as Record<string, unknown>;
  return { file: { id: `made-${String(file.name)}`, ...file, size: new TextEncoder().encode(String(content ?? "")).length } };
}

export function frameAction(frame: ChatFrame, at = 1_000): ChatThreadAction {
  return { type: "frame", frame, at };
}

/** Folds actions (or bare frames) into a thread, starting from an empty one. */
export function fold(steps: readonly (ChatThreadAction | ChatFrame)[], start: ChatThread = emptyThread("bot-1")): ChatThread {
  return steps.reduce<ChatThread>((thread, step) => {
    const action = "frame" in step || ["send", "answer", "inputAnswered", "stop", "delivery", "removeUnsent"].includes(step.type)
      ? (step as ChatThreadAction)
      : frameAction(step as ChatFrame);
    return chatThreadReducer(thread, action);
  }, start);
}
