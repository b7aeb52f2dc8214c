// Back and Forward between the places visited in the dashboard.

export type Section = "crew" | "approvals" | "computers" | "routines" | "audit" | "marketplace" | "settings";
export type MarketplaceTab = "bots" | "skills" | "mcp";
export type SettingsTab =
  | "profile" | "members" | "workspaces" | "integrations" | "templates" | "billing" | "usage"
  | "model-keys" | "security" | "notifications" | "voice" | "memory" | "about";

export interface NavEntry {
  section: Section;
  agentId: string | null;
  marketplaceTab: MarketplaceTab;
  settingsTab: SettingsTab;
}

export function sameNavEntry(a: NavEntry, b: NavEntry): boolean {
  if (a.section !== b.section) return false;
  if (a.section === "crew") return a.agentId === b.agentId;
  if (a.section === "marketplace") return a.marketplaceTab === b.marketplaceTab;
  if (a.section === "settings") return a.settingsTab === b.settingsTab;
  return true;
}

export interface NavHistory {
  entries: NavEntry[];
  index: number;
  /** A Back or Forward whose entry has not yet become the current place. */
  moving: boolean;
}

export const startHistory = (first: NavEntry): NavHistory => ({ entries: [first], index: 0, moving: false });

/** Records the current place. */
export function recordPlace(history: NavHistory, place: NavEntry): NavHistory {
  const at = history.entries[history.index]!;
  if (sameNavEntry(at, place)) return history.moving ? { ...history, moving: false } : history;
  if (history.moving) return history;
  const entries = [...history.entries.slice(0, history.index + 1), place];
  return { entries, index: entries.length - 1, moving: false };
}

export const canGoBack = (history: NavHistory) => history.index > 0;
export const canGoForward = (history: NavHistory) => history.index < history.entries.length - 1;

/** Moves by one (-1 back, +1 forward); gives the new history and the entry to apply, if any. */
export function moveHistory(history: NavHistory, step: -1 | 1): { history: NavHistory; entry: NavEntry | null } {
  const index = history.index + step;
  if (index < 0 || index >= history.entries.length) return { history, entry: null };
  return { history: { ...history, index, moving: true }, entry: history.entries[index]! };
}
