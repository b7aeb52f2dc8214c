// What every chat shows of the workspace's weekly usage: the meter and the line beside the
// chat once the week asks for attention, and the limit card (UsageParts.tsx, loaded the first
// time a limit refuses a message) in place of the chat's error banner.
import { useEffect, useRef } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { UsageSummary } from "../../lib/api/records.js";
import { useUsage } from "../../lib/hooks/usage.js";
import { cx, lazyScreen, LoadingRegion, Skeleton } from "../../ui/primitives/index.js";
import { needsUsageAttention, planShare, resetsLabel, usageHeadline, usageLimitCode } from "./usage.js";
import "./usage.css";

const UsageLimitCard = lazyScreen(() => import("./UsageParts.js").then((m) => m.UsageLimitCard));

/** The limit card's outline, about its height, while its code loads. */
function UsageLimitPlaceholder() {
  return (
    <LoadingRegion label="Loading…">
      <div className="vesko-u-limit" style={{ minHeight: 116 }}>
        <div className="vesko-u-limit-text" style={{ flex: 1 }}>
          <Skeleton width="45%" height={14} />
          <Skeleton width="85%" height={12} />
          <Skeleton width={160} height={28} />
        </div>
      </div>
    </LoadingRegion>
  );
}

// The client is reached at call time, so a screen without a workspace never needs one.
const usageCalls = {
  summary: (org: string) => apiClient().usageApi.summary(org),
  updateSettings: (org: string, body: Record<string, unknown>) => apiClient().usageApi.updateSettings(org, body),
};
const topUpCalls = { topUp: (org: string, pack: string) => apiClient().billingApi.topUp(org, pack) };

/** The workspace's usage, fresh when the window comes back and after each reply of the caller. */
export function useLiveUsage(workspaceId: string | null | undefined, { busy = false }: { busy?: boolean } = {}) {
  const usage = useUsage(usageCalls, topUpCalls, workspaceId);
  const { reload } = usage;
  useEffect(() => {
    window.addEventListener("focus", reload);
    return () => window.removeEventListener("focus", reload);
  }, [reload]);
  const wasBusy = useRef(busy);
  useEffect(() => {
    if (wasBusy.current && !busy) reload();
    wasBusy.current = busy;
  }, [busy, reload]);
  return usage;
}

export type LiveUsage = ReturnType<typeof useLiveUsage>;

const TONE: Record<UsageSummary["state"], "working" | "needs-you" | "stuck"> = { OK: "working", WARNING: "needs-you", EXHAUSTED: "stuck" };

export function UsageMeter({ summary, size = "md" }: { summary: UsageSummary; size?: "sm" | "md" }) {
  const used = Math.min(100, Math.max(0, Number.isFinite(summary.percent_used) ? summary.percent_used : 0));
  const plan = planShare(summary);
  return (
    <div role="progressbar" aria-label="This week's usage" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(used)}
      className={cx("vesko-u-meter", `vesko-u-meter-${size}`, `vesko-u-tone-${TONE[summary.state] ?? "working"}`)}>
      {plan < 100 ? <div className="vesko-u-credit" data-testid="usage-credit" style={{ left: `${plan}%` }} /> : null}
      <div className="vesko-u-fill" style={{ width: `${used}%` }} />
      {plan < 100 ? <div className="vesko-u-divider" style={{ left: `${plan}%` }} /> : null}
    </div>
  );
}

/** The line beside a chat once the week's usage asks for attention. */
export function UsageBadge({ summary, onOpen }: { summary: UsageSummary | null | undefined; onOpen?: () => void }) {
  if (!summary || !needsUsageAttention(summary)) return null;
  const exhausted = summary.state === "EXHAUSTED";
  const line = exhausted || summary.budget_percent >= 100 ? usageHeadline(summary) : `${Math.round(summary.percent_used)}% of this week's usage`;
  const resets = resetsLabel(summary.resets_at);
  return (
    <button type="button" className="vesko-u-badge" disabled={!onOpen} onClick={onOpen} aria-label={`${line}. ${resets}. Open usage settings`}>
      <UsageMeter summary={summary} size="sm" />
      <span className={exhausted ? "vesko-u-badge-line vesko-u-stuck" : "vesko-u-badge-line"}>
        {line}
        {resets ? <span className="vesko-u-muted"> · {resets}</span> : null}
      </span>
    </button>
  );
}

/**
 * What a chat shows of the usage: the line above its composer, and the limit card in place of
 * its error banner when the thread's error is a usage limit (none otherwise).
 */
export function useChatUsage(workspaceId: string | null | undefined, streaming: boolean, onOpenSettings?: (tab: "usage" | "billing") => void) {
  const usage = useLiveUsage(workspaceId, { busy: streaming });
  const open = (tab: "usage" | "billing") => (onOpenSettings ? () => onOpenSettings(tab) : undefined);
  return {
    badge: <UsageBadge summary={usage.summary} onOpen={open("usage")} />,
    limitCard: (error: string) => {
      const code = usageLimitCode(error);
      return code ? <UsageLimitCard fallback={<UsageLimitPlaceholder />} message={error} code={code} usage={usage} onOpenUsage={open("usage")} onOpenBilling={open("billing")} /> : null;
    },
  };
}
