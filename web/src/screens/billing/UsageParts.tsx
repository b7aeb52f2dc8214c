// The pieces that show a workspace's weekly usage in the settings and in a chat a limit stopped:
// the summary card, the card that stands in for a chat error when a limit refused the message,
// the top-up packs, the limit settings and the members' shares. What every chat shows (the
// meter and the line beside the chat) is in chatUsage.tsx; this module loads on first use.
import { useEffect, useState } from "react";
import type { UsageSummary } from "../../lib/api/records.js";
import { Icon } from "../../ui/Icon.js";
import { Button, Chip, InitialsAvatar, Notice, StatusBadge, Switch } from "../../ui/primitives/index.js";
import { ChatErrorBanner } from "../chat/ChatView.js";
import {
  cheaperModelSettings, limitContent, resetsLabel, topUpPackLabel, usageHeadline, usageSplit,
  type LimitOption, type UsageLimitCode,
} from "./usage.js";
import { UsageMeter, type LiveUsage } from "./chatUsage.js";
import "./usage.css";

export { UsageBadge, UsageMeter, useChatUsage, useLiveUsage, type LiveUsage } from "./chatUsage.js";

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
