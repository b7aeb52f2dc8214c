// The service's free-trial offer: shown on the billing tab and on onboarding's plan step, each
// with its own start action.
import { useAction } from "../hire/useAction.js";
import { Button } from "../../ui/primitives/index.js";
import type { BillingSummary } from "../../lib/api/records.js";

export interface TrialOfferProps {
  offer: NonNullable<BillingSummary["trial"]>;
  workspaceType: string;
  onStart(): Promise<unknown>;
  footnote?: string;
}

export function trialLine(offer: TrialOfferProps["offer"], workspaceType: string): string {
  const team = workspaceType === "TEAM";
  if (offer.plan_name) return team ? `${offer.plan_name} for up to ${offer.seats} ${offer.seats === 1 ? "person" : "people"}. ` : `${offer.plan_name}. `;
  return team ? `Up to ${offer.seats} people. ` : "";
}

export function TrialOffer({ offer, workspaceType, onStart, footnote }: TrialOfferProps) {
  const { busy, error, run } = useAction();
  const start = () => run(onStart);
  return (
    <section className="vesko-b-trial" aria-label="Free trial">
      <p className="vesko-b-trial-kicker">Free trial</p>
      <h2 className="vesko-b-trial-title">Try Vesko free for {offer.days} days</h2>
      <p className="vesko-b-trial-line">
        {trialLine(offer, workspaceType)}No card needed. Pick a plan any time to keep going.
      </p>
      {footnote ? <p className="vesko-b-trial-foot">{footnote}</p> : null}
      <Button size="lg" disabled={busy} onClick={() => void start()}>{busy ? "Starting…" : "Start free trial"}</Button>
      {error ? <p role="alert" className="vesko-b-error">{error}</p> : null}
    </section>
  );
}
