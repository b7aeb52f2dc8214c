// Texts of a workspace's weekly usage: the headline, the split, when it resets, top-up packs.
import type { UsageSummary } from "../../lib/api/records.js";
import { formatMoney } from "../../lib/format/money.js";

const clock = new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit", hour12: true });
const weekday = new Intl.DateTimeFormat("en-US", { weekday: "short" });

const dayStart = (date: Date) => new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();

/** When the week's usage resets, relative to now; empty for an unreadable time. */
export function resetsLabel(resetsAt: string | number | Date | null | undefined, now: Date = new Date()): string {
  if (resetsAt === null || resetsAt === undefined || resetsAt === "") return "";
  const at = new Date(resetsAt);
  if (Number.isNaN(at.getTime())) return "";
  const left = at.getTime() - now.getTime();
  if (left <= 0) return "Resets now";
  if (left < 3_600_000) return `Resets in ${Math.max(1, Math.round(left / 60_000))} min`;
  if (left < 6 * 3_600_000) {
    const hours = Math.round(left / 3_600_000);
    return `Resets in ${hours} ${hours === 1 ? "hour" : "hours"}`;
  }
  const days = Math.round((dayStart(at) - dayStart(now)) / 86_400_000);
  const time = clock.format(at);
  if (days === 0) return `Resets today at ${time}`;
  if (days === 1) return `Resets tomorrow at ${time}`;
  return `Resets ${weekday.format(at)} at ${time}`;
}

export function needsUsageAttention(summary: UsageSummary | null | undefined): boolean {
  return !!summary && summary.metered && (summary.state !== "OK" || summary.percent_used >= 80);
}

export function usageHeadline(summary: UsageSummary): string {
  if (!summary.metered) return "Usage isn't limited on this plan";
  if (summary.state === "EXHAUSTED") return summary.on_cheaper_model ? "Week's usage used: on a cheaper model" : "This week's usage is used";
  if (summary.budget_percent >= 100) return "Plan usage used, now on top-up credit";
  return `${Math.round(summary.percent_used)}% of this week's usage used`;
}

export function usageSplit(summary: UsageSummary): string {
  return `Chats and bots ${Math.round(summary.ai_percent)}% · Computer ${Math.round(summary.computer_percent)}%`;
}

export function topUpPackLabel(pack: UsageSummary["top_up_packs"][number]): { price: string; adds: string } {
  return { price: formatMoney(pack.price_cents, pack.currency), adds: `+${Math.round(pack.credit_percent)}% of a week` };
}

/** The share of the meter that stands for the plan's own amount; the rest is top-up credit. */
export function planShare(summary: UsageSummary): number {
  const extra = summary.credit_percent + Math.max(0, summary.budget_percent - 100);
  return extra > 0 ? (100 / (100 + extra)) * 100 : 100;
}

export const USAGE_LIMIT_CODES = ["USAGE_LIMIT_REACHED", "MEMBER_USAGE_LIMIT_REACHED", "COMPUTER_HOURS_LIMIT_REACHED"] as const;
export type UsageLimitCode = (typeof USAGE_LIMIT_CODES)[number];

const LIMIT_TEXTS: ReadonlyArray<[string, UsageLimitCode]> = [
  ["this workspace has used its usage for the week", "USAGE_LIMIT_REACHED"],
  ["you've used your share of this workspace's usage", "MEMBER_USAGE_LIMIT_REACHED"],
  ["you've used this month's computer hours", "COMPUTER_HOURS_LIMIT_REACHED"],
];

export function usageLimitCode(text: string | null | undefined, code?: string | null): UsageLimitCode | undefined {
  if (code) return (USAGE_LIMIT_CODES as readonly string[]).includes(code) ? (code as UsageLimitCode) : undefined;
  const said = (text ?? "").trim().toLowerCase();
  return LIMIT_TEXTS.find(([start]) => said.startsWith(start))?.[1];
}

export type LimitOption = "top_up" | "upgrade" | "cheaper_model" | "wait";

export function limitContent(summary: UsageSummary, code: UsageLimitCode = "USAGE_LIMIT_REACHED", now: Date = new Date()):
  { title: string; body: string; options: LimitOption[] } {
  const resets = resetsLabel(summary.resets_at, now);
  if (code === "COMPUTER_HOURS_LIMIT_REACHED") {
    return { title: "Computer hours used for the month", body: "Your computer comes back next month. Chats keep working.", options: summary.can_manage ? ["upgrade", "wait"] : ["wait"] };
  }
  if (code === "MEMBER_USAGE_LIMIT_REACHED") {
    return { title: "You've used your share this week", body: `${resets}. A workspace admin can raise each member's share.`, options: ["wait"] };
  }
  if (!summary.can_manage) {
    return { title: "This week's usage is used", body: `${resets}. Ask a workspace owner or admin to top up.`, options: ["wait"] };
  }
  const options: LimitOption[] = summary.cheaper_model_fallback ? ["top_up", "upgrade", "wait"] : ["top_up", "upgrade", "cheaper_model", "wait"];
  return { title: "This week's usage is used", body: `${resets}. Buy a top-up, upgrade, or keep going on a cheaper model.`, options };
}

/** The settings body that switches the cheaper model on and keeps the member cap as it is. */
export function cheaperModelSettings(summary: UsageSummary): { cheaper_model_fallback: true; member_cap_percent: number | null } {
  return { cheaper_model_fallback: true, member_cap_percent: summary.member_cap_percent };
}
