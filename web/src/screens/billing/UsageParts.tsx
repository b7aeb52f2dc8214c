// The pieces that show a workspace's weekly usage: the meter, the summary card, the line beside
// a chat, the card that stands in for a chat error when a limit refused the message, the top-up
// packs, the limit settings and the members' shares.
import { useEffect, useRef, useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { UsageSummary } from "../../lib/api/records.js";
import { useUsage } from "../../lib/hooks/usage.js";
import { Icon } from "../../ui/Icon.js";
import { Button, Chip, InitialsAvatar, Notice, StatusBadge, Switch, cx } from "../../ui/primitives/index.js";
import { ChatErrorBanner } from "../chat/ChatView.js";
import {
  cheaperModelSettings, limitContent, needsUsageAttention, planShare, resetsLabel, topUpPackLabel, usageHeadline, usageLimitCode, usageSplit,
  type LimitOption, type UsageLimitCode,
} from "./usage.js";
import "./usage.css";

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

export function UsageSummaryCard({ summary }: { summary: UsageSummary }) {
  const resets = resetsLabel(summary.resets_at);
  return (
    <section className="vesko-u-card" aria-label="This week's usage">
      <div className="vesko-u-row">
        <span className="vesko-u-muted">{summary.plan_name ? `${summary.plan_name} · this week` : "This week"}</span>
        {summary.trial ? <StatusBadge tone="neutral">Trial</StatusBadge> : null}
      </div>
      <p className="vesko-u-headline">{usageHeadline(summary)}</p>
      {summary.metered ? (
        <>
          <UsageMeter summary={summary} />
          <p className="vesko-u-muted">{usageSplit(summary)}{resets ? ` · ${resets}` : ""}</p>
          <p className="vesko-u-line">
            You: {Math.round(summary.you_percent)}%{summary.member_cap_percent !== null ? ` of your ${summary.member_cap_percent}% share` : ""}
          </p>
          {summary.credit_percent > 0 ? <p className="vesko-u-line">Top-up credit left: {Math.round(summary.credit_percent)}% of a week</p> : null}
          {summary.on_cheaper_model ? <p className="vesko-u-line">Answering on a cheaper model until the reset.</p> : null}
        </>
      ) : null}
    </section>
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

const OPTION_LABELS: Record<LimitOption, string> = {
  top_up: "Buy a top-up",
  upgrade: "Upgrade plan",
  cheaper_model: "Keep going on a cheaper model",
  wait: "Wait for the reset",
};

export function UsageLimitPanel({ summary, code, busy, onTopUp, onUpgrade, onCheaperModel, onWait }: {
  summary: UsageSummary; code?: UsageLimitCode; busy: boolean;
  onTopUp?(): void; onUpgrade?(): void; onCheaperModel?(): void; onWait?(): void;
}) {
  const content = limitContent(summary, code);
  const handlers: Record<LimitOption, (() => void) | undefined> = { top_up: onTopUp, upgrade: onUpgrade, cheaper_model: onCheaperModel, wait: onWait };
  const shown = content.options.filter((option) => handlers[option]);
  return (
    <div role="alert" className="vesko-u-limit">
      <Icon name="alert" size={18} />
      <div className="vesko-u-limit-text">
        <p className="vesko-u-strong">{content.title}</p>
        <p className="vesko-u-line">{content.body}</p>
        <div className="vesko-u-actions">
          {shown.map((option, index) => (
            <Button key={option} size="sm" variant={index === 0 && option !== "wait" ? "primary" : "outline"}
              disabled={busy && option !== "wait"} onClick={handlers[option]}>
              {OPTION_LABELS[option]}
            </Button>
          ))}
        </div>
      </div>
    </div>
  );
}

/** Stands in for the chat's error banner when a usage limit refused the message. */
export function UsageLimitCard({ message, code, usage, onOpenUsage, onOpenBilling }: {
  message: string; code: UsageLimitCode; usage: LiveUsage; onOpenUsage?(): void; onOpenBilling?(): void;
}) {
  const [state, setState] = useState<"open" | "cheaper" | "waiting">("open");
  const { reload } = usage;
  useEffect(() => {
    setState("open");
    reload();
  }, [message, code, reload]);
  if (state === "waiting") return null;
  if (state === "cheaper") return <Notice>The cheaper model is on. Send your message again.</Notice>;
  if (!usage.summary) return <ChatErrorBanner error={message} />;
  const summary = usage.summary;
  return (
    <div className="vesko-u-limit-card">
      <UsageLimitPanel summary={summary} code={code} busy={usage.busy} onTopUp={onOpenUsage} onUpgrade={onOpenBilling}
        onCheaperModel={async () => {
          if (await usage.saveSettings(cheaperModelSettings(summary))) setState("cheaper");
        }}
        onWait={() => setState("waiting")} />
      {usage.error ? <Notice tone="error">{usage.error}</Notice> : null}
    </div>
  );
}

export function TopUpPacks({ packs, busy, onBuy }: { packs: UsageSummary["top_up_packs"]; busy: boolean; onBuy(packId: string): void }) {
  return (
    <div role="group" aria-label="Top-up packs" className="vesko-u-packs">
      {packs.map((pack) => {
        const label = topUpPackLabel(pack);
        return (
          <button key={pack.id} type="button" className="vesko-u-pack" disabled={busy} aria-label={`Buy ${label.adds} for ${label.price}`} onClick={() => onBuy(pack.id)}>
            <span className="vesko-u-pack-price">{label.price}</span>
            <span className="vesko-u-muted">{label.adds}</span>
          </button>
        );
      })}
    </div>
  );
}

const SHARE_CHOICES: readonly (number | null)[] = [null, 25, 50, 75];

/** The member share chips: the fixed choices, and a cap set elsewhere as one more. */
export function shareChoices(current: number | null): (number | null)[] {
  return current === null || SHARE_CHOICES.includes(current) ? [...SHARE_CHOICES] : [...SHARE_CHOICES, current];
}

export function LimitSettings({ summary, busy, onSave }: { summary: UsageSummary; busy: boolean; onSave?(settings: Record<string, unknown>): void }) {
  const body = { cheaper_model_fallback: summary.cheaper_model_fallback, member_cap_percent: summary.member_cap_percent };
  const share = (value: number | null) => (value === null ? "Off" : `${value}%`);
  return (
    <div className="vesko-u-settings">
      <div className="vesko-u-setting">
        <div className="vesko-u-grow">
          <p className="vesko-u-strong">Keep going on a cheaper model when the week's usage runs out</p>
          <p className="vesko-u-muted">Bots answer on a cheaper model until the reset, instead of stopping.</p>
        </div>
        {onSave ? (
          <Switch label="Keep going on a cheaper model" checked={summary.cheaper_model_fallback} disabled={busy}
            onChange={(next) => onSave({ ...body, cheaper_model_fallback: next })} />
        ) : <span className="vesko-u-line">{summary.cheaper_model_fallback ? "On" : "Off"}</span>}
      </div>
      <div className="vesko-u-setting">
        <div className="vesko-u-grow">
          <p className="vesko-u-strong">Max share per member</p>
          <p className="vesko-u-muted">The most one member can use of the week's usage.</p>
        </div>
        {onSave ? (
          <div role="radiogroup" aria-label="Max share per member" className="vesko-u-chips">
            {shareChoices(summary.member_cap_percent).map((value) => (
              <Chip key={value ?? "off"} role="radio" aria-pressed={undefined} aria-checked={value === summary.member_cap_percent} selected={value === summary.member_cap_percent}
                onClick={() => {
                  if (busy || value === summary.member_cap_percent) return;
                  onSave({ ...body, member_cap_percent: value });
                }}>
                {share(value)}
              </Chip>
            ))}
          </div>
        ) : <span className="vesko-u-line">{share(summary.member_cap_percent)}</span>}
      </div>
    </div>
  );
}

const initialsOf = (text: string) =>
  text.split(/[\s@._-]+/).filter(Boolean).slice(0, 2).map((part) => part[0]!.toUpperCase()).join("") || "?";

export function MemberUsageList({ members }: { members: NonNullable<UsageSummary["members"]> }) {
  const sorted = [...members].sort((a, b) => b.percent - a.percent);
  return (
    <ul className="vesko-u-members" aria-label="Members' usage">
      {sorted.map((member) => (
        <li key={member.user_id} className="vesko-u-member">
          <InitialsAvatar initials={initialsOf(member.name || member.email)} />
          <div className="vesko-u-grow">
            <p className="vesko-u-strong">{member.name || member.email}</p>
            {member.name ? <p className="vesko-u-muted">{member.email}</p> : null}
          </div>
          <span className="vesko-u-percent">{Math.round(member.percent)}%</span>
        </li>
      ))}
    </ul>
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
      return code ? <UsageLimitCard message={error} code={code} usage={usage} onOpenUsage={open("usage")} onOpenBilling={open("billing")} /> : null;
    },
  };
}
