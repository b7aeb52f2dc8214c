// The tray icon's status: what the bots are doing, in one word.
import { useEffect } from "react";
import { invoke, isInShell } from "./bridge.js";

export type TrayStatus = "idle" | "working" | "needs-you";

export function trayStatusOf(bots: ReadonlyArray<{ expression?: string | null }>): TrayStatus {
  if (bots.some((bot) => bot.expression === "needs-you" || bot.expression === "stuck")) return "needs-you";
  if (bots.some((bot) => bot.expression === "working")) return "working";
  return "idle";
}

// The shell applies statuses in the order it receives them, so the page sends them one after
// another: each call starts only when the one before has answered.
let queue: Promise<void> = Promise.resolve();

export function sendTrayStatus(status: TrayStatus): Promise<void> {
  queue = queue.then(() =>
    invoke("set_tray_status", { status }).then(
      () => {},
      () => {},
    ),
  );
  return queue;
}

export function useTrayStatus(status: TrayStatus): void {
  useEffect(() => {
    if (!isInShell()) return;
    void sendTrayStatus(status);
    return () => {
      void sendTrayStatus("idle");
    };
  }, [status]);
}
