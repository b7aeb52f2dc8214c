// Keyboard shortcuts: Cmd on Apple platforms, Ctrl elsewhere, never with Alt.
import { useEffect, useRef } from "react";

export function isApplePlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  const data = (navigator as { userAgentData?: { platform?: string } }).userAgentData;
  const platform = data?.platform || navigator.platform || navigator.userAgent || "";
  return /mac|iphone|ipad|ipod/i.test(platform);
}

export function formatShortcut(letter: string, { shift = false }: { shift?: boolean } = {}, apple = isApplePlatform()): string {
  const key = letter.toUpperCase();
  return apple ? `⌘${shift ? "⇧" : ""}${key}` : `Ctrl+${shift ? "Shift+" : ""}${key}`;
}

export interface ShortcutEvent {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function matchesShortcut(event: ShortcutEvent, letter: string, { shift = false }: { shift?: boolean } = {}, apple = isApplePlatform()): boolean {
  const command = apple ? event.metaKey : event.ctrlKey;
  if (!command || event.altKey || event.shiftKey !== shift) return false;
  const wanted = letter.toUpperCase();
  return event.key.toUpperCase() === wanted || event.code === `Key${wanted}`;
}

export function useShortcut(letter: string, action: () => void, { shift = false }: { shift?: boolean } = {}): void {
  const latest = useRef(action);
  useEffect(() => {
    latest.current = action;
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.repeat || !matchesShortcut(event, letter, { shift })) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [letter, shift]);
}
