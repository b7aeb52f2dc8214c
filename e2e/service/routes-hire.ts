// What a new workspace meets on its way to its first bot: the plans and their prices, the billing
// summary with its free trial, checkout at the outside payment page (which a test "pays" and then
// comes back from through the `vesko://billing` link), and the AI helper that drafts a bot from a brief. Every route checks the login,
// the workspace and the role like the service does.
import { randomUUID } from "node:crypto";
import { isManager, managedWorkspace, route, workspaceOf, type Route } from "./access.ts";
import { fail, integer, optionalText, text, type Context } from "./http.ts";
import type { Store, Subscription, Workspace, WorkspaceType } from "./store.ts";
import { finishOrder, openSeatOrder, recordPayment } from "./routes-billing.ts";

// Plans

interface PlanRecord {
  id: string;
  name: string;
  description: string;
  billing_cycle: "MONTHLY" | "YEARLY";
  price: { amount: number; currency: string };
  features: { key: string; label: string }[];
  user_types: WorkspaceType[];
  is_recommended: boolean;
  visibility: { order: number | null; badge: string | null };
}

const feature = (key: string, label: string) => ({ key, label });
const SOLO_FEATURES = [feature("bots", "3 bots"), feature("computer", "20 computer hours a month"), feature("apps", "Every app")];
const TEAM_FEATURES = [
  feature("bots", "10 bots per seat"),
  feature("computer", "60 computer hours a month"),
  feature("apps", "Every app, personal or shared accounts"),
  feature("groups", "Group chats"),
  feature("audit", "Audit log"),
];
const BUSINESS_FEATURES = [...TEAM_FEATURES, feature("sso", "Single sign-on"), feature("support", "Priority support")];

function plan(id: string, name: string, description: string, monthly: number, userTypes: WorkspaceType[], features: PlanRecord["features"], order: number, recommended = false): PlanRecord[] {
  const base = { name, description, features, user_types: userTypes, is_recommended: recommended };
  return [
    { ...base, id: `${id}-monthly`, billing_cycle: "MONTHLY", price: { amount: monthly, currency: "USD" }, visibility: { order, badge: null } },
    // A year costs ten months.
    { ...base, id: `${id}-yearly`, billing_cycle: "YEARLY", price: { amount: monthly * 10, currency: "USD" }, visibility: { order, badge: null } },
  ];
}

export const PLANS: readonly PlanRecord[] = [
  ...plan("solo", "Solo", "For one person and their bots.", 1_200, ["INDIVIDUAL"], SOLO_FEATURES, 1),
  ...plan("team", "Team", "For a team that shares its bots.", 2_500, ["TEAM", "ENTERPRISE"], TEAM_FEATURES, 2, true),
  ...plan("business", "Business", "For a company with many teams.", 4_900, ["TEAM", "ENTERPRISE"], BUSINESS_FEATURES, 3),
];

/** The workspace types a free trial is offered to. */
const TRIAL_TYPES: readonly WorkspaceType[] = ["TEAM"];
const TRIAL = { days: 14, seats: 5, plan_id: "team-monthly", plan_name: "Team" };

function countryOf(value: unknown): string {
  if (typeof value !== "string" || !/^[A-Za-z]{2}$/.test(value)) return fail(400, "INVALID_REQUEST", "country must be a two-letter country code");
  return value.toUpperCase();
}

function plans({ query }: Context) {
  const asked = query.get("country");
  const country = asked === null || asked === "" ? "US" : countryOf(asked);
  return { plans: structuredClone(PLANS), trial_user_types: [...TRIAL_TYPES], country };
}

const fitsType = (plan: PlanRecord, type: WorkspaceType) =>
  type === "INDIVIDUAL" ? plan.user_types.includes("INDIVIDUAL") : plan.user_types.some((t) => t === "TEAM" || t === "ENTERPRISE");

// Billing

const seatsUsed = (store: Store, workspace: Workspace) => store.membersOf(workspace.id).filter((m) => m.status !== "SUSPENDED").length;

const ENDED = new Set(["CANCELLED", "EXPIRED", "FAILED"]);

function summaryOf(store: Store, workspace: Workspace, manager: boolean) {
  const subscription = store.subscriptions.get(workspace.id) ?? null;
  const used = seatsUsed(store, workspace);
  const trialOffered = TRIAL_TYPES.includes(workspace.type) && !subscription?.trial_used;
  return {
    enabled: true,
    can_manage: manager,
    organization_type: workspace.type,
    trial: trialOffered ? { days: TRIAL.days, seats: TRIAL.seats, plan_name: TRIAL.plan_name } : null,
    subscription: subscription ? publicSubscription(subscription) : null,
    seats_used: used,
    seats_free: subscription && !ENDED.has(subscription.status) ? Math.max(0, subscription.seats - used) : 0,
    pending_order: openSeatOrder(store, workspace.id),
  };
}

export function publicSubscription(subscription: Subscription) {
  const { trial_used: _trialUsed, checkout: _checkout, ...shown } = subscription;
  return { ...shown };
}

function billingSummary({ store, user, params }: Context) {
  const { workspace, member } = workspaceOf(store, user, params.org ?? "");
  return summaryOf(store, workspace, isManager(member.role));
}

function newSubscription(store: Store, plan: PlanRecord, seats: number, country: string, status: Subscription["status"], days: number): Subscription {
  return {
    id: randomUUID(),
    status,
    plan_id: plan.id,
    plan_name: plan.name,
    billing_cycle: plan.billing_cycle,
    seats,
    amount_per_seat: plan.price.amount,
    currency: plan.price.currency,
    country,
    current_period_end: new Date(store.now() + days * 24 * 3600 * 1000).toISOString(),
    cancel_at_period_end: false,
    grace_ends_at: null,
    scheduled_plan_id: null,
    scheduled_plan_name: null,
    scheduled_seats: null,
    trial_used: false,
    checkout: null,
  };
}

function startTrial({ store, user, params, body }: Context) {
  const { workspace } = managedWorkspace(store, user, params.org ?? "", "billing");
  const country = body.country === undefined || body.country === null || body.country === "" ? "US" : countryOf(body.country);
  if (!TRIAL_TYPES.includes(workspace.type)) fail(400, "TRIAL_NOT_AVAILABLE", "a free trial is not offered for this workspace type");
  const current = store.subscriptions.get(workspace.id);
  if (current?.trial_used) fail(409, "TRIAL_ALREADY_USED", "this workspace has already had its free trial");
  if (current && !ENDED.has(current.status) && current.status !== "PENDING") fail(409, "SUBSCRIPTION_EXISTS", "this workspace already has a plan");
  const teamPlan = PLANS.find((p) => p.id === TRIAL.plan_id)!;
  const trial = newSubscription(store, teamPlan, TRIAL.seats, country, "TRIALING", TRIAL.days);
  trial.trial_used = true;
  store.subscriptions.set(workspace.id, trial);
  return summaryOf(store, workspace, true);
}

/** The outside payment page's address; its last segment is the checkout's id. */
export const CHECKOUT_BASE = "https://pay.vesko.test/checkout/";

function checkout({ store, user, params, body }: Context) {
  const { workspace } = managedWorkspace(store, user, params.org ?? "", "billing");
  const planId = text(body, "plan_id", { max: 80 });
  const seats = integer(body.seats, "seats", 1, 1000);
  const country = countryOf(body.country);
  const chosen = PLANS.find((p) => p.id === planId);
  if (!chosen) return fail(404, "PLAN_NOT_FOUND", "plan not found");
  if (!fitsType(chosen, workspace.type)) fail(400, "PLAN_NOT_AVAILABLE", "this plan is not offered for this workspace type");
  if (workspace.type !== "TEAM" && seats !== 1) fail(400, "VALIDATION_ERROR", "a personal workspace has one seat");
  if (seats < seatsUsed(store, workspace)) fail(400, "VALIDATION_ERROR", "seats can't be fewer than the seats in use");
  const current = store.subscriptions.get(workspace.id);
  if (current && (current.status === "ACTIVE" || current.status === "ON_HOLD")) fail(409, "SUBSCRIPTION_EXISTS", "this workspace already has a plan");
  const pending = newSubscription(store, chosen, seats, country, "PENDING", chosen.billing_cycle === "YEARLY" ? 365 : 30);
  pending.trial_used = current?.trial_used ?? false;
  pending.checkout = randomUUID();
  store.subscriptions.set(workspace.id, pending);
  return { checkout_url: `${CHECKOUT_BASE}${pending.checkout}` };
}

/**
 * The outside payment page's "Pay" (or "Cancel"): public like that page, reached by the
 * checkout's id alone. Paying turns the pending plan on; either way the answer is the link the
 * page would send the browser back to.
 */
function finishCheckout({ store, params, body }: Context) {
  const id = params.checkout ?? "";
  const outcome = body.outcome === undefined ? "succeeded" : body.outcome;
  if (outcome !== "succeeded" && outcome !== "failed" && outcome !== "cancelled") return fail(400, "INVALID_REQUEST_BODY", "outcome must be succeeded, failed or cancelled");
  for (const [orgId, subscription] of store.subscriptions) {
    if (subscription.checkout !== id || subscription.status !== "PENDING") continue;
    if (outcome !== "cancelled") recordPayment(store, orgId, subscription.amount_per_seat * subscription.seats, subscription.currency, outcome);
    // A declined card leaves the page open for another try.
    if (outcome === "failed") return { return_url: "vesko://billing?status=failed" };
    subscription.checkout = null;
    if (outcome === "succeeded") subscription.status = "ACTIVE";
    store.changed();
    return { return_url: `vesko://billing?status=${outcome}` };
  }
  return finishOrder(store, id, outcome) ?? fail(404, "NOT_FOUND", "checkout not found");
}

// The AI helper: deterministic drafts, so that tests know what comes back.

const BRIEF_MAX = 2_000;

function sentencesOf(textValue: string): string[] {
  return textValue
    .split(/(?<=[.!?])\s+|\n+/)
    .map((part) => part.trim().replace(/[.!?]+$/, ""))
    .filter((part) => part !== "");
}

const capitalise = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

/** A name of two words taken from the brief's first longer words. */
function nameFrom(brief: string): string {
  const words = brief.toLowerCase().match(/[a-z]{5,}/g) ?? [];
  const picked = [...new Set(words)].filter((w) => !["every", "their", "about", "which", "where", "check", "should"].includes(w)).slice(0, 2);
  return picked.length > 0 ? `${picked.map(capitalise).join(" ")} Helper` : "Helper";
}

export function draftFor(brief: string) {
  const steps = sentencesOf(brief).slice(0, 6);
  const first = steps[0] ?? brief.trim();
  return {
    name: nameFrom(brief),
    title: first.length > 80 ? `${first.slice(0, 79).trimEnd()}…` : first,
    instruction: `You help with this job: ${brief.trim()}\n\nWork through it step by step, and ask before you send or post anything.`,
    steps,
    questions: [
      { question: "Where should the results go?", placeholder: "A Slack channel, an e-mail address or a doc", required: true },
      { question: "Anything it should leave alone?", placeholder: "Optional", required: false },
    ],
  };
}

function draftAgent({ body }: Context) {
  const brief = text(body, "brief");
  if ([...brief].length > BRIEF_MAX) fail(400, "VALIDATION_ERROR", `brief must be at most ${BRIEF_MAX} characters`);
  return draftFor(brief);
}

function improveInstruction({ body }: Context) {
  const original = text(body, "text", { max: 20_000 });
  optionalText(body, "name", { max: 80 });
  const steps = sentencesOf(original);
  return { instruction: steps.map((step, index) => `${index + 1}. ${capitalise(step)}.`).join("\n") };
}

export const HIRE_ROUTES: Route[] = [
  route("GET", "/plans", plans, "public"),
  route("GET", "/organizations/:org/billing", billingSummary),
  route("POST", "/organizations/:org/billing/trial", startTrial),
  route("POST", "/organizations/:org/billing/checkout", checkout),
  route("POST", "/checkout/:checkout/finish", finishCheckout, "public"),

  route("POST", "/ai/draft-agent", draftAgent),
  route("POST", "/ai/improve-instruction", improveInstruction),
];
