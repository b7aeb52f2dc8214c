// Picking a plan for a workspace and going on to pay for it in the browser: the prices for the
// user's country, monthly or yearly, the seats of a team, and the checkout address.
import { useMemo, useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { BillingSummary, Plan, Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { countryName, detectCountry } from "../../lib/format/country.js";
import { formatMoney } from "../../lib/format/money.js";
import { Button, CardGridSkeleton } from "../../ui/primitives/index.js";
import { billingCycles, cycleWord, filterPlans, planBadge, sortPlans, yearlySaving } from "./plans.js";
import { noPlansLine, pickerSeatLine, pickerSeats } from "./rules.js";
import { useAction } from "../hire/useAction.js";
import "./billing.css";

export interface PlanPickerProps {
  workspace: Pick<Workspace, "id" | "name" | "type">;
  summary: BillingSummary;
  onCheckout(url: string): void;
}

export function PlanPicker({ workspace, summary, onCheckout }: PlanPickerProps) {
  const [detected] = useState(() => detectCountry());
  const country = summary.subscription?.country || detected;
  const plansResource = useResource(`billing-plans:${country}`, () => apiClient().billingApi.plans({ country }));
  const [chosenCycle, setChosenCycle] = useState<string>("MONTHLY");
  const [chosenPlan, setChosenPlan] = useState<string | null>(null);
  const seatRule = pickerSeats(workspace.type, summary.seats_used);
  const team = seatRule.chooses;
  const minSeats = seatRule.min;
  const [seatsWanted, setSeats] = useState(seatRule.start);
  const seats = team ? Math.max(seatsWanted, minSeats) : 1;
  const { busy, error, run } = useAction();

  const plans = useMemo(() => sortPlans(filterPlans(plansResource.data?.plans ?? [], workspace.type)), [plansResource.data, workspace.type]);
  const cycles = billingCycles(plans);
  const cycle = cycles.includes(chosenCycle as never) ? chosenCycle : (cycles[0] ?? "MONTHLY");
  const shown = plans.filter((plan) => plan.billing_cycle === cycle);
  const selected = shown.find((plan) => plan.id === chosenPlan) ?? shown.find((plan) => plan.is_recommended) ?? shown[0];
  const saving = yearlySaving(plans);

  if (!summary.can_manage) {
    return (
      <section className="vesko-b-picker">
        <h2 className="vesko-b-title">{workspace.name} isn't on a plan yet</h2>
        <p className="vesko-b-line">Ask the owner or an admin of this workspace to pick one.</p>
      </section>
    );
  }

  const checkout = (plan: Plan) =>
    run(async () => {
      const answer = await apiClient().billingApi.checkout(workspace.id, { plan_id: plan.id, seats, country });
      onCheckout(answer.checkout_url);
    });

  let body;
  if (plansResource.error && !plansResource.data) {
    body = (
      <div role="alert" className="vesko-b-state">
        <p>{errorMessage(plansResource.error)}</p>
        <Button variant="outline" size="sm" onClick={plansResource.reload}>Try again</Button>
      </div>
    );
  } else if (!plansResource.data) {
    body = <CardGridSkeleton cards={3} label="Loading plans…" />;
  } else if (shown.length === 0) {
    body = <p className="vesko-b-line">{noPlansLine(workspace.type)}</p>;
  } else {
    body = (
      <div className="vesko-b-box">
        <div className="vesko-b-columns">
          {shown.map((plan) => (
            <PlanColumn key={plan.id} plan={plan} selected={plan.id === selected?.id} onSelect={() => setChosenPlan(plan.id)} />
          ))}
        </div>
        {team ? (
          <div className="vesko-b-seats-row">
            <div>
              <p className="vesko-b-strong">Seats</p>
              <p className="vesko-b-muted">Every member and open invite takes one{summary.seats_used > 0 ? ` · ${summary.seats_used} already in use` : ""}</p>
            </div>
            <SeatStepper value={seats} min={minSeats} onChange={setSeats} disabled={busy} />
          </div>
        ) : null}
      </div>
    );
  }

  return (
    <section className="vesko-b-picker">
      <h2 className="vesko-b-title">Pick a plan for {workspace.name}</h2>
      <p className="vesko-b-line">
        {pickerSeatLine(workspace.type)}
        Prices are for {countryName(country)}, tax added at checkout.
      </p>
      {cycles.length === 2 ? (
        <div role="radiogroup" aria-label="Billing cycle" className="vesko-b-cycles">
          {(["MONTHLY", "YEARLY"] as const).map((value) => (
            <button key={value} type="button" role="radio" aria-checked={cycle === value} className="vesko-b-cycle" onClick={() => setChosenCycle(value)}>
              {value === "MONTHLY" ? "Monthly" : "Yearly"}
              {value === "YEARLY" && saving > 0 ? <span className="vesko-b-save">Save {saving}%</span> : null}
            </button>
          ))}
        </div>
      ) : null}
      {body}
      {selected && plansResource.data ? (
        <div className="vesko-b-summary">
          <p className="vesko-b-strong">
            {selected.name} · {seats} {seats === 1 ? "seat" : "seats"}
          </p>
          <p className="vesko-b-total">
            {formatMoney(selected.price.amount * seats, selected.price.currency)} / {cycleWord(selected.billing_cycle)}
          </p>
          <Button size="lg" disabled={busy} onClick={() => void checkout(selected)}>{busy ? "Opening checkout…" : "Continue to payment"}</Button>
          {error ? <p role="alert" className="vesko-b-error">{error}</p> : null}
          <p className="vesko-b-muted">Opens Dodo Payments in your browser. Renews every {cycleWord(selected.billing_cycle)}; cancel anytime.</p>
        </div>
      ) : null}
    </section>
  );
}

export function PlanColumn({ plan, selected, onSelect }: { plan: Plan; selected: boolean; onSelect(): void }) {
  const badge = planBadge(plan);
  const yearly = plan.billing_cycle === "YEARLY";
  const perMonth = yearly ? Math.round(plan.price.amount / 12) : plan.price.amount;
  return (
    <div className={selected ? "vesko-b-column vesko-b-column-on" : "vesko-b-column"} onClick={onSelect}>
      <p className="vesko-b-plan-name">
        {plan.name}
        {badge ? <span className="vesko-b-badge">{badge}</span> : null}
      </p>
      <p className="vesko-b-price">
        {formatMoney(perMonth, plan.price.currency)} <span className="vesko-b-muted">/ seat / month</span>
      </p>
      <p className="vesko-b-muted">{yearly ? `${formatMoney(plan.price.amount, plan.price.currency)} per seat billed yearly` : "Billed monthly"}</p>
      <p className="vesko-b-line">{plan.description}</p>
      <Button variant={selected ? "primary" : "secondary"} className="vesko-b-choose" onClick={(event) => { event.stopPropagation(); onSelect(); }}>
        {selected ? `${plan.name} chosen` : `Choose ${plan.name}`}
      </Button>
      <ul className="vesko-b-features">
        {plan.features.map((item) => (
          <li key={item.key}>✓ {item.label}</li>
        ))}
      </ul>
    </div>
  );
}

export function SeatStepper({ value, min, max, onChange, disabled, label = "Seats" }: {
  value: number; min: number; max?: number; onChange(value: number): void; disabled?: boolean; label?: string;
}) {
  const clamp = (n: number) => Math.min(max ?? Number.POSITIVE_INFINITY, Math.max(min, n));
  return (
    <div role="group" aria-label={label} className="vesko-b-stepper">
      <button type="button" aria-label="One seat fewer" disabled={disabled || value <= min} onClick={() => onChange(clamp(value - 1))}>−</button>
      <input inputMode="numeric" aria-label={label} value={value} disabled={disabled}
        onChange={(event) => {
          const digits = Number(event.target.value.replace(/\D/g, ""));
          if (digits > 0) onChange(clamp(digits));
        }} />
      <button type="button" aria-label="One seat more" disabled={disabled || (max !== undefined && value >= max)} onClick={() => onChange(clamp(value + 1))}>+</button>
    </div>
  );
}
