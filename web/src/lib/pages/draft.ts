// The page editor's state: what the user sees against the last page the service gave, the
// save on its way, newer versions saved elsewhere, conflicts and deletion. Pure, so every road
// (autosave, remote edits, reloads, leaving) is decided in one place.
import type { Page } from "../api/records";

export interface PageDraft {
  page: Page | null;
  title: string;
  content: string;
  dirty: boolean;
  saving: boolean;
  /** The highest version the service reported above page.version. */
  newer: number | null;
  conflict: boolean;
  deleted: boolean;
  error: string | null;
}

export const EMPTY_PAGE_DRAFT: PageDraft = {
  page: null,
  title: "",
  content: "",
  dirty: false,
  saving: false,
  newer: null,
  conflict: false,
  deleted: false,
  error: null,
};

export interface SentText {
  title: string;
  content: string;
}

export type PageDraftAction =
  | { type: "replace"; page: Page }
  /** A reload's answer: replaces only when nothing was typed while it loaded. */
  | { type: "reloaded"; page: Page }
  | { type: "edit"; title?: string; content?: string }
  | { type: "saving" }
  | { type: "saved"; page: Page; sent: SentText }
  | { type: "conflict" }
  | { type: "failed"; error: string }
  | { type: "remote"; version: number }
  | { type: "deleted" };

const trimEnd = (text: string) => text.replace(/\s+$/, "");

export function differs(page: Page | null, title: string, content: string): boolean {
  if (!page) return false;
  return title !== page.title || trimEnd(content) !== trimEnd(page.content);
}

export function pageDraftReducer(state: PageDraft, action: PageDraftAction): PageDraft {
  switch (action.type) {
    case "replace":
      return { ...EMPTY_PAGE_DRAFT, page: action.page, title: action.page.title, content: action.page.content };
    case "reloaded": {
      if (state.deleted) return state;
      // Typed (or saving) while it loaded: keep the text and say a newer version is there.
      if (state.dirty || state.saving) return pageDraftReducer(state, { type: "remote", version: action.page.version });
      // An answer older than what a save already gave changes nothing.
      if (state.page && action.page.version < state.page.version) return state;
      const next = pageDraftReducer(state, { type: "replace", page: action.page });
      // A version reported above this answer is still to come.
      return state.newer !== null && state.newer > action.page.version ? { ...next, newer: state.newer } : next;
    }
    case "edit": {
      const title = action.title ?? state.title;
      const content = action.content ?? state.content;
      return { ...state, title, content, dirty: differs(state.page, title, content), error: null };
    }
    case "saving":
      return { ...state, saving: true, error: null };
    case "saved": {
      const changed = state.title !== action.sent.title || state.content !== action.sent.content;
      return {
        ...state,
        page: action.page,
        saving: false,
        conflict: false,
        dirty: changed && differs(action.page, state.title, state.content),
        newer: state.newer !== null && state.newer > action.page.version ? state.newer : null,
      };
    }
    case "conflict":
      return { ...state, saving: false, conflict: true };
    case "failed":
      return { ...state, saving: false, error: action.error };
    case "remote":
      if (!state.page || action.version <= state.page.version) return state;
      return { ...state, newer: Math.max(action.version, state.newer ?? action.version) };
    case "deleted":
      return { ...state, deleted: true, saving: false };
    default:
      return state;
  }
}

export const dueForReload = (s: PageDraft) => s.newer !== null && !s.dirty && !s.saving && !s.conflict;
export const dueForSave = (s: PageDraft) => s.dirty && !s.saving && !s.conflict && !s.deleted && s.page !== null;

export function pageStatusLine(s: PageDraft): string {
  if (s.deleted) return "This page was deleted";
  if (s.conflict) return "Changed somewhere else";
  if (s.error !== null) return "Couldn't save";
  if (s.saving) return "Saving…";
  if (s.newer !== null) return "A newer version is ready";
  if (s.dirty) return "Unsaved changes";
  return s.page ? "Saved" : "";
}
