import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { BillingSummary, Payment, Plan, Subscription, Workspace } from "../../lib/api/records.js";
import { BILLING_RETURN_EVENT } from "../../lib/desktop/deepLinks.js";
import { billingTestPage } from "./testing.js";
import { BillingPage, PaymentRow } from "./BillingPage.js";

// Noon of a local day: it reads as that day in every time zone the tests run in.
const localNoon = (year: number, month: number, day: number) => new Date(year, month - 1, day, 12).toISOString();

configure({ asyncUtilTimeout: 3000 });

const team = { id: "org-1", name: "Demo Studio", type: "TEAM", role: "OWNER", status: "ACTIVE", created_at: "2026-01-01T00:00:00Z" } as Workspace;
const plan: Plan = { id: "team", name: "Team", description: "For teams", billing_cycle: "MONTHLY", price: { amount: 1000, currency: "USD" }, features: [],
  user_types: ["TEAM"], is_recommended: true, visibility: { order: 1, badge: null } };
const sub = (patch: Partial<Subscription> = {}): Subscription => ({
  id: "s1", status: "ACTIVE", plan_id: "team", plan_name: "Team", billing_cycle: "MONTHLY", seats: 3, amount_per_seat: 1000, currency: "USD", country: "US",
  current_period_end: localNoon(2027, 1, 20), cancel_at_period_end: false, grace_ends_at: null, scheduled_plan_id: null, scheduled_plan_name: null, scheduled_seats: null, ...patch,
});
const summary = (subscription: Subscription | null, patch: Partial<BillingSummary> = {}): BillingSummary => ({
  enabled: true, can_manage: true, organization_type: "TEAM", trial: null, subscription, seats_used: 2, seats_free: 1, pending_order: null, ...patch,
});

const page = billingTestPage();
let service: ReturnType<typeof page.serve>;

const focus = () => act(() => void window.dispatchEvent(new Event("focus")));

describe("the billing tab", () => {
  it("opens checkout, waits, and says the plan is active only once the service shows it", async () => {
    let now = summary(null);
    service = page.serve({
      "GET /organizations/org-1/billing": () => now,
      "GET /plans": { plans: [plan], trial_user_types: [] },
      "POST /organizations/org-1/billing/checkout": { checkout_url: "https://pay.example/checkout/1" },
      "GET /organizations/org-1/billing/payments": { payments: [] },
    });
    render(<BillingPage workspace={team} />);
    fireEvent.click(await screen.findByRole("button", { name: "Continue to payment" }));
    await screen.findByText("Finish paying in your browser");
    expect(page.opened).toEqual(["https://pay.example/checkout/1"]);
    now = summary(sub({ status: "PENDING" }));
    focus();
    await waitFor(() => expect(service!.calls("GET", "/organizations/org-1/billing").length).toBeGreaterThanOrEqual(2));
    expect(screen.queryByText("Payment received. Your plan is active.")).toBeNull();
    expect(screen.getByText("Finish paying in your browser")).toBeTruthy();
    now = summary(sub());
    focus();
    await screen.findByText("Payment received. Your plan is active.");
    expect(screen.queryByText("Finish paying in your browser")).toBeNull();
  });

  it("a failed return ends the wait with the error", async () => {
    service = page.serve({
      "GET /organizations/org-1/billing": summary(null),
      "GET /plans": { plans: [plan], trial_user_types: [] },
      "POST /organizations/org-1/billing/checkout": { checkout_url: "https://pay.example/checkout/2" },
    });
    render(<BillingPage workspace={team} />);
    fireEvent.click(await screen.findByRole("button", { name: "Continue to payment" }));
    await screen.findByText("Finish paying in your browser");
    act(() => void window.dispatchEvent(new CustomEvent(BILLING_RETURN_EVENT, { detail: { status: "failed" } })));
    await screen.findByText("The payment didn't go through, so nothing was charged. Try again or use another payment method.");
    expect(screen.queryByText("Finish paying in your browser")).toBeNull();
  });

  it("opens no checkout address that is not a web page", async () => {
    service = page.serve({
      "GET /organizations/org-1/billing": summary(null),
      "GET /plans": { plans: [plan], trial_user_types: [] },
      "POST /organizations/org-1/billing/checkout": { checkout_url: "javascript:alert(1)" },
    });
    render(<BillingPage workspace={team} />);
    fireEvent.click(await screen.findByRole("button", { name: "Continue to payment" }));
    await screen.findByText("The payment page's address isn't a web address, so it wasn't opened.");
    expect(page.opened).toEqual([]);
    expect(screen.queryByText("Finish paying in your browser")).toBeNull();
  });

  it("an account on hold without a grace date, with the portal opened only for a web address", async () => {
    let url = "file:///etc/passwd";
    service = page.serve({
      "GET /organizations/org-1/billing": summary(sub({ status: "ON_HOLD" })),
      "POST /organizations/org-1/billing/portal": () => ({ url }),
      "GET /organizations/org-1/billing/payments": { payments: [] },
    });
    render(<BillingPage workspace={team} />);
    expect(await screen.findByText("Update your payment method to keep your seats. Dodo retries the charge meanwhile.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Update payment method" }));
    await screen.findByText("The payment page's address isn't a web address, so it wasn't opened.");
    expect(page.opened).toEqual([]);
    url = "https://portal.example/1";
    fireEvent.click(screen.getByRole("button", { name: "Payment method and invoices" }));
    await waitFor(() => expect(page.opened).toEqual(["https://portal.example/1"]));
    expect(screen.getByText("Payments show up here once Dodo Payments confirms them.")).toBeTruthy();
  });

  it("cancels after asking, and says until when the plan stays", async () => {
    service = page.serve({
      "GET /organizations/org-1/billing": summary(sub()),
      "POST /organizations/org-1/billing/cancel": { cancelled: true },
      "GET /organizations/org-1/billing/payments": { payments: [] },
    });
    render(<BillingPage workspace={team} />);
    fireEvent.click(await screen.findByRole("button", { name: "Cancel plan" }));
    const dialog = screen.getByRole("dialog", { name: "Cancel Team?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel plan" }));
    await screen.findByText("Your plan stays on until January 20, 2027, then ends.");
    expect(service.calls("POST", "/organizations/org-1/billing/cancel")).toHaveLength(1);
  });

  it("a company workspace's seats card does not call it personal", async () => {
    service = page.serve({ "GET /organizations/org-3/billing": summary(sub(), { organization_type: "ENTERPRISE" }), "GET /organizations/org-3/billing/payments": { payments: [] } });
    render(<BillingPage workspace={{ ...team, id: "org-3", type: "ENTERPRISE" }} />);
    const seats = await screen.findByRole("region", { name: "Seats" });
    expect(within(seats).getByText("This company workspace has one seat here.")).toBeTruthy();
  });
});

describe("changing a running plan", () => {
  const business: Plan = { ...plan, id: "business", name: "Business", price: { amount: 2000, currency: "USD" }, is_recommended: false, visibility: { order: 2, badge: null } };
  const later = { effective: "now", charge_now: 1500, next_bill_amount: 6000, currency: "USD", next_billing_date: localNoon(2027, 1, 20) };

  it("pays an upgrade in the browser and says \"Plan updated.\" only once the summary shows the new plan", async () => {
    // The plan was already moving to another one before: that alone is no sign of this payment.
    let now = summary(sub({ scheduled_plan_id: "solo", scheduled_plan_name: "Solo" }));
    service = page.serve({
      "GET /organizations/org-1/billing": () => now,
      "GET /plans": { plans: [plan, business], trial_user_types: [] },
      "POST /organizations/org-1/billing/plan/preview": later,
      "POST /organizations/org-1/billing/plan": { effective: "now", payment_link: "https://pay.example/plan/1" },
      "GET /organizations/org-1/billing/payments": { payments: [] },
    });
    render(<BillingPage workspace={team} />);
    fireEvent.click(await screen.findByRole("button", { name: "Change plan" }));
    const dialog = screen.getByRole("dialog", { name: "Change plan" });
    expect(within(dialog).getByRole("button", { name: "Pick a plan" })).toHaveProperty("disabled", true);
    fireEvent.click(await within(dialog).findByRole("button", { name: /Business/ }));
    expect(within(dialog).getByText("Working out the price…")).toBeTruthy();
    await within(dialog).findByText("$15");
    expect(within(dialog).getByText("$60 / month")).toBeTruthy();
    expect(service.calls("POST", "/organizations/org-1/billing/plan/preview").map((c) => c.body)).toEqual([{ plan_id: "business" }]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Switch to Business" }));
    await screen.findByText("Waiting for the payment to go through");
    expect(page.opened).toEqual(["https://pay.example/plan/1"]);

    focus();
    await waitFor(() => expect(service!.calls("GET", "/organizations/org-1/billing").length).toBeGreaterThanOrEqual(3));
    expect(screen.queryByText("Plan updated.")).toBeNull();
    now = summary(sub({ plan_id: "business", plan_name: "Business", amount_per_seat: 2000 }));
    focus();
    await screen.findByText("Plan updated.");
    expect(screen.queryByText("Waiting for the payment to go through")).toBeNull();
  });

  it("a cheaper plan starts at the next bill without any waiting", async () => {
    const cheaper = { ...plan, id: "lite", name: "Lite", price: { amount: 500, currency: "USD" } };
    service = page.serve({
      "GET /organizations/org-1/billing": summary(sub()),
      "GET /plans": { plans: [plan, cheaper], trial_user_types: [] },
      "POST /organizations/org-1/billing/plan/preview": { ...later, effective: "next_billing_date", charge_now: 0, next_bill_amount: 1500 },
      "POST /organizations/org-1/billing/plan": { effective: "next_billing_date", payment_link: null },
      "GET /organizations/org-1/billing/payments": { payments: [] },
    });
    render(<BillingPage workspace={team} />);
    fireEvent.click(await screen.findByRole("button", { name: "Change plan" }));
    const dialog = screen.getByRole("dialog", { name: "Change plan" });
    fireEvent.click(await within(dialog).findByRole("button", { name: /Lite/ }));
    await within(dialog).findByText("Nothing changes until your next bill");
    fireEvent.click(within(dialog).getByRole("button", { name: "Switch to Lite" }));
    await screen.findByText("Your new plan starts at your next bill.");
    expect(screen.queryByText("Waiting for the payment to go through")).toBeNull();
    expect(page.opened).toEqual([]);
  });

  it("fewer seats are scheduled for the next bill; more seats open the bank's page only when it is a web page", async () => {
    let link = "javascript:alert(1)";
    service = page.serve({
      "GET /organizations/org-1/billing": summary(sub()),
      "POST /organizations/org-1/billing/seats/preview": (body: unknown) => ((body as { seats: number }).seats > 3 ? later : { ...later, effective: "next_billing_date" }),
      "POST /organizations/org-1/billing/seats": (body: unknown) => ((body as { seats: number }).seats > 3
        ? { order: { status: "PENDING", to_seats: 4 }, payment_link: link }
        : { order: { status: "SCHEDULED", to_seats: 2 }, payment_link: null }),
      "GET /organizations/org-1/billing/payments": { payments: [] },
    });
    render(<BillingPage workspace={team} />);
    fireEvent.click(await screen.findByRole("button", { name: "Change seats" }));
    let dialog = screen.getByRole("dialog", { name: "Change seats" });
    expect(within(dialog).getByText("You have 3 seats, 2 in use. Each seat is $10 / month.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "One seat fewer" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "One seat fewer" }));
    expect(within(dialog).getByRole("button", { name: "One seat fewer" })).toHaveProperty("disabled", true);
    expect(within(dialog).getByText("You keep every seat until then. No refund for the rest of this period.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Go to 2 seats on January 20, 2027" }));
    await screen.findByText("You go to 2 seats on your next billing date.");

    fireEvent.click(screen.getByRole("button", { name: "Change seats" }));
    dialog = screen.getByRole("dialog", { name: "Change seats" });
    expect(within(dialog).getByRole("button", { name: "Add 1 seat" })).toHaveProperty("disabled", true);
    fireEvent.click(await within(dialog).findByRole("button", { name: "Pay $15 and add 1 seat" }));
    await screen.findByText("The payment page's address isn't a web address, so it wasn't opened.");
    expect(page.opened).toEqual([]);
    expect(screen.queryByText("Waiting for the payment to go through")).toBeNull();

    link = "https://pay.example/seats/1";
    fireEvent.click(screen.getByRole("button", { name: "Change seats" }));
    fireEvent.click(await within(screen.getByRole("dialog", { name: "Change seats" })).findByRole("button", { name: "Pay $15 and add 1 seat" }));
    await screen.findByText("Waiting for the payment to go through");
    expect(page.opened).toEqual(["https://pay.example/seats/1"]);
  });
});

describe("a payment row", () => {
  const payment = (patch: Partial<Payment>): Payment => ({ id: "p", status: "succeeded", amount: 4950, tax: 450, currency: "USD", created_at: localNoon(2026, 5, 1),
    paid_at: localNoon(2026, 5, 2), invoice_url: "https://inv.example/1", error_message: null, ...patch });
  it.each([
    ["paid with tax", payment({}), ["May 2, 2026", "incl. $4.50 tax", "Paid", "$49.50"], true],
    ["an error instead of tax", payment({ status: "failed", error_message: "Card declined", paid_at: null }), ["May 1, 2026", "Card declined", "Failed"], true],
    ["an invoice that is not a web page", payment({ invoice_url: "javascript:alert(1)", status: "pending" }), ["Processing"], false],
  ])("%s", (_name, row, texts, invoice) => {
    render(<PaymentRow payment={row} />);
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Open invoice for/ }) !== null).toBe(invoice);
    if (row.error_message) expect(screen.queryByText(/tax/)).toBeNull();
  });
});
