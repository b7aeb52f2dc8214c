// Rules over the service's plans: which fit a workspace, their order, the cycles on offer, the
// badge of a plan and what a year saves.
import type { BillingCycle, Plan } from "../../lib/api/records.js";

export function filterPlans(plans: readonly Plan[], workspaceType: string): Plan[] {
  return workspaceType === "INDIVIDUAL"
    ? plans.filter((plan) => plan.user_types.includes("INDIVIDUAL"))
    : plans.filter((plan) => plan.user_types.includes("TEAM") || plan.user_types.includes("ENTERPRISE"));
}

/** By the plan's own order (a missing order last), then by price. */
export function sortPlans(plans: readonly Plan[]): Plan[] {
  const order = (plan: Plan) => plan.visibility?.order ?? Number.POSITIVE_INFINITY;
  return [...plans].sort((a, b) => order(a) - order(b) || a.price.amount - b.price.amount);
}

export function billingCycles(plans: readonly Plan[]): BillingCycle[] {
  return (["MONTHLY", "YEARLY"] as const).filter((cycle) => plans.some((plan) => plan.billing_cycle === cycle));
}

export function planBadge(plan: Plan): string | undefined {
  const badge = plan.visibility?.badge?.trim();
  if (badge) return badge;
  return plan.is_recommended ? "Recommended" : undefined;
}

/** The largest saving, in whole percent, of a yearly plan over twelve months of its monthly twin. */
export function yearlySaving(plans: readonly Plan[]): number {
  let best = 0;
  for (const yearly of plans.filter((plan) => plan.billing_cycle === "YEARLY")) {
    const monthly = plans.find((plan) => plan.billing_cycle === "MONTHLY" && plan.name === yearly.name && plan.price.amount > 0);
    if (!monthly) continue;
    best = Math.max(best, Math.round((1 - yearly.price.amount / (monthly.price.amount * 12)) * 100));
  }
  return best;
}

export const cycleWord = (cycle: string) => (cycle === "YEARLY" ? "year" : "month");
