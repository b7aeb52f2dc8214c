// Rules of the billing tab that depend on the workspace type and on what the service reported:
// the seat texts, the seats a picker offers, and when an awaited payment counts as done.
import type { BillingSummary, Subscription } from "../../lib/api/records.js";

/** How a workspace type is spoken of in seat texts; a company workspace is never called personal. */
const isCompany = (type: string) => type === "ENTERPRISE";

/** Seats the plan picker offers: only a team chooses; it cannot go below what is in use. */
export function pickerSeats(type: string, seatsUsed: number): { chooses: boolean; min: number; start: number } {
  if (type !== "TEAM") return { chooses: false, min: 1, start: 1 };
  return { chooses: true, min: Math.max(seatsUsed, 1), start: Math.max(seatsUsed, 2) };
}

/** The picker's first line, before the country of the prices. */
export function pickerSeatLine(type: string): string {
  if (type === "TEAM") return "Every member and open invite takes a seat. ";
  return isCompany(type) ? "This company workspace has one seat here. " : "A personal workspace has one seat, yours. ";
}

export function noPlansLine(type: string): string {
  if (type === "TEAM") return "No plans are on sale for teams right now. Check back soon.";
  return isCompany(type)
    ? "No plans are on sale for company workspaces right now. Check back soon."
    : "No plans are on sale for personal workspaces right now. Check back soon.";
}

export const seatWord = (n: number) => (n === 1 ? "seat" : "seats");

/** The line of the seats card under the count: free seats of a team, else the one seat. */
export function seatsCardLine(type: string, summary: Pick<BillingSummary, "seats_free">, subscription: Pick<Subscription, "status"> | null):
  { text: string; full: boolean } {
  if (type === "TEAM") {
    if (summary.seats_free <= 0) {
      return {
        full: true,
        text: subscription?.status === "TRIALING"
          ? "Every trial seat is taken. Pick a plan to add more people."
          : "Every seat is taken. Buy a seat to invite someone.",
      };
    }
    return { full: false, text: `${summary.seats_free} free ${seatWord(summary.seats_free)} for new members or invites.` };
  }
  return { full: false, text: isCompany(type) ? "This company workspace has one seat here." : "A personal workspace has one seat." };
}

export type PendingKind = "checkout" | "seats" | "plan";

/** A payment the page waits for after sending the user to the browser. */
export interface PendingPayment {
  kind: PendingKind;
  since: number;
  /** The summary when the wait started. */
  before: BillingSummary;
  /** For a plan change: the plan before. */
  planBefore?: string | null;
}

const LIVE = new Set(["ACTIVE", "ON_HOLD"]);

/**
 * Whether the summary shows the awaited payment as done. Each kind needs a change against the
 * summary the wait started with, so a summary that merely lacks an open order, or still carries a
 * plan that was already scheduled before, never reads as a finished payment.
 */
export function billingSettled(pending: PendingPayment, summary: BillingSummary): boolean {
  const now = summary.subscription;
  const was = pending.before.subscription;
  switch (pending.kind) {
    case "checkout":
      return !!now && LIVE.has(now.status) && !(was && was.id === now.id && LIVE.has(was.status));
    case "seats":
      return summary.pending_order === null && !!now &&
        (now.seats !== was?.seats || (now.scheduled_seats ?? null) !== (was?.scheduled_seats ?? null));
    case "plan":
      if (!now) return false;
      if (now.plan_id !== (pending.planBefore ?? was?.plan_id)) return true;
      return !!now.scheduled_plan_id && now.scheduled_plan_id !== (was?.scheduled_plan_id ?? null);
  }
}

export const PENDING_INFO: Record<PendingKind, string> = {
  checkout: "Payment received. Your plan is active.",
  seats: "Seats updated.",
  plan: "Plan updated.",
};

/** Only web pages are opened from what the billing service hands back. */
export function isWebAddress(url: string | null | undefined): url is string {
  if (!url) return false;
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

export const PAYMENT_FAILED = "The payment didn't go through, so nothing was charged. Try again or use another payment method.";

export const NOT_A_WEB_PAGE = "The payment page's address isn't a web address, so it wasn't opened.";

export const BILLING_POLL_MS = 4_000;
export const PENDING_PAYMENT_WAIT_MS = 300_000;

export const ENDED_STATUSES: ReadonlySet<string> = new Set(["CANCELLED", "EXPIRED", "FAILED"]);

export const SUBSCRIPTION_BADGES: Record<string, { label: string; tone: "working" | "needs-you" | "stuck" | "neutral" }> = {
  PENDING: { label: "Waiting for payment", tone: "needs-you" },
  ACTIVE: { label: "Active", tone: "working" },
  ON_HOLD: { label: "Payment failed", tone: "stuck" },
  CANCELLED: { label: "Cancelled", tone: "neutral" },
  EXPIRED: { label: "Ended", tone: "neutral" },
  FAILED: { label: "Payment failed", tone: "stuck" },
  TRIALING: { label: "Trial", tone: "working" },
};

export function paymentBadge(status: string): { label: string; tone: "working" | "needs-you" | "stuck" | "neutral" } {
  if (status === "succeeded") return { label: "Paid", tone: "working" };
  if (status === "failed") return { label: "Failed", tone: "stuck" };
  if (status === "cancelled") return { label: "Cancelled", tone: "neutral" };
  return { label: "Processing", tone: "needs-you" };
}
