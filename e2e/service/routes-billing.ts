// A running plan and what it pays for: changes of seats and of plan with their price worked out
// first, cancel and resume, the customer portal, the payments with their invoices, the week's
// usage with its limits and top-ups, and the chat's refusals once a limit is reached. Payments
// that need the payer happen at the outside payment page, whose addresses are the stand-in's own
// (https://pay.vesko.test/...): a test "pays" there through `POST /checkout/:id/finish` and comes
// back through the `vesko://billing` link it answers. Every route checks the login, the
// workspace and the role like the service does.
import { randomUUID } from "node:crypto";
import { isManager, managedWorkspace, route, workspaceOf, type Route } from "./access.ts";
import { fail, integer, optionalBool, text, type Context } from "./http.ts";
import type { BillingOrder, PaymentRecord, Store, Subscription, UsageRecord, User, Workspace } from "./store.ts";
import { CHECKOUT_BASE, PLANS, publicSubscription } from "./routes-hire.ts";

export const PAY_BASE = "https://pay.vesko.test/";
const DAY_MS = 24 * 3600 * 1000;

const LIVE = new Set<Subscription["status"]>(["ACTIVE", "ON_HOLD"]);

const seatsUsed = (store: Store, workspace: Workspace) => store.membersOf(workspace.id).filter((m) => m.status !== "SUSPENDED").length;

/** The workspace's running plan, for its managers; anything else cannot be changed. */
function runningPlan(ctx: Context): { workspace: Workspace; subscription: Subscription } {
  const { workspace } = managedWorkspace(ctx.store, ctx.user, ctx.params.org ?? "", "billing");
  const subscription = ctx.store.subscriptions.get(workspace.id);
  if (!subscription || !LIVE.has(subscription.status)) return fail(400, "NO_SUBSCRIPTION", "there is no subscription");
  return { workspace, subscription };
}

/** The part of the current period still ahead (0..1), for what a change costs now. */
function periodLeft(store: Store, subscription: Subscription): number {
  if (!subscription.current_period_end) return 1;
  const length = (subscription.billing_cycle === "YEARLY" ? 365 : 30) * DAY_MS;
  return Math.min(1, Math.max(0, (Date.parse(subscription.current_period_end) - store.now()) / length));
}

const monthly = (amount: number, cycle: string) => (cycle === "YEARLY" ? amount / 12 : amount);

function preview(subscription: Subscription, now: boolean, chargeNow: number, nextBill: number) {
  return {
    effective: now ? "now" : "next_billing_date",
    charge_now: now ? Math.round(chargeNow) : 0,
    next_bill_amount: Math.round(nextBill),
    currency: subscription.currency,
    next_billing_date: subscription.current_period_end,
  };
}

function openOrder(store: Store, order: Omit<BillingOrder, "id">): BillingOrder {
  const kept = { ...order, id: randomUUID() };
  store.billingOrders.set(kept.id, kept);
  store.changed();
  return kept;
}

const orderLink = (order: BillingOrder) => `${CHECKOUT_BASE}${order.id}`;

// Seats

function seatChange(ctx: Context) {
  const { workspace, subscription } = runningPlan(ctx);
  const seats = integer(ctx.body.seats, "seats", 1, 1000);
  if (workspace.type !== "TEAM") fail(400, "VALIDATION_ERROR", "a personal workspace has one seat");
  if (seats < seatsUsed(ctx.store, workspace)) fail(400, "VALIDATION_ERROR", "seats can't be fewer than the seats in use");
  if (seats === subscription.seats) fail(400, "VALIDATION_ERROR", "that is the number of seats you have");
  return { subscription, seats };
}

function previewSeats(ctx: Context) {
  const { subscription, seats } = seatChange(ctx);
  const more = seats > subscription.seats;
  return preview(subscription, more, (seats - subscription.seats) * subscription.amount_per_seat * periodLeft(ctx.store, subscription), seats * subscription.amount_per_seat);
}

function changeSeats(ctx: Context) {
  const { subscription, seats } = seatChange(ctx);
  const { store } = ctx;
  if (seats < subscription.seats) {
    subscription.scheduled_seats = seats;
    store.changed();
    return { order: { status: "SCHEDULED", to_seats: seats }, payment_link: null };
  }
  for (const order of store.billingOrders.values()) if (order.org_id === ctx.params.org && order.kind === "seats") store.billingOrders.delete(order.id);
  const amount = Math.round((seats - subscription.seats) * subscription.amount_per_seat * periodLeft(store, subscription));
  const order = openOrder(store, { org_id: ctx.params.org ?? "", kind: "seats", seats, amount, currency: subscription.currency });
  return { order: { status: "PENDING", to_seats: seats }, payment_link: orderLink(order) };
}

/** The seat payment the payer still has to confirm, as the billing summary shows it. */
export function openSeatOrder(store: Store, orgId: string): { to_seats: number; payment_link: string } | null {
  for (const order of store.billingOrders.values()) {
    if (order.org_id === orgId && order.kind === "seats") return { to_seats: order.seats ?? 0, payment_link: orderLink(order) };
  }
  return null;
}

// Plans

function planChange(ctx: Context) {
  const { workspace, subscription } = runningPlan(ctx);
  const planId = text(ctx.body, "plan_id", { max: 80 });
  const chosen = PLANS.find((plan) => plan.id === planId);
  if (!chosen) return fail(404, "PLAN_NOT_FOUND", "plan not found");
  const fits = workspace.type === "INDIVIDUAL" ? chosen.user_types.includes("INDIVIDUAL") : chosen.user_types.some((t) => t === "TEAM" || t === "ENTERPRISE");
  if (!fits) fail(400, "PLAN_NOT_AVAILABLE", "this plan is not offered for this workspace type");
  if (chosen.id === subscription.plan_id) fail(400, "VALIDATION_ERROR", "this is the current plan");
  const upgrade = monthly(chosen.price.amount, chosen.billing_cycle) > monthly(subscription.amount_per_seat, subscription.billing_cycle);
  // What the rest of this period costs on the new plan, less what was paid for it on the old one.
  const chargeNow = (monthly(chosen.price.amount, chosen.billing_cycle) - monthly(subscription.amount_per_seat, subscription.billing_cycle))
    * (subscription.billing_cycle === "YEARLY" ? 12 : 1) * subscription.seats * periodLeft(ctx.store, subscription);
  return { subscription, chosen, upgrade, chargeNow };
}

function previewPlan(ctx: Context) {
  const { subscription, chosen, upgrade, chargeNow } = planChange(ctx);
  return preview(subscription, upgrade, chargeNow, chosen.price.amount * subscription.seats);
}

function changePlan(ctx: Context) {
  const { subscription, chosen, upgrade, chargeNow } = planChange(ctx);
  const { store } = ctx;
  if (!upgrade) {
    subscription.scheduled_plan_id = chosen.id;
    subscription.scheduled_plan_name = chosen.name;
    store.changed();
    return { effective: "next_billing_date", payment_link: null };
  }
  for (const order of store.billingOrders.values()) if (order.org_id === ctx.params.org && order.kind === "plan") store.billingOrders.delete(order.id);
  const order = openOrder(store, { org_id: ctx.params.org ?? "", kind: "plan", plan_id: chosen.id, amount: Math.round(chargeNow), currency: subscription.currency });
  return { effective: "now", payment_link: orderLink(order) };
}

// Cancel, resume, portal, payments

function cancel(ctx: Context) {
  const { subscription } = runningPlan(ctx);
  subscription.cancel_at_period_end = true;
  ctx.store.changed();
  return publicSubscription(subscription);
}

function resume(ctx: Context) {
  const { subscription } = runningPlan(ctx);
  if (!subscription.cancel_at_period_end) fail(400, "NOT_CANCELLED", "the plan is not being cancelled");
  subscription.cancel_at_period_end = false;
  ctx.store.changed();
  return publicSubscription(subscription);
}

function portal({ store, user, params }: Context) {
  const { workspace } = managedWorkspace(store, user, params.org ?? "", "billing");
  const subscription = store.subscriptions.get(workspace.id);
  if (!subscription || subscription.status === "PENDING") return fail(400, "NO_SUBSCRIPTION", "there is no subscription");
  return { url: `${PAY_BASE}portal/${subscription.id}` };
}

function payments({ store, user, params, query }: Context) {
  const { workspace } = managedWorkspace(store, user, params.org ?? "", "billing");
  const number = (name: string, fallback: number, min: number, max: number) => {
    const value = query.get(name);
    return value === null || value === "" ? fallback : integer(Number(value), name, min, max);
  };
  const limit = number("limit", 20, 1, 100);
  const offset = number("offset", 0, 0, 100_000);
  const own = [...store.payments.values()].filter((p) => p.org_id === workspace.id).sort((a, b) => b.created_at.localeCompare(a.created_at));
  return { payments: own.slice(offset, offset + limit).map(({ org_id: _org, ...shown }) => shown) };
}

/** Keeps a payment of the workspace, as the payment page reports it. */
export function recordPayment(store: Store, orgId: string, amount: number, currency: string, outcome: "succeeded" | "failed"): PaymentRecord {
  const id = randomUUID();
  const at = store.iso();
  const paid = outcome === "succeeded";
  const payment: PaymentRecord = {
    id,
    org_id: orgId,
    status: outcome,
    amount,
    tax: paid ? Math.round(amount * 0.1) : null,
    currency,
    created_at: at,
    paid_at: paid ? at : null,
    invoice_url: paid ? `${PAY_BASE}invoices/${id}` : null,
    error_message: paid ? null : "Your card was declined.",
  };
  store.payments.set(id, payment);
  store.changed();
  return payment;
}

/**
 * The payment page's "Pay", "Decline" or "Cancel" for an open order. Paying carries the change
 * out (the seats, the plan, the credit); either way the answer is the link back to the program.
 * Gives nothing when no order has that id.
 */
export function finishOrder(store: Store, id: string, outcome: "succeeded" | "failed" | "cancelled"): { return_url: string } | null {
  const order = store.billingOrders.get(id);
  if (!order) return null;
  if (outcome !== "cancelled") recordPayment(store, order.org_id, order.amount, order.currency, outcome);
  if (outcome === "failed") return { return_url: "vesko://billing?status=failed" };
  store.billingOrders.delete(id);
  if (outcome === "succeeded") {
    const subscription = store.subscriptions.get(order.org_id);
    if (order.kind === "top_up") {
      usageOf(store, order.org_id).credit_percent += TOP_UP_PACKS.find((pack) => pack.id === order.pack_id)?.credit_percent ?? 0;
    } else if (subscription && order.kind === "seats" && order.seats) {
      subscription.seats = order.seats;
      subscription.scheduled_seats = null;
    } else if (subscription && order.kind === "plan") {
      const plan = PLANS.find((p) => p.id === order.plan_id);
      if (plan) {
        Object.assign(subscription, { plan_id: plan.id, plan_name: plan.name, billing_cycle: plan.billing_cycle, amount_per_seat: plan.price.amount });
        subscription.scheduled_plan_id = null;
        subscription.scheduled_plan_name = null;
      }
    }
  }
  store.changed();
  return { return_url: `vesko://billing?status=${outcome}` };
}

// Usage

export const TOP_UP_PACKS = [
  { id: "pack-small", price_cents: 1_000, currency: "USD", credit_percent: 25 },
  { id: "pack-large", price_cents: 3_000, currency: "USD", credit_percent: 100 },
] as const;

const freshUsage = (): UsageRecord => ({
  budget_percent: 0,
  credit_percent: 0,
  ai_share: 0.8,
  cheaper_model_fallback: false,
  member_cap_percent: null,
  members: {},
});

function usageOf(store: Store, orgId: string): UsageRecord {
  let record = store.usage.get(orgId);
  if (!record) {
    record = freshUsage();
    store.usage.set(orgId, record);
  }
  return record;
}

/** Usage is measured while a plan runs (or its trial); otherwise it is not limited. */
function metered(store: Store, orgId: string): Subscription | null {
  const subscription = store.subscriptions.get(orgId);
  return subscription && (LIVE.has(subscription.status) || subscription.status === "TRIALING") ? subscription : null;
}

/** Next Monday, 00:00 UTC: when the week's usage starts again. */
function weekReset(store: Store): string {
  const now = new Date(store.now());
  const days = (8 - now.getUTCDay()) % 7 || 7;
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() + days)).toISOString();
}

function usageFigures(record: UsageRecord) {
  const spent = Math.max(0, record.budget_percent - 100);
  const credit = Math.max(0, record.credit_percent - spent);
  const week = 100 + Math.max(record.credit_percent, spent);
  const used = (record.budget_percent / week) * 100;
  const exhausted = record.budget_percent >= week;
  return { credit, used, exhausted };
}

export function usageSummaryOf(store: Store, workspace: Workspace, user: User, manager: boolean) {
  const subscription = metered(store, workspace.id);
  const record = usageOf(store, workspace.id);
  const { credit, used, exhausted } = usageFigures(record);
  const people = store.membersOf(workspace.id).filter((m) => m.status === "ACTIVE" && m.user_id);
  return {
    metered: subscription !== null,
    state: !subscription ? "OK" : exhausted ? "EXHAUSTED" : used >= 80 ? "WARNING" : "OK",
    percent_used: subscription ? Math.min(100, used) : 0,
    budget_percent: subscription ? record.budget_percent : 0,
    credit_percent: credit,
    ai_percent: subscription ? used * record.ai_share : 0,
    computer_percent: subscription ? used * (1 - record.ai_share) : 0,
    you_percent: record.members[user.id] ?? 0,
    member_cap_percent: record.member_cap_percent,
    resets_at: subscription ? weekReset(store) : null,
    on_cheaper_model: !!subscription && exhausted && record.cheaper_model_fallback,
    cheaper_model_fallback: record.cheaper_model_fallback,
    can_manage: manager,
    plan_name: subscription?.plan_name ?? null,
    trial: subscription?.status === "TRIALING",
    top_up_packs: subscription ? TOP_UP_PACKS.map((pack) => ({ ...pack })) : [],
    members: manager
      ? people.map((m) => {
        const person = store.users.get(m.user_id!);
        const name = person ? `${person.first_name} ${person.last_name}`.trim() : "";
        return { user_id: m.user_id!, name, email: m.email, percent: record.members[m.user_id!] ?? 0 };
      })
      : [],
  };
}

function usageSummary({ store, user, params }: Context) {
  const { workspace, member } = workspaceOf(store, user, params.org ?? "");
  return usageSummaryOf(store, workspace, user, isManager(member.role));
}

function updateUsageSettings(ctx: Context) {
  const { store, user, params, body } = ctx;
  const { workspace } = managedWorkspace(store, user, params.org ?? "", "usage");
  const fallback = optionalBool(body, "cheaper_model_fallback");
  const cap = body.member_cap_percent;
  if (cap !== undefined && cap !== null) integer(cap, "member_cap_percent", 1, 100);
  const record = usageOf(store, workspace.id);
  if (fallback !== undefined) record.cheaper_model_fallback = fallback;
  if (cap !== undefined) record.member_cap_percent = cap as number | null;
  store.changed();
  return usageSummaryOf(store, workspace, user, true);
}

function buyTopUp({ store, user, params, body }: Context) {
  const { workspace } = managedWorkspace(store, user, params.org ?? "", "billing");
  const packId = text(body, "pack_id", { max: 80 });
  const pack = TOP_UP_PACKS.find((p) => p.id === packId);
  if (!pack) return fail(400, "UNKNOWN_TOP_UP_PACK", "unknown top-up pack");
  if (!metered(store, workspace.id)) fail(400, "NO_SUBSCRIPTION", "there is no subscription");
  const order = openOrder(store, { org_id: workspace.id, kind: "top_up", pack_id: pack.id, amount: pack.price_cents, currency: pack.currency });
  return { checkout_url: orderLink(order) };
}

function topUpPacks({ store, user, params }: Context) {
  const { workspace } = workspaceOf(store, user, params.org ?? "");
  return metered(store, workspace.id) ? TOP_UP_PACKS.map((pack) => ({ ...pack })) : [];
}

/** Why the chat refuses a new message of this member now, or nothing while usage is left. */
export function usageRefusal(store: Store, orgId: string, userId: string): { code: string; message: string } | null {
  if (!metered(store, orgId)) return null;
  const record = usageOf(store, orgId);
  if (usageFigures(record).exhausted && !record.cheaper_model_fallback) {
    return { code: "USAGE_LIMIT_REACHED", message: "This workspace has used its usage for the week. It starts again on Monday." };
  }
  if (record.member_cap_percent !== null && (record.members[userId] ?? 0) >= record.member_cap_percent) {
    return { code: "MEMBER_USAGE_LIMIT_REACHED", message: "You've used your share of this workspace's usage for the week." };
  }
  return null;
}

/** What one chat message uses of the week, in percent of the plan's weekly amount. */
const MESSAGE_USE = 0.5;

export function spendUsage(store: Store, orgId: string, userId: string): void {
  if (!metered(store, orgId)) return;
  const record = usageOf(store, orgId);
  record.budget_percent += MESSAGE_USE;
  record.members[userId] = (record.members[userId] ?? 0) + MESSAGE_USE;
  store.changed();
}

/**
 * Test control: sets a workspace's week of usage ({org_id, budget_percent, credit_percent,
 * ai_share, members, member_cap_percent, cheaper_model_fallback}).
 */
export function usageTestControl(store: Store, body: Record<string, unknown>): UsageRecord | { error: string } {
  const orgId = typeof body.org_id === "string" ? body.org_id : "";
  if (!store.workspaces.has(orgId)) return { error: "org_id must name a workspace" };
  const record = usageOf(store, orgId);
  const share = (value: unknown) => typeof value === "number" && Number.isFinite(value) && value >= 0;
  for (const field of ["budget_percent", "credit_percent", "ai_share"] as const) {
    if (body[field] === undefined) continue;
    if (!share(body[field])) return { error: `${field} must be a number of at least 0` };
    record[field] = body[field] as number;
  }
  if (body.members !== undefined) {
    if (typeof body.members !== "object" || body.members === null || Object.values(body.members).some((v) => !share(v))) return { error: "members must map user ids to percents" };
    record.members = { ...(body.members as Record<string, number>) };
  }
  if (body.member_cap_percent !== undefined) record.member_cap_percent = share(body.member_cap_percent) ? (body.member_cap_percent as number) : null;
  if (typeof body.cheaper_model_fallback === "boolean") record.cheaper_model_fallback = body.cheaper_model_fallback;
  store.changed();
  return { ...record };
}

export const BILLING_ROUTES: Route[] = [
  route("POST", "/organizations/:org/billing/seats/preview", previewSeats),
  route("POST", "/organizations/:org/billing/seats", changeSeats),
  route("POST", "/organizations/:org/billing/plan/preview", previewPlan),
  route("POST", "/organizations/:org/billing/plan", changePlan),
  route("POST", "/organizations/:org/billing/cancel", cancel),
  route("POST", "/organizations/:org/billing/resume", resume),
  route("POST", "/organizations/:org/billing/portal", portal),
  route("GET", "/organizations/:org/billing/payments", payments),
  route("GET", "/organizations/:org/billing/top-ups", topUpPacks),
  route("POST", "/organizations/:org/billing/top-ups", buyTopUp),
  route("GET", "/organizations/:org/usage", usageSummary),
  route("PUT", "/organizations/:org/usage/settings", updateUsageSettings),
];
