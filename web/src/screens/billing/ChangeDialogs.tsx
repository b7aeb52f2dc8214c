// Changing a running plan: another plan, or more or fewer seats, each with the price worked out
// by the service before anything is sent.
import { useEffect, useMemo, useRef, useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { Plan, PricePreview as Preview, Subscription } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { countryName } from "../../lib/format/country.js";
import { formatLongDate } from "../../lib/format/dates.js";
import { formatMoney } from "../../lib/format/money.js";
import { Button, CardGridSkeleton, Dialog, Notice } from "../../ui/primitives/index.js";
import { useAction } from "../hire/useAction.js";
import { SeatStepper } from "./PlanPicker.js";
import { cycleWord, filterPlans, planBadge, sortPlans } from "./plans.js";
import { seatWord } from "./rules.js";
import "./billing.css";

export const PRICE_PREVIEW_DELAY_MS = 350;

/**
 * The price of a change, asked for a short while after the choice settles. Every answer is kept
 * with the key it was asked for, so a late answer for an earlier choice never shows.
 */
export function usePricePreview(key: string | null, loader: () => Promise<Preview>): { preview: Preview | undefined; error: string | undefined; loading: boolean } {
  const [state, setState] = useState<{ key: string | null; preview?: Preview; error?: string }>({ key });
  const load = useRef(loader);
  load.current = loader;
  useEffect(() => {
    setState({ key });
    if (key === null) return;
    let live = true;
    const timer = window.setTimeout(() => {
      load.current().then(
        (preview) => live && setState((now) => (now.key === key ? { key, preview } : now)),
        (failure) => live && setState((now) => (now.key === key ? { key, error: errorMessage(failure) } : now)),
      );
    }, PRICE_PREVIEW_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [key]);
  const mine = state.key === key;
  const preview = mine ? state.preview : undefined;
  const error = mine ? state.error : undefined;
  return { preview, error, loading: key !== null && !preview && !error };
}

export function PricePreview({ preview, loading, error, period }: { preview: Preview | undefined; loading: boolean; error: string | undefined; period: string }) {
  if (error) return <p role="alert" className="vesko-b-error">{error}</p>;
  if (loading || !preview) return <p role="status" className="vesko-b-muted">Working out the price…</p>;
  const date = preview.next_billing_date ? formatLongDate(preview.next_billing_date) : "your next billing date";
  const money = (amount: number) => formatMoney(amount, preview.currency);
  const now = preview.effective === "now";
  return (
    <div className="vesko-b-preview">
      <PreviewRow label="Charged now" note={now ? "For the rest of this period, to your saved payment method" : "Nothing changes until your next bill"}
        amount={money(now ? preview.charge_now : 0)} />
      <PreviewRow label={`From ${date}`} note={now ? "Your billing date stays the same" : "The change takes effect then"}
        amount={`${money(preview.next_bill_amount)} / ${period}`} />
      {now ? <p className="vesko-b-muted">Plus tax. If your bank asks you to confirm, we'll open the page in your browser.</p> : null}
    </div>
  );
}

function PreviewRow({ label, note, amount }: { label: string; note: string; amount: string }) {
  return (
    <div className="vesko-b-preview-row">
      <div className="vesko-b-grow">
        <p className="vesko-b-strong">{label}</p>
        <p className="vesko-b-muted">{note}</p>
      </div>
      <span className="vesko-b-preview-amount">{amount}</span>
    </div>
  );
}

export function PlanCard({ plan, selected, note, onSelect, features = 5 }: { plan: Plan; selected: boolean; note?: string; onSelect(): void; features?: number }) {
  const badge = note ?? planBadge(plan);
  const rest = plan.features.length - features;
  return (
    <button type="button" aria-pressed={selected} className="vesko-b-plan-card" onClick={onSelect}>
      <span className="vesko-b-plan-name">
        {plan.name}
        {badge ? <span className="vesko-b-badge">{badge}</span> : null}
      </span>
      <span className="vesko-b-price">
        {formatMoney(plan.price.amount, plan.price.currency)} <span className="vesko-b-muted">per seat / {cycleWord(plan.billing_cycle)}</span>
      </span>
      <span className="vesko-b-line">{plan.description}</span>
      <span className="vesko-b-features">
        {plan.features.slice(0, features).map((item) => <span key={item.key}>✓ {item.label}</span>)}
        {rest > 0 ? <span>+ {rest} more</span> : null}
      </span>
    </button>
  );
}

export interface ChangePlanAnswer {
  effective: string;
  payment_link: string | null;
}

export function ChangePlanDialog({ workspaceId, workspaceType, subscription, onClose, onDone }: {
  workspaceId: string; workspaceType: string; subscription: Subscription; onClose(): void; onDone(answer: ChangePlanAnswer): void;
}) {
  const country = subscription.country;
  const plansResource = useResource(`billing-plans:${country}`, () => apiClient().billingApi.plans(country ? { country } : {}));
  const plans = useMemo(() => sortPlans(filterPlans(plansResource.data?.plans ?? [], workspaceType)), [plansResource.data, workspaceType]);
  const [chosen, setChosen] = useState<string | null>(null);
  const selectedId = chosen ?? subscription.plan_id;
  const other = plans.find((plan) => plan.id === selectedId && plan.id !== subscription.plan_id);
  const price = usePricePreview(other ? `${subscription.id}:${other.id}` : null, () => apiClient().billingApi.previewPlan(workspaceId, other!.id));
  const { busy, error, run } = useAction();

  const change = () => run(async () => {
    if (!other) return;
    onDone(await apiClient().billingApi.changePlan(workspaceId, other.id));
  });

  return (
    <Dialog label="Change plan" onClose={onClose} dismissOnBackdrop={!busy} dismissOnEscape={!busy} className="vesko-b-dialog" style={{ width: 760, maxWidth: "calc(100vw - 32px)" }}>
      <h2 className="vesko-b-title">Change plan</h2>
      <p className="vesko-b-line">
        Keeps your {subscription.seats} {seatWord(subscription.seats)}. Prices for {countryName(country)}. Upgrades start now; a cheaper plan starts at your next bill.
      </p>
      {plansResource.data ? (
        <div role="group" aria-label="Plans" className="vesko-b-plan-cards">
          {plans.map((plan) => (
            <PlanCard key={plan.id} plan={plan} features={3} selected={plan.id === selectedId}
              note={plan.id === subscription.plan_id ? "Current plan" : undefined} onSelect={() => setChosen(plan.id)} />
          ))}
        </div>
      ) : plansResource.error ? (
        <div role="alert" className="vesko-b-state">
          <p>{errorMessage(plansResource.error)}</p>
          <Button variant="outline" size="sm" onClick={plansResource.reload}>Try again</Button>
        </div>
      ) : <CardGridSkeleton cards={3} label="Loading plans…" />}
      {other ? <PricePreview {...price} period={cycleWord(other.billing_cycle)} /> : null}
      {error ? <Notice tone="error">{error}</Notice> : null}
      <div className="vesko-b-dialog-actions">
        <Button variant="outline" disabled={busy} onClick={onClose}>Cancel</Button>
        <Button disabled={busy || !other || !price.preview} onClick={() => void change()}>
          {busy ? "Switching…" : other ? `Switch to ${other.name}` : "Pick a plan"}
        </Button>
      </div>
    </Dialog>
  );
}

export interface ChangeSeatsAnswer {
  order: { status: string; to_seats: number } | null;
  payment_link: string | null;
}

/** The seat dialog's main button: what it does, and whether it can be pressed yet. */
export function seatsButton(current: number, value: number, preview: Preview | undefined, previewFailed: boolean, periodEnd: string | null, busy: boolean):
  { label: string; disabled: boolean } {
  if (busy) return { label: "Working…", disabled: true };
  if (value === current) return { label: "No change", disabled: true };
  if (value > current) {
    const added = value - current;
    const label = preview ? `Pay ${formatMoney(preview.charge_now, preview.currency)} and add ${added} ${seatWord(added)}` : `Add ${added} ${seatWord(added)}`;
    return { label, disabled: previewFailed || !preview };
  }
  return { label: `Go to ${value} ${seatWord(value)}${periodEnd ? ` on ${formatLongDate(periodEnd)}` : ""}`, disabled: previewFailed };
}

export function ChangeSeatsDialog({ workspaceId, subscription, seatsUsed, onClose, onDone }: {
  workspaceId: string; subscription: Subscription; seatsUsed: number; onClose(): void; onDone(answer: ChangeSeatsAnswer): void;
}) {
  const min = Math.max(seatsUsed, 1);
  const [value, setValue] = useState(() => Math.max(subscription.seats + 1, min));
  const changed = value !== subscription.seats;
  const price = usePricePreview(changed ? `${subscription.id}:${value}` : null, () => apiClient().billingApi.previewSeats(workspaceId, value));
  const { busy, error, run } = useAction();
  const button = seatsButton(subscription.seats, value, price.preview, !!price.error, subscription.current_period_end, busy);
  const each = subscription.currency ? formatMoney(subscription.amount_per_seat, subscription.currency) : "—";

  const change = () => run(async () => onDone(await apiClient().billingApi.changeSeats(workspaceId, value)));

  return (
    <Dialog label="Change seats" onClose={onClose} dismissOnBackdrop={!busy} dismissOnEscape={!busy} className="vesko-b-dialog" style={{ width: 480, maxWidth: "calc(100vw - 32px)" }}>
      <h2 className="vesko-b-title">Change seats</h2>
      <p className="vesko-b-line">
        You have {subscription.seats} {seatWord(subscription.seats)}, {seatsUsed} in use. Each seat is {each} / {cycleWord(subscription.billing_cycle)}.
      </p>
      <div className="vesko-b-row">
        <span className="vesko-b-strong">Seats</span>
        <SeatStepper value={value} min={min} onChange={setValue} disabled={busy} />
      </div>
      {changed ? <PricePreview {...price} period={cycleWord(subscription.billing_cycle)} /> : null}
      {value < subscription.seats ? <p className="vesko-b-muted">You keep every seat until then. No refund for the rest of this period.</p> : null}
      {error ? <Notice tone="error">{error}</Notice> : null}
      <div className="vesko-b-dialog-actions">
        <Button variant="outline" disabled={busy} onClick={onClose}>Cancel</Button>
        <Button disabled={button.disabled} onClick={() => void change()}>{button.label}</Button>
      </div>
    </Dialog>
  );
}
