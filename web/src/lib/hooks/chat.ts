// Hooks over the chat hub: one thread, a bot's expression, and the last messages of many threads.

import { useCallback, useEffect, useReducer, useRef, useState, useSyncExternalStore } from "react";
import { readDraft, writeDraft } from "../chat/drafts.js";
import type { SendOptions } from "../chat/hub.js";
import { botExpression, isAnswering, lastMessageOf, nextExpressionChange, type LastMessage } from "../chat/read.js";
import { emptyThread } from "../chat/reducer.js";
import type { InputReply } from "../chat/socket.js";
import type { BotExpression, ChatThread, PermissionDecision } from "../chat/types.js";
import { pageChatHub } from "./pageHub.js";

const NO_THREAD = emptyThread("");
const noop = () => {};
const nothing = () => noop;

/** How long after a computed change of expression the expression is looked at again. */
export const EXPRESSION_RECHECK_MS = 50;

/** A thread as the hub holds it, without asking the hub to open it. */
export function useThreadSnapshot(key: string | null): ChatThread {
  const hub = pageChatHub();
  const subscribe = useCallback((listener: () => void) => (key ? hub.subscribe(key, listener) : noop), [hub, key]);
  const snapshot = () => (key ? hub.thread(key) : NO_THREAD);
  return useSyncExternalStore(key ? subscribe : nothing, snapshot, snapshot);
}

export function useChatThread(key: string | null) {
  const hub = pageChatHub();
  const thread = useThreadSnapshot(key);
  const subscribe = useCallback((listener: () => void) => (key ? hub.subscribe(key, listener) : noop), [hub, key]);
  const status = useSyncExternalStore(subscribe, () => hub.status(), () => hub.status());

  useEffect(() => {
    if (key) hub.show(key);
  }, [hub, key]);

  return {
    messages: thread.messages,
    // A message still waiting to go out has no reply on its way, so it does not turn the
    // composer's Send into Stop: more can be written and queued behind it.
    streaming: isAnswering(thread),
    connected: status.connected,
    reconnecting: status.opened && !status.connected,
    historyLoaded: thread.historyLoaded,
    error: thread.error,
    send: (text: string, options?: SendOptions) => (key ? hub.send(key, text, options) : false),
    answer: (turnId: string, callId: string, decision: PermissionDecision | string) =>
      key ? hub.answer(key, turnId, callId, decision) : false,
    answerInput: (turnId: string, callId: string, reply: InputReply | null) =>
      key ? hub.answerInput(key, turnId, callId, reply) : false,
    stop: (options?: { discard?: boolean }) => (key ? hub.stop(key, options) : false),
    /** Sends a message that was not sent once more. */
    resend: (id: string) => (key ? hub.resend(key, id) : false),
  };
}

/**
 * The text in a thread's message box that has not been sent yet. It is kept per thread and
 * survives closing the program; empty text (after a send) removes it.
 */
export function useDraft(key: string | null): [string, (text: string) => void] {
  const [state, setState] = useState(() => ({ key, text: key ? readDraft(key) : "" }));
  let text = state.text;
  if (state.key !== key) {
    text = key ? readDraft(key) : "";
    setState({ key, text });
  }
  const change = useCallback(
    (next: string) => {
      if (key) writeDraft(key, next);
      setState({ key, text: next });
    },
    [key],
  );
  return [text, change];
}

/** The bot's expression now, looked at again when the thread changes and when the clock says. */
export function useBotExpression(key: string | null): BotExpression | null {
  const thread = useThreadSnapshot(key);
  const now = useExpressionClock(key ? thread : null);
  return key ? botExpression(thread, now) : null;
}

/**
 * The time to read a thread's expression at. The caller renders again just after the expression
 * is next due to change by the clock alone, so a timed change shows without a new event.
 */
export function useExpressionClock(thread: ChatThread | null): number {
  const [tick, retick] = useReducer((n: number) => n + 1, 0);
  const now = Date.now();
  const next = thread ? nextExpressionChange(thread, now) : null;
  useEffect(() => {
    if (next === null) return;
    const timer = setTimeout(retick, Math.max(0, next - Date.now()) + EXPRESSION_RECHECK_MS);
    return () => clearTimeout(timer);
  }, [next, tick]);
  return now;
}

/** Each key's last message, for the keys whose thread has one. */
export function useLastMessages(keys: readonly string[]): ReadonlyMap<string, LastMessage> {
  const hub = pageChatHub();
  const joined = keys.join("\n");
  const cache = useRef<{ threads: ChatThread[]; joined: string; result: Map<string, LastMessage> } | null>(null);

  const subscribe = useCallback(
    (listener: () => void) => {
      const removers = joined === "" ? [] : joined.split("\n").map((key) => hub.subscribe(key, listener));
      return () => removers.forEach((remove) => remove());
    },
    [hub, joined],
  );
  const snapshot = () => {
    const list = joined === "" ? [] : joined.split("\n");
    const threads = list.map((key) => hub.thread(key));
    const previous = cache.current;
    if (previous && previous.joined === joined && previous.threads.every((t, i) => t === threads[i])) {
      return previous.result;
    }
    const result = new Map<string, LastMessage>();
    list.forEach((key, i) => {
      const last = lastMessageOf(threads[i]!);
      if (last) result.set(key, last);
    });
    cache.current = { threads, joined, result };
    return result;
  };
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
