import { describe, expect, it } from "vitest";
import type { UsageSummary } from "../../lib/api/records.js";
import { limitContent, needsUsageAttention, planShare, resetsLabel, topUpPackLabel, usageHeadline, usageLimitCode, usageSplit } from "./usage.js";

const usage = (patch: Partial<UsageSummary> = {}): UsageSummary => ({
  metered: true, state: "OK", percent_used: 40.4, budget_percent: 40, credit_percent: 0, ai_percent: 30.2, computer_percent: 10.6,
  you_percent: 12, member_cap_percent: null, resets_at: null, on_cheaper_model: false, cheaper_model_fallback: false, can_manage: true,
  plan_name: "Team", trial: false, top_up_packs: [], ...patch,
});

describe("resetsLabel", () => {
  // A Wednesday, in local time so that calendar days are the user's own.
  const now = new Date(2026, 11, 23, 9, 0, 0);
  const ahead = (ms: number) => new Date(now.getTime() + ms).toISOString();
  it.each([
    ["unreadable", "not a date", ""],
    ["missing", null, ""],
    ["past", ahead(-5_000), "Resets now"],
    ["30 seconds", ahead(30_000), "Resets in 1 min"],
    ["42 minutes", ahead(42 * 60_000), "Resets in 42 min"],
    ["90 minutes", ahead(90 * 60_000), "Resets in 2 hours"],
    ["one hour", ahead(60 * 60_000), "Resets in 1 hour"],
    ["seven hours, same day", ahead(7 * 3_600_000), "Resets today at 4:00 PM"],
    ["next day", new Date(2026, 11, 24, 9, 5).toISOString(), "Resets tomorrow at 9:05 AM"],
    ["later this week", new Date(2026, 11, 26, 21, 30).toISOString(), "Resets Sat at 9:30 PM"],
  ])("%s", (_name, at, expected) => {
    expect(resetsLabel(at, now)).toBe(expected);
  });
});

describe("usage labels", () => {
  it.each([
    ["not metered", usage({ metered: false, state: "EXHAUSTED" }), "Usage isn't limited on this plan"],
    ["used up", usage({ state: "EXHAUSTED" }), "This week's usage is used"],
    ["used up, cheaper model", usage({ state: "EXHAUSTED", on_cheaper_model: true }), "Week's usage used: on a cheaper model"],
    ["on credit", usage({ budget_percent: 100, percent_used: 100 }), "Plan usage used, now on top-up credit"],
    ["part used", usage(), "40% of this week's usage used"],
  ])("headline: %s", (_name, summary, expected) => {
    expect(usageHeadline(summary)).toBe(expected);
  });

  it("split, packs and the plan's share of the meter", () => {
    expect(usageSplit(usage())).toBe("Chats and bots 30% · Computer 11%");
    expect(topUpPackLabel({ id: "p", price_cents: 4950, currency: "USD", credit_percent: 24.6 })).toEqual({ price: "$49.50", adds: "+25% of a week" });
    expect(planShare(usage({ credit_percent: 50, budget_percent: 100 }))).toBeCloseTo(66.667, 2);
    expect(planShare(usage({ credit_percent: 0, budget_percent: 120 }))).toBeCloseTo(83.333, 2);
    expect(planShare(usage())).toBe(100);
  });

  // Only the part of the plan's budget above 100 counts as credit being spent: a budget under 100
  // takes nothing off the credit left.
  it.each([
    ["budget under 100 with credit", { credit_percent: 50, budget_percent: 60 }, 66.667],
    ["budget under 100 without credit", { credit_percent: 0, budget_percent: 40 }, 100],
    ["budget over 100 and credit", { credit_percent: 20, budget_percent: 130 }, 66.667],
  ])("the plan's share of the meter: %s", (_name, patch, share) => {
    expect(planShare(usage(patch))).toBeCloseTo(share, 2);
  });

  it.each([
    [usage({ percent_used: 79 }), false],
    [usage({ percent_used: 80 }), true],
    [usage({ percent_used: 10, state: "WARNING" }), true],
    [usage({ percent_used: 99, metered: false }), false],
    [null, false],
  ])("attention %#", (summary, expected) => {
    expect(needsUsageAttention(summary)).toBe(expected);
  });

  it("limit codes from a code or from the chat's error text", () => {
    expect(usageLimitCode("whatever", "MEMBER_USAGE_LIMIT_REACHED")).toBe("MEMBER_USAGE_LIMIT_REACHED");
    expect(usageLimitCode("This workspace has used its usage for the week", "RATE_LIMITED")).toBeUndefined();
    expect(usageLimitCode("  this workspace has used its usage for the week. Try later")).toBe("USAGE_LIMIT_REACHED");
    expect(usageLimitCode("You've used this month's computer hours")).toBe("COMPUTER_HOURS_LIMIT_REACHED");
    expect(usageLimitCode("Sorry: you've used your share of this workspace's usage")).toBeUndefined();
  });

  it.each([
    ["manager", usage(), "USAGE_LIMIT_REACHED", ["top_up", "upgrade", "cheaper_model", "wait"]],
    ["manager with the fallback on", usage({ cheaper_model_fallback: true }), "USAGE_LIMIT_REACHED", ["top_up", "upgrade", "wait"]],
    ["member", usage({ can_manage: false }), "USAGE_LIMIT_REACHED", ["wait"]],
    ["member share", usage(), "MEMBER_USAGE_LIMIT_REACHED", ["wait"]],
    ["computer, manager", usage(), "COMPUTER_HOURS_LIMIT_REACHED", ["upgrade", "wait"]],
    ["computer, member", usage({ can_manage: false }), "COMPUTER_HOURS_LIMIT_REACHED", ["wait"]],
  ] as const)("limit options: %s", (_name, summary, code, options) => {
    expect(limitContent(summary, code).options).toEqual(options);
  });

  it("limit bodies start with when it resets", () => {
    const now = new Date(2026, 11, 23, 9, 0);
    const summary = usage({ resets_at: new Date(now.getTime() + 30 * 60_000).toISOString(), can_manage: false });
    expect(limitContent(summary, "USAGE_LIMIT_REACHED", now).body).toBe("Resets in 30 min. Ask a workspace owner or admin to top up.");
  });
});
