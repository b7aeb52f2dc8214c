// The live screen's message handling, kept apart from the view so it can be tested alone:
// what each socket message means, the one live frame address, and the error's 4-second life.
import type { ComputerTab } from "../api/records.js";

export const TAB_CLOSED_MESSAGE = "This tab was closed.";
/** How long an error sentence stays over the picture. */
export const SCREEN_ERROR_MS = 4000;

export type ScreenMessage =
  | { kind: "frame"; bytes: ArrayBuffer }
  | { kind: "tab"; tab: ComputerTab }
  | { kind: "error"; error: string };

/** One socket message; null for text that is not JSON or not a known message. */
export function parseScreenMessage(data: unknown): ScreenMessage | null {
  if (data instanceof ArrayBuffer) return { kind: "frame", bytes: data };
  if (typeof data !== "string") return null;
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof message !== "object" || message === null) return null;
  const { type, tab, error } = message as { type?: unknown; tab?: unknown; error?: unknown };
  if (type === "tab" && typeof tab === "object" && tab !== null) return { kind: "tab", tab: tab as ComputerTab };
  if (type === "error" && typeof error === "string") return { kind: "error", error };
  if (type === "closed") return { kind: "error", error: TAB_CLOSED_MESSAGE };
  return null;
}

export interface ObjectUrls {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
}

/**
 * Holds the shown frame as an object URL of the received bytes; each new frame revokes the
 * one before at once, so at most one frame is ever alive whatever the frame count.
 */
export function createFrameKeeper(urls: ObjectUrls = URL) {
  let current: string | null = null;
  return {
    show(bytes: ArrayBuffer): string {
      const next = urls.createObjectURL(new Blob([bytes], { type: "image/jpeg" }));
      if (current !== null) urls.revokeObjectURL(current);
      current = next;
      return next;
    },
    clear(): void {
      if (current !== null) urls.revokeObjectURL(current);
      current = null;
    },
    current: () => current,
  };
}

/** Shows an error sentence and clears it 4,000 ms later; a newer sentence restarts the time. */
export function createErrorClock(
  onChange: (error: string | null) => void,
  setTimer: (run: () => void, ms: number) => unknown = (run, ms) => setTimeout(run, ms),
  clearTimer: (timer: unknown) => void = (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
) {
  let timer: unknown = null;
  const stop = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };
  return {
    show(error: string): void {
      stop();
      onChange(error);
      timer = setTimer(() => {
        timer = null;
        onChange(null);
      }, SCREEN_ERROR_MS);
    },
    /** Ends the clock without a change, when the view goes away. */
    dispose: stop,
  };
}
