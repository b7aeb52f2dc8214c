import { describe, expect, it } from "vitest";
import type { BillingSummary, Subscription } from "../../lib/api/records.js";
import { billingSettled, noPlansLine, pickerSeatLine, pickerSeats, seatsCardLine, type PendingPayment } from "./rules.js";

const sub = (patch: Partial<Subscription> = {}): Subscription => ({
  id: "sub1", status: "ACTIVE", plan_id: "basic", plan_name: "Basic", billing_cycle: "MONTHLY", seats: 3, amount_per_seat: 1000,
  currency: "USD", country: "US", current_period_end: "2027-01-20T00:00:00Z", cancel_at_period_end: false, grace_ends_at: null,
  scheduled_plan_id: null, scheduled_plan_name: null, scheduled_seats: null, ...patch,
});
const summary = (subscription: Subscription | null, patch: Partial<BillingSummary> = {}): BillingSummary => ({
  enabled: true, can_manage: true, organization_type: "TEAM", trial: null, subscription, seats_used: 2, seats_free: 1, pending_order: null, ...patch,
});
const pending = (kind: PendingPayment["kind"], before: BillingSummary, planBefore?: string): PendingPayment => ({ kind, since: 0, before, planBefore });

describe("seat rules per workspace type", () => {
  it.each([
    ["TEAM", 5, { chooses: true, min: 5, start: 5 }],
    ["TEAM", 0, { chooses: true, min: 1, start: 2 }],
    ["INDIVIDUAL", 3, { chooses: false, min: 1, start: 1 }],
    ["ENTERPRISE", 3, { chooses: false, min: 1, start: 1 }],
  ])("%s with %i in use", (type, used, expected) => {
    expect(pickerSeats(type, used)).toEqual(expected);
  });

  it.each([
    ["TEAM", "Every member and open invite takes a seat. ", "No plans are on sale for teams right now. Check back soon."],
    ["INDIVIDUAL", "A personal workspace has one seat, yours. ", "No plans are on sale for personal workspaces right now. Check back soon."],
    ["ENTERPRISE", "This company workspace has one seat here. ", "No plans are on sale for company workspaces right now. Check back soon."],
  ])("picker texts of %s", (type, seatLine, noPlans) => {
    expect(pickerSeatLine(type)).toBe(seatLine);
    expect(noPlansLine(type)).toBe(noPlans);
  });

  it("a company workspace is never called personal", () => {
    for (const text of [pickerSeatLine("ENTERPRISE"), noPlansLine("ENTERPRISE"), seatsCardLine("ENTERPRISE", { seats_free: 0 }, null).text]) {
      expect(text.toLowerCase()).not.toContain("personal");
    }
  });

  it.each([
    ["TEAM", 0, "ACTIVE", { full: true, text: "Every seat is taken. Buy a seat to invite someone." }],
    ["TEAM", 0, "TRIALING", { full: true, text: "Every trial seat is taken. Pick a plan to add more people." }],
    ["TEAM", 1, "ACTIVE", { full: false, text: "1 free seat for new members or invites." }],
    ["TEAM", 4, "ACTIVE", { full: false, text: "4 free seats for new members or invites." }],
    ["INDIVIDUAL", 0, "ACTIVE", { full: false, text: "A personal workspace has one seat." }],
    ["ENTERPRISE", 0, "ACTIVE", { full: false, text: "This company workspace has one seat here." }],
  ] as const)("seats card of %s with %i free (%s)", (type, free, status, expected) => {
    expect(seatsCardLine(type, { seats_free: free }, { status })).toEqual(expected);
  });
});

describe("billingSettled", () => {
  it.each([
    ["no subscription yet", summary(null), summary(sub({ status: "PENDING" })), false],
    ["the payment went through", summary(null), summary(sub()), true],
    ["on hold counts as paid", summary(sub({ status: "PENDING" })), summary(sub({ status: "ON_HOLD" })), true],
    ["still pending", summary(sub({ status: "PENDING" })), summary(sub({ status: "PENDING" })), false],
  ])("checkout: %s", (_name, before, after, settled) => {
    expect(billingSettled(pending("checkout", before), after)).toBe(settled);
  });

  it.each([
    ["order still open", summary(sub(), { pending_order: { to_seats: 4, payment_link: "https://pay" } }), summary(sub(), { pending_order: { to_seats: 4, payment_link: "https://pay" } }), false],
    ["order not registered yet, nothing changed", summary(sub()), summary(sub()), false],
    ["seats went up", summary(sub(), { pending_order: { to_seats: 4, payment_link: "https://pay" } }), summary(sub({ seats: 4 })), true],
    ["a decrease got scheduled", summary(sub()), summary(sub({ scheduled_seats: 2 })), true],
  ])("seats: %s", (_name, before, after, settled) => {
    expect(billingSettled(pending("seats", before), after)).toBe(settled);
  });

  it.each([
    ["plan unchanged, nothing scheduled", null, sub(), false],
    ["plan switched", null, sub({ plan_id: "pro" }), true],
    ["new plan scheduled", null, sub({ scheduled_plan_id: "pro" }), true],
    ["the plan scheduled earlier is still the one scheduled", "pro", sub({ scheduled_plan_id: "pro" }), false],
    ["another plan than the earlier scheduled one", "pro", sub({ scheduled_plan_id: "max" }), true],
    ["switched with an earlier schedule", "pro", sub({ plan_id: "pro", scheduled_plan_id: null }), true],
  ])("plan: %s", (_name, scheduledBefore, after, settled) => {
    const before = summary(sub({ scheduled_plan_id: scheduledBefore }));
    expect(billingSettled(pending("plan", before, "basic"), summary(after))).toBe(settled);
  });

  it("plan: the subscription gone is not a change", () => {
    expect(billingSettled(pending("plan", summary(sub()), "basic"), summary(null))).toBe(false);
  });
});
