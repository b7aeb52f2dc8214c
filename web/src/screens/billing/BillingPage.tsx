// The "Plan and billing" settings tab: the plan, the seats, paying in the browser and waiting
// for the payment to show up, cancel and resume, the customer portal, and the payments.
import { useCallback, useEffect, useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { BillingSummary, Payment, Subscription, Workspace } from "../../lib/api/records.js";
import { useResource } from "../../lib/api/useResource.js";
import { openInBrowser } from "../../lib/desktop/links.js";
import { trialCountry } from "../../lib/format/country.js";
import { formatLongDate, formatShortDate } from "../../lib/format/dates.js";
import { formatMoney } from "../../lib/format/money.js";
import { Button, ConfirmDialog, ListSkeleton, Notice, ProgressBar, StatusBadge } from "../../ui/primitives/index.js";
import { LoadError, ResourceView, SettingsHeading } from "../settings/parts.js";
import { PlanPicker } from "./PlanPicker.js";
import { cycleWord } from "./plans.js";
import {
  billingSettled, ENDED_STATUSES, isWebAddress, PAYMENT_FAILED, PENDING_INFO, paymentBadge,
  seatsCardLine, seatWord, SUBSCRIPTION_BADGES, type PendingKind, type PendingPayment,
} from "./rules.js";
import { TrialOffer } from "./TrialOffer.js";
import { failureText, openBillingPage, usePaymentWait } from "./open.js";
import { ChangePlanDialog, ChangeSeatsDialog, type ChangePlanAnswer, type ChangeSeatsAnswer } from "./ChangeDialogs.js";


export function BillingPage({ workspace }: { workspace: Workspace }) {
  const summary = useResource<BillingSummary>(`billing:${workspace.id}`, () => apiClient().billingApi.summary(workspace.id));
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<"seats" | "plan" | "cancel" | null>(null);
  const [paymentsRefresh, setPaymentsRefresh] = useState(0);
  const { reload } = summary;

  useEffect(() => {
    window.addEventListener("focus", reload);
    return () => window.removeEventListener("focus", reload);
  }, [reload]);

  const [pending, setPending] = usePaymentWait<PendingPayment>(summary.data, {
    reload,
    // Only a newer summary than the one the wait started with can show the payment.
    settled: (waited) => !!summary.data && summary.data !== waited.before && billingSettled(waited, summary.data),
    onSettled: (waited) => {
      setPaymentsRefresh((n) => n + 1);
      setInfo(PENDING_INFO[waited.kind]);
    },
    onFailed: () => {
      setInfo(null);
      setError(PAYMENT_FAILED);
    },
  });

  const startWaiting = (kind: PendingKind, before: BillingSummary) =>
    setPending({ kind, since: Date.now(), before, planBefore: before.subscription?.plan_id ?? null });

  const act = useCallback(async (action: () => Promise<unknown>) => {
    setBusy(true);
    setInfo(null);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
      reload();
    }
  }, [reload]);

  const portal = () => act(async () => {
    const answer = await apiClient().billingApi.portal(workspace.id);
    await openBillingPage(answer.url, false);
  });

  return (
    <>
      <SettingsHeading title="Plan and billing" />
      <ResourceView resource={summary} loadingLabel="Loading billing…" render={(data) => {
        const sub = data.subscription;
        const ended = !sub || ENDED_STATUSES.has(sub.status);
        const live = !!sub && !ended && sub.status !== "PENDING";
        return (
          <>
            {!data.enabled ? <Notice>Plans can't be bought yet. Billing is being set up; check back soon.</Notice> : null}
            {info ? <Notice>{info}</Notice> : null}
            {error ? <Notice tone="error">{error}</Notice> : null}
            {pending ? (
              <div role="status" className="vesko-b-status">
                <p className="vesko-b-strong">{pending.kind === "checkout" ? "Finish paying in your browser" : "Waiting for the payment to go through"}</p>
                <p className="vesko-b-muted">{pending.kind === "checkout" ? "Once you've paid, the browser brings you back here and your plan turns on." : "This page updates on its own once Dodo Payments confirms it."}</p>
                <Button size="sm" variant="outline" onClick={reload}>Check now</Button>
              </div>
            ) : null}
            {sub?.status === "ON_HOLD" ? (
              <div role="alert" className="vesko-b-status vesko-b-status-stuck">
                <p className="vesko-b-strong">Your last payment didn't go through</p>
                <p className="vesko-b-muted">
                  Update your payment method{sub.grace_ends_at ? ` before ${formatLongDate(sub.grace_ends_at)} to keep your seats` : " to keep your seats"}. Dodo retries the charge meanwhile.
                </p>
                {data.can_manage ? <Button size="sm" disabled={busy} onClick={() => void portal()}>Update payment method</Button> : null}
              </div>
            ) : null}
            {sub?.status === "PENDING" && !pending ? <Notice>A checkout was started but not paid. Pick a plan below to start again.</Notice> : null}
            {data.pending_order && !pending ? (
              <div role="status" className="vesko-b-status">
                <p className="vesko-b-muted">
                  Waiting for the payment for {data.pending_order.to_seats} seats.{data.pending_order.payment_link ? " Your bank asked you to confirm it." : ""}
                </p>
                {data.pending_order.payment_link ? (
                  <Button size="sm" onClick={() => void act(() => openBillingPage(data.pending_order?.payment_link, true))}>Confirm payment</Button>
                ) : null}
              </div>
            ) : null}
            {sub && !ended && sub.status !== "PENDING" && sub.cancel_at_period_end && sub.current_period_end ? (
              <Notice>Your plan ends on {formatLongDate(sub.current_period_end)}. Choose "Keep my plan" to carry on.</Notice>
            ) : null}
            {sub && !ended && sub.scheduled_plan_id && sub.scheduled_plan_id !== sub.plan_id && sub.current_period_end ? (
              <Notice>You move to {sub.scheduled_plan_name || "your new plan"} on {formatLongDate(sub.current_period_end)}.</Notice>
            ) : null}
            {sub?.status === "TRIALING" ? (
              <>
                <SeatsCard summary={data} subscription={sub} type={workspace.type} canManage={false} />
                {data.enabled && data.can_manage ? <PlanPicker workspace={workspace} summary={data} onCheckout={(url) => void checkout(url, data)} /> : null}
              </>
            ) : live && sub ? (
              <>
                <div className="vesko-b-cards">
                  <CurrentPlanCard subscription={sub} canManage={data.can_manage} busy={busy} onPortal={() => void portal()}
                    onChangePlan={() => setDialog("plan")} onCancel={() => setDialog("cancel")}
                    onResume={() => void act(() => apiClient().billingApi.resume(workspace.id))} />
                  <SeatsCard summary={data} subscription={sub} type={workspace.type} canManage={data.can_manage} onChangeSeats={() => setDialog("seats")} />
                </div>
                {data.can_manage ? <PaymentsList workspaceId={workspace.id} refresh={paymentsRefresh} /> : null}
              </>
            ) : (
              <>
                {data.trial ? (
                  <TrialOffer offer={data.trial} workspaceType={workspace.type} footnote={data.enabled ? "Or pick a plan below." : undefined}
                    onStart={async () => {
                      const answer = await apiClient().billingApi.startTrial(workspace.id, { country: trialCountry() });
                      summary.setData(() => answer);
                      setInfo("Your free trial has started. Welcome to Vesko!");
                    }} />
                ) : null}
                {data.enabled ? <PlanPicker workspace={workspace} summary={data} onCheckout={(url) => void checkout(url, data)} /> : null}
              </>
            )}
            {dialog === "plan" && sub ? (
              <ChangePlanDialog workspaceId={workspace.id} workspaceType={workspace.type} subscription={sub} onClose={() => setDialog(null)}
                onDone={(answer) => void planChanged(answer, data)} />
            ) : null}
            {dialog === "seats" && sub ? (
              <ChangeSeatsDialog workspaceId={workspace.id} subscription={sub} seatsUsed={data.seats_used} onClose={() => setDialog(null)}
                onDone={(answer) => void seatsChanged(answer, data)} />
            ) : null}
            {dialog === "cancel" && sub ? (
              <ConfirmDialog title={`Cancel ${sub.plan_name}?`} confirmLabel="Cancel plan" busyLabel="Cancelling…"
                text={`${workspace.name} keeps its plan and seats until the end of this billing period. Nothing is refunded. You can change your mind before then.`}
                onClose={() => setDialog(null)}
                onConfirm={async () => {
                  await apiClient().billingApi.cancel(workspace.id);
                  setDialog(null);
                  setInfo(sub.current_period_end ? `Your plan stays on until ${formatLongDate(sub.current_period_end)}, then ends.` : "Your plan is cancelled.");
                  reload();
                }} />
            ) : null}
          </>
        );
      }} />
    </>
  );

  /** Opens the payment page the service asked for, when it gave one; a failure shows and stops. */
  async function openPaymentLink(link: string | null | undefined): Promise<boolean> {
    if (!link) return true;
    try {
      await openBillingPage(link, true);
      return true;
    } catch (failure) {
      setError(failureText(failure));
      return false;
    }
  }

  async function seatsChanged(answer: ChangeSeatsAnswer, before: BillingSummary) {
    setDialog(null);
    setError(null);
    if (answer.order?.status === "SCHEDULED") {
      setInfo(`You go to ${answer.order.to_seats} ${seatWord(answer.order.to_seats)} on your next billing date.`);
    } else {
      setInfo(null);
      if (await openPaymentLink(answer.payment_link)) startWaiting("seats", before);
    }
    reload();
  }

  async function planChanged(answer: ChangePlanAnswer, before: BillingSummary) {
    setDialog(null);
    setError(null);
    if (answer.effective === "next_billing_date") {
      setInfo("Your new plan starts at your next bill.");
    } else {
      setInfo(null);
      if (await openPaymentLink(answer.payment_link)) startWaiting("plan", before);
    }
    reload();
  }

  async function checkout(url: string, before: BillingSummary) {
    setError(null);
    setInfo(null);
    try {
      await openBillingPage(url, true);
    } catch (failure) {
      setError(failureText(failure));
      return;
    }
    startWaiting("checkout", before);
  }
}

export function CurrentPlanCard({ subscription: sub, canManage, busy, onChangePlan, onPortal, onCancel, onResume }: {
  subscription: Subscription; canManage: boolean; busy: boolean; onChangePlan(): void; onPortal(): void; onCancel(): void; onResume(): void;
}) {
  const badge = sub.status === "ACTIVE" && sub.cancel_at_period_end ? { label: "Ends soon", tone: "working" as const } : SUBSCRIPTION_BADGES[sub.status] ?? { label: sub.status, tone: "neutral" as const };
  const running = sub.status === "ACTIVE" || sub.status === "ON_HOLD";
  const total = sub.currency ? formatMoney(sub.amount_per_seat * sub.seats, sub.currency) : "—";
  const each = sub.currency ? formatMoney(sub.amount_per_seat, sub.currency) : "—";
  return (
    <section className="vesko-b-card" aria-label="Current plan">
      <div className="vesko-b-row"><span className="vesko-b-muted">Current plan</span><StatusBadge tone={badge.tone}>{badge.label}</StatusBadge></div>
      <p className="vesko-b-big">{sub.plan_name}</p>
      <p className="vesko-b-line">{total} / {cycleWord(sub.billing_cycle)} · {sub.seats} {seatWord(sub.seats)} × {each}</p>
      {running && sub.current_period_end ? (
        <p className="vesko-b-muted">{sub.cancel_at_period_end ? `Access ends ${formatLongDate(sub.current_period_end)}` : `Next bill ${formatLongDate(sub.current_period_end)} · tax added by Dodo Payments`}</p>
      ) : null}
      {canManage && running ? (
        <div className="vesko-b-actions">
          {sub.cancel_at_period_end ? null : <Button size="sm" variant="outline" disabled={busy} onClick={onChangePlan}>Change plan</Button>}
          <Button size="sm" variant="outline" disabled={busy} onClick={onPortal}>Payment method and invoices</Button>
          {sub.cancel_at_period_end
            ? <Button size="sm" disabled={busy} onClick={onResume}>Keep my plan</Button>
            : <Button size="sm" variant="danger" disabled={busy} onClick={onCancel}>Cancel plan</Button>}
        </div>
      ) : null}
    </section>
  );
}

export function SeatsCard({ summary, subscription, type, canManage, onChangeSeats }: {
  summary: BillingSummary; subscription: Subscription; type: string; canManage: boolean; onChangeSeats?(): void;
}) {
  const share = subscription.seats > 0 ? Math.min(100, Math.round((summary.seats_used / subscription.seats) * 100)) : 0;
  const line = seatsCardLine(type, summary, subscription);
  return (
    <section className="vesko-b-card" aria-label="Seats">
      <span className="vesko-b-muted">Seats</span>
      <p className="vesko-b-big">{summary.seats_used} <span className="vesko-b-muted">of {subscription.seats} in use</span></p>
      <ProgressBar value={share} label="Seats in use" />
      <p className={line.full ? "vesko-b-line vesko-b-full" : "vesko-b-line"}>{line.text}</p>
      {subscription.scheduled_seats && subscription.scheduled_seats !== subscription.seats && subscription.current_period_end ? (
        <p className="vesko-b-muted">Goes to {subscription.scheduled_seats} seats on {formatLongDate(subscription.current_period_end)}.</p>
      ) : null}
      {canManage && onChangeSeats && type === "TEAM" && (subscription.status === "ACTIVE" || subscription.status === "ON_HOLD") ? (
        <div className="vesko-b-actions">
          {line.full
            ? <Button size="sm" onClick={onChangeSeats}>Buy seats</Button>
            : <Button size="sm" variant="outline" onClick={onChangeSeats}>Change seats</Button>}
        </div>
      ) : null}
    </section>
  );
}

export function PaymentsList({ workspaceId, refresh }: { workspaceId: string; refresh: number }) {
  const payments = useResource(`billing-payments:${workspaceId}:${refresh}`, () => apiClient().billingApi.payments(workspaceId, { limit: 24 }));
  return (
    <section className="vesko-b-payments" aria-label="Payments">
      <h2 className="vesko-b-title">Payments</h2>
      {payments.data ? (
        payments.data.payments.length === 0
          ? <p className="vesko-b-muted">Payments show up here once Dodo Payments confirms them.</p>
          : <div className="vesko-b-box">{payments.data.payments.map((payment) => <PaymentRow key={payment.id} payment={payment} />)}</div>
      ) : payments.error ? <LoadError error={payments.error} onRetry={payments.reload} /> : <ListSkeleton rows={3} label="Loading payments…" />}
    </section>
  );
}

export function PaymentRow({ payment }: { payment: Payment }) {
  const day = formatShortDate(payment.paid_at ?? payment.created_at);
  const badge = paymentBadge(payment.status);
  return (
    <div className="vesko-b-payment">
      <div className="vesko-b-grow">
        <p className="vesko-b-line">{day}</p>
        {payment.error_message ? <p className="vesko-b-error">{payment.error_message}</p>
          : payment.tax && payment.tax > 0 ? <p className="vesko-b-muted">incl. {formatMoney(payment.tax, payment.currency)} tax</p> : null}
      </div>
      <StatusBadge tone={badge.tone}>{badge.label}</StatusBadge>
      <span className="vesko-b-amount">{formatMoney(payment.amount, payment.currency)}</span>
      {isWebAddress(payment.invoice_url) ? (
        <Button size="sm" variant="outline" aria-label={`Open invoice for ${day}`} onClick={() => void openInBrowser(payment.invoice_url!)}>Invoice</Button>
      ) : null}
    </div>
  );
}
