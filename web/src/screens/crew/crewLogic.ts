// Pure rules of the crew list: categories, filtering, the list's width, and the expression a
// row shows.

import { botExpression, type BotExpression, type ChatThread } from "../../lib/chat/index.js";
import type { CrewMember } from "../shell/crewRows.js";

export type { CrewMember };

export interface CrewCategory {
  key: string;
  name: string;
  count: number;
}

export const OTHER_CATEGORY = "other";

/** Categories by name, with "Other" last for the members that have none. */
export function crewCategories(members: readonly CrewMember[]): CrewCategory[] {
  const byKey = new Map<string, CrewCategory>();
  let uncategorised = 0;
  for (const member of members) {
    if (!member.category) {
      uncategorised++;
      continue;
    }
    const found = byKey.get(member.category.key);
    if (found) found.count++;
    else byKey.set(member.category.key, { key: member.category.key, name: member.category.name, count: 1 });
  }
  const list = [...byKey.values()].sort((a, b) => a.name.localeCompare(b.name));
  if (uncategorised > 0) list.push({ key: OTHER_CATEGORY, name: "Other", count: uncategorised });
  return list;
}

/** The filter in force: "all" when the chosen category no longer exists. */
export function effectiveFilter(filter: string, categories: readonly CrewCategory[]): string {
  return filter === "all" || categories.some((c) => c.key === filter) ? filter : "all";
}

export function memberMatches(member: CrewMember, filter: string, search: string): boolean {
  const inFilter =
    filter === "all" ? true : filter === OTHER_CATEGORY ? !member.category : member.category?.key === filter;
  if (!inFilter) return false;
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  return [member.name, member.message, member.category?.name ?? ""].some((text) => text.toLowerCase().includes(q));
}

// ---- width ------------------------------------------------------------------------------------

export const LIST_MIN = 68;
export const LIST_MAX = 480;
export const LIST_OPEN_MIN = 240;
export const LIST_COLLAPSE_BELOW = 170;
export const LIST_COLLAPSED = 68;

/** Where a drag of the list's edge to `width` leaves the list. */
export function dragListWidth(width: number): { collapsed: boolean; width: number } {
  const clamped = Math.min(LIST_MAX, Math.max(LIST_MIN, width));
  if (clamped < LIST_COLLAPSE_BELOW) return { collapsed: true, width: LIST_COLLAPSED };
  return { collapsed: false, width: Math.max(LIST_OPEN_MIN, clamped) };
}

// ---- expression -------------------------------------------------------------------------------

/**
 * The expression a crew row, the header chip and the tray show. A question form waiting for
 * the user counts as "needs-you", as a waiting permission does, so the badge agrees with the
 * chat.
 */
export function crewExpression(thread: ChatThread, now: number): BotExpression | null {
  for (let i = thread.messages.length - 1; i >= 0; i--) {
    const message = thread.messages[i]!;
    if (message.role !== "assistant" || !message.pending) continue;
    if (message.input) return "needs-you";
    break;
  }
  return botExpression(thread, now);
}

export interface StateBadgeData {
  label: string;
  tone: "working" | "needs-you" | "stuck";
}

export function stateBadge(expression: BotExpression | "idle" | null | undefined): StateBadgeData | null {
  if (expression === "working") return { label: "Working", tone: "working" };
  if (expression === "needs-you") return { label: "Needs you", tone: "needs-you" };
  if (expression === "stuck") return { label: "Stuck", tone: "stuck" };
  return null;
}
