// The "Usage" settings tab: what this week has used, buying top-ups in the browser and waiting
// for the credit to show up, what happens at the limit, and the members' shares.
import { useRef, useState } from "react";
import type { Workspace } from "../../lib/api/records.js";
import { ListSkeleton, Button, Notice } from "../../ui/primitives/index.js";
import { failureText, openBillingPage, usePaymentWait } from "../billing/open.js";
import { PAYMENT_FAILED } from "../billing/rules.js";
import { cheaperModelSettings } from "../billing/usage.js";
import { LimitSettings, MemberUsageList, TopUpPacks, UsageLimitPanel, UsageSummaryCard, useLiveUsage } from "../billing/UsageParts.js";
import { LoadError, SettingsHeading } from "./parts.js";

interface PendingTopUp {
  since: number;
  credit: number;
}

export function UsageTab({ workspace, onOpenBilling }: { workspace: Pick<Workspace, "id">; onOpenBilling(): void }) {
  const usage = useLiveUsage(workspace.id);
  const { summary, reload } = usage;
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const topUpSection = useRef<HTMLElement>(null);
  const [pending, setPending] = usePaymentWait<PendingTopUp>(summary, {
    reload,
    settled: (waited) => !!summary && summary.credit_percent > waited.credit,
    onSettled: () => setInfo("Top-up added. It's yours until it's used."),
    onFailed: () => {
      setInfo(null);
      setError(PAYMENT_FAILED);
    },
  });

  const buy = async (packId: string) => {
    setInfo(null);
    setError(null);
    const url = await usage.topUp(packId);
    if (!url) return;
    const credit = summary?.credit_percent ?? 0;
    try {
      await openBillingPage(url, true);
    } catch (failure) {
      setError(failureText(failure));
      return;
    }
    setPending({ since: Date.now(), credit });
  };

  const save = (settings: Record<string, unknown>) => {
    setInfo(null);
    setError(null);
    void usage.saveSettings(settings);
  };

  const heading = <SettingsHeading title="Usage" subtitle="What this workspace's bots and computers have used this week." />;
  if (!summary) {
    return (
      <>
        {heading}
        {usage.loadError ? <LoadError error={usage.loadError} onRetry={reload} /> : <ListSkeleton rows={3} label="Loading usage…" />}
      </>
    );
  }

  const shownError = error ?? usage.error;
  const manager = summary.can_manage;
  return (
    <>
      {heading}
      <div className="vesko-u-tab">
        {info ? <Notice>{info}</Notice> : null}
        {shownError ? <Notice tone="error">{shownError}</Notice> : null}
        {summary.metered && summary.state === "EXHAUSTED" && !summary.on_cheaper_model && !dismissed ? (
          <UsageLimitPanel summary={summary} code="USAGE_LIMIT_REACHED" busy={usage.busy}
            onTopUp={() => topUpSection.current?.scrollIntoView({ behavior: "smooth", block: "center" })}
            onUpgrade={onOpenBilling}
            onCheaperModel={() => save(cheaperModelSettings(summary))}
            onWait={() => setDismissed(true)} />
        ) : null}
        {pending ? (
          <div role="status" className="vesko-b-status">
            <p className="vesko-b-strong">Finish paying in your browser</p>
            <p className="vesko-b-muted">The top-up shows here once Dodo Payments confirms it.</p>
            <Button size="sm" variant="outline" onClick={reload}>Check now</Button>
          </div>
        ) : null}
        <UsageSummaryCard summary={summary} />
        {summary.metered ? (
          <>
            {manager && summary.top_up_packs.length > 0 ? (
              <section ref={topUpSection} className="vesko-u-section" aria-labelledby="vesko-u-top-up">
                <h2 id="vesko-u-top-up" className="vesko-u-section-title">Top up</h2>
                <p className="vesko-u-muted">Used once the plan's weekly usage runs out. What you don't use carries over to next week.</p>
                <TopUpPacks packs={summary.top_up_packs} busy={usage.busy || pending !== null} onBuy={(id) => void buy(id)} />
              </section>
            ) : null}
            <section className="vesko-u-section" aria-labelledby="vesko-u-at-limit">
              <h2 id="vesko-u-at-limit" className="vesko-u-section-title">At the limit</h2>
              <LimitSettings summary={summary} busy={usage.busy} onSave={manager ? save : undefined} />
              {manager ? null : <p className="vesko-u-muted">A workspace owner or admin can top up and change these.</p>}
            </section>
            {manager && summary.members && summary.members.length > 0 ? (
              <section className="vesko-u-section" aria-labelledby="vesko-u-members">
                <h2 id="vesko-u-members" className="vesko-u-section-title">Members</h2>
                <MemberUsageList members={summary.members} />
              </section>
            ) : null}
          </>
        ) : null}
      </div>
    </>
  );
}
