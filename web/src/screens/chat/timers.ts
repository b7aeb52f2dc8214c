// Timers that may wait far longer than the browser's timer allows.

import { useEffect, useRef } from "react";

/** The longest delay a browser timer keeps; anything above fires at once. */
export const MAX_TIMER_MS = 2_147_483_647;

/** A delay the timer can hold: negative waits are 0, far ones are cut to the maximum. */
export function timerDelay(ms: number): number {
  if (!Number.isFinite(ms)) return ms > 0 ? MAX_TIMER_MS : 0;
  return Math.min(MAX_TIMER_MS, Math.max(0, ms));
}

/**
 * Calls `onDue` once when the clock reaches `at` (milliseconds since the epoch). A deadline
 * beyond the timer's reach re-arms itself instead of firing early.
 */
export function useDeadline(at: number | null | undefined, onDue: () => void): void {
  const due = useRef(onDue);
  due.current = onDue;
  useEffect(() => {
    if (at === null || at === undefined || Number.isNaN(at)) return;
    let timer: ReturnType<typeof setTimeout>;
    const arm = () => {
      const left = at - Date.now();
      if (left <= 0) {
        due.current();
        return;
      }
      timer = setTimeout(arm, timerDelay(left));
    };
    arm();
    return () => clearTimeout(timer);
  }, [at]);
}
