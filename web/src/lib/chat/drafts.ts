// What the user has typed into a chat's message box and not sent yet, kept per thread in local
// storage so that it survives closing the program. A send clears it; so does every sign-in and
// sign-out, so one person's drafts never show to the next.

import { onSessionReset } from "../api/session.js";
import { local, removeKeysWithPrefix } from "../api/storage.js";

export const DRAFT_PREFIX = "vesko.draft:";

/** The thread's saved draft, or empty text when there is none or storage is unavailable. */
export function readDraft(key: string): string {
  try {
    return local().getItem(DRAFT_PREFIX + key) ?? "";
  } catch {
    return "";
  }
}

/** Saves the draft; blank text removes it. A storage failure leaves it in memory only. */
export function writeDraft(key: string, text: string): void {
  try {
    if (text.trim() === "") local().removeItem(DRAFT_PREFIX + key);
    else local().setItem(DRAFT_PREFIX + key, text);
  } catch {
    // Kept by the screen for as long as it is open.
  }
}

export function clearDrafts(): void {
  try {
    removeKeysWithPrefix(local(), DRAFT_PREFIX);
  } catch {
    // Nothing stored that could be cleared.
  }
}

onSessionReset(clearDrafts);
