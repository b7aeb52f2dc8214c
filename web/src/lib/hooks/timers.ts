// Countdowns and elapsed-time counters of the screens.

import { useCallback, useEffect, useState } from "react";

export const COUNTDOWN_TICK_MS = 1_000;

function secondsLeft(deadline: number): number {
  return Math.max(0, Math.ceil((deadline - Date.now()) / 1000));
}

/** Whole seconds left to a deadline `seconds` from now, updated every second. */
export function useCountdown(seconds: number): { left: number; restart: (seconds: number) => void } {
  const [deadline, setDeadline] = useState(() => Date.now() + seconds * 1000);
  const [left, setLeft] = useState(() => secondsLeft(deadline));
  useEffect(() => {
    setLeft(secondsLeft(deadline));
    const timer = setInterval(() => setLeft(secondsLeft(deadline)), COUNTDOWN_TICK_MS);
    return () => clearInterval(timer);
  }, [deadline]);
  const restart = useCallback((next: number) => setDeadline(Date.now() + next * 1000), []);
  return { left, restart };
}

/** Minutes, ":" and two-digit seconds: 245 gives "4:05". */
export function formatCountdown(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** Milliseconds since `start`, updated every `interval` while `active`; 0 without a start. */
export function useElapsed(start: number | null | undefined, active: boolean, interval = COUNTDOWN_TICK_MS): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    if (!active || start == null) return;
    const timer = setInterval(() => setNow(Date.now()), interval);
    return () => clearInterval(timer);
  }, [start, active, interval]);
  return start == null ? 0 : Math.max(0, now - start);
}
