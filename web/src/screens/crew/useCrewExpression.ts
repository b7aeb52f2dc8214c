// A bot's live expression for its crew row, read from the chat hub without opening its thread.

import { useCallback, useEffect, useReducer, useSyncExternalStore } from "react";
import { emptyThread, nextExpressionChange, type BotExpression } from "../../lib/chat/index.js";
import { EXPRESSION_RECHECK_MS, pageChatHub } from "../../lib/hooks/index.js";
import { crewExpression } from "./crewLogic.js";

const NO_THREAD = emptyThread("");

export function useCrewExpression(key: string | null): BotExpression | null {
  const hub = pageChatHub();
  const subscribe = useCallback((listener: () => void) => (key ? hub.subscribe(key, listener) : () => {}), [hub, key]);
  const snapshot = () => (key ? hub.thread(key) : NO_THREAD);
  const thread = useSyncExternalStore(subscribe, snapshot, snapshot);
  const [tick, retick] = useReducer((n: number) => n + 1, 0);
  const now = Date.now();
  const next = key ? nextExpressionChange(thread, now) : null;
  useEffect(() => {
    if (next === null) return;
    const timer = setTimeout(retick, Math.max(0, next - Date.now()) + EXPRESSION_RECHECK_MS);
    return () => clearTimeout(timer);
  }, [next, tick]);
  return key ? crewExpression(thread, now) : null;
}

/** A thread as the hub holds it, without asking the hub to open it. */
export function useThreadSnapshot(key: string | null) {
  const hub = pageChatHub();
  const subscribe = useCallback((listener: () => void) => (key ? hub.subscribe(key, listener) : () => {}), [hub, key]);
  const snapshot = () => (key ? hub.thread(key) : NO_THREAD);
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
