// Pure rules of the composer: what may be sent, which bots the mention list offers, and when
// Escape or Enter belongs to it.

import type { ReactNode } from "react";
import { mentionAt, rankMentions, type Mention } from "../../lib/chat/index.js";

export interface ComposerFile {
  key: string;
  name: string;
  size: number;
  status: "uploading" | "ready" | "failed";
  progress: number;
  error?: string;
}

export interface MentionCandidate {
  id: string;
  name: string;
  title?: string;
  face?: ReactNode;
}

export const MAX_MENTIONS = 6;
export const MAX_BOX_HEIGHT = 200;

/** Text or a ready file, and nothing still uploading. */
export function canSend(text: string, files: readonly ComposerFile[] = []): boolean {
  if (files.some((file) => file.status === "uploading")) return false;
  return text.trim() !== "" || files.some((file) => file.status === "ready");
}

/** The mention being typed at the caret and the bots it offers (at most six). */
export function mentionChoices<T extends { name: string }>(
  text: string,
  caret: number,
  candidates: readonly T[],
): { mention: Mention; options: T[] } | null {
  const mention = mentionAt(text, caret);
  if (!mention) return null;
  let options = rankMentions(candidates, mention.query);
  if (/\s$/.test(mention.query)) {
    const whole = mention.query.toLowerCase();
    options = options.filter((c) => c.name.toLowerCase().startsWith(whole));
  }
  return { mention, options: options.slice(0, MAX_MENTIONS) };
}

/**
 * Whether a window-wide Escape may stop the streaming reply: not when something else handled
 * it, when it was typed into a field, a dialog or a toolbar, or while text is selected.
 */
export function escapeMayStop(event: KeyboardEvent, box: Element | null): boolean {
  if (event.key !== "Escape" || event.defaultPrevented) return false;
  const target = event.target instanceof Element ? event.target : null;
  if (target && box && (target === box || box.contains(target))) return false;
  if (target?.closest('input, textarea, select, [role="dialog"], [role="toolbar"], [contenteditable="true"]')) return false;
  const selection = typeof window !== "undefined" ? window.getSelection() : null;
  if (selection && !selection.isCollapsed && selection.toString().trim() !== "") return false;
  return true;
}
