import { describe, expect, it } from "vitest";
import type { Plan } from "../../lib/api/records.js";
import { billingCycles, filterPlans, planBadge, sortPlans, yearlySaving } from "./plans.js";
import { trialLine } from "./TrialOffer.js";

const plan = (id: string, patch: Partial<Plan> = {}): Plan => ({
  id, name: id, description: "", billing_cycle: "MONTHLY", price: { amount: 1000, currency: "USD" }, features: [],
  user_types: ["TEAM"], is_recommended: false, visibility: { order: null, badge: null }, ...patch,
});

describe("plan helpers", () => {
  it("filters by workspace type", () => {
    const plans = [plan("solo", { user_types: ["INDIVIDUAL"] }), plan("team"), plan("big", { user_types: ["ENTERPRISE"] })];
    expect(filterPlans(plans, "INDIVIDUAL").map((p) => p.id)).toEqual(["solo"]);
    expect(filterPlans(plans, "TEAM").map((p) => p.id)).toEqual(["team", "big"]);
  });
  it("sorts by order, a missing order last, then by price", () => {
    const plans = [plan("c", { visibility: { order: null, badge: null } }), plan("b", { visibility: { order: 2, badge: null }, price: { amount: 5, currency: "USD" } }), plan("a", { visibility: { order: 2, badge: null }, price: { amount: 1, currency: "USD" } }), plan("first", { visibility: { order: 1, badge: null } })];
    expect(sortPlans(plans).map((p) => p.id)).toEqual(["first", "a", "b", "c"]);
  });
  it("a yearly plan of 9,600 against 1,000 a month saves 20%", () => {
    expect(yearlySaving([plan("Team"), plan("Team", { id: "y", billing_cycle: "YEARLY", price: { amount: 9600, currency: "USD" } })])).toBe(20);
    expect(yearlySaving([plan("Team")])).toBe(0);
    expect(billingCycles([plan("x", { billing_cycle: "YEARLY" })])).toEqual(["YEARLY"]);
  });
  it("badges and trial lines", () => {
    expect(planBadge(plan("x", { visibility: { order: null, badge: "  Best " }, is_recommended: true }))).toBe("Best");
    expect(planBadge(plan("x", { is_recommended: true }))).toBe("Recommended");
    expect(planBadge(plan("x"))).toBeUndefined();
    expect(trialLine({ days: 14, seats: 5, plan_name: "Team" }, "TEAM")).toBe("Team for up to 5 people. ");
    expect(trialLine({ days: 14, seats: 1, plan_name: "Team" }, "TEAM")).toBe("Team for up to 1 person. ");
    expect(trialLine({ days: 14, seats: 5, plan_name: "" }, "INDIVIDUAL")).toBe("");
  });
});
