// The small parts drawn inside a bot reply: the waiting line, the caret, the steps, the tools
// used, the bots asked, the time and the hover actions of a bubble.

import { useEffect, useState } from "react";
import { elapsedLabel, thinkingLabel, THINKING_TICK, type BotTalk, type ToolCall } from "../../lib/chat/index.js";
import { stepsLabel } from "../../lib/labels/index.js";
import { timeLabel } from "../../lib/labels/index.js";
import { Icon } from "../../ui/Icon.js";

/** The time since `since`, refreshed every second. */
function useNow(active: boolean, interval = THINKING_TICK): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), interval);
    return () => clearInterval(timer);
  }, [active, interval]);
  return now;
}

export function ThinkingLine({ bot, startedAt }: { bot: string; startedAt?: number }) {
  const now = useNow(true);
  const elapsed = startedAt === undefined ? 0 : Math.max(0, now - startedAt);
  const label = thinkingLabel(elapsed);
  const counter = elapsedLabel(elapsed);
  return (
    <div className="vesko-thinking">
      <span role="status" className="vesko-shimmer" aria-label={`${bot}: ${label}`}>
        {label}
      </span>
      {counter && <span className="vesko-thinking-counter">{counter}</span>}
    </div>
  );
}

export function StreamingCaret({ color }: { color: string }) {
  return <span className="vesko-caret" aria-hidden="true" style={{ background: color }} />;
}

export function MessageTime({ at }: { at: number }) {
  return (
    <time className="vesko-msg-time" dateTime={new Date(at).toISOString()}>
      {timeLabel(at)}
    </time>
  );
}

// ---- tools ------------------------------------------------------------------------------------

/** How many finished, successful calls stay visible before the rest fold behind "+N more". */
export const VISIBLE_OK_TOOLS = 4;

const failed = (tool: ToolCall) => tool.status === "error" || tool.status === "denied";
const finishedOk = (tool: ToolCall) => tool.status !== "running" && !failed(tool);

/** Ids of the calls folded away: the oldest successful ones beyond the last four. */
export function hiddenTools(tools: readonly ToolCall[]): Set<string> {
  const ok = tools.filter(finishedOk);
  return new Set(ok.slice(0, Math.max(0, ok.length - VISIBLE_OK_TOOLS)).map((tool) => tool.callId));
}

export function ToolCallList({ tools }: { tools: readonly ToolCall[] }) {
  const [expanded, setExpanded] = useState(false);
  const hidden = hiddenTools(tools);
  const okCount = tools.filter(finishedOk).length;
  const shown = expanded ? tools : tools.filter((tool) => !hidden.has(tool.callId));
  return (
    <ul className="vesko-tools" aria-label="Tools used">
      {shown.map((tool) => (
        <li key={tool.callId}>
          {tool.status === "running" ? (
            <span className="vesko-tool vesko-tool-running" role="status">
              <span className="vesko-pulse-dot" aria-hidden="true" />
              <span className="vesko-shimmer">{tool.label || tool.name}…</span>
            </span>
          ) : (
            <span className={failed(tool) ? "vesko-tool vesko-tool-failed" : "vesko-tool"}>
              <Icon name={failed(tool) ? "alert" : "check"} size={14} />
              {tool.server && <span>{tool.server} ·</span>}
              <span>{tool.name || tool.tool}</span>
              {tool.status === "denied" && <span> · not allowed</span>}
              {tool.status === "error" && <span> · didn't work</span>}
            </span>
          )}
        </li>
      ))}
      {!expanded && hidden.size > 0 && (
        <li>
          <button type="button" className="vesko-chip" onClick={() => setExpanded(true)}>
            +{hidden.size} more
          </button>
        </li>
      )}
      {expanded && okCount > VISIBLE_OK_TOOLS && (
        <li>
          <button type="button" className="vesko-chip" onClick={() => setExpanded(false)}>
            Show less
          </button>
        </li>
      )}
    </ul>
  );
}

// ---- steps ------------------------------------------------------------------------------------

export interface StepsDisclosureProps {
  steps: readonly string[];
  tools: readonly ToolCall[];
  working: boolean;
  defaultOpen: boolean;
}

export function StepsDisclosure({ steps, tools, working, defaultOpen }: StepsDisclosureProps) {
  // null until the user chooses; then their choice holds.
  const [choice, setChoice] = useState<boolean | null>(null);
  const open = choice ?? defaultOpen;
  const broken = tools.filter(failed).length;
  const label = stepsLabel(steps.length, working);
  const full = broken > 0 ? `${label} · ${broken} didn't work` : label;
  const shimmerLast = working && defaultOpen && !tools.some((tool) => tool.status === "running");
  return (
    <div className="vesko-steps">
      <button type="button" className="vesko-steps-head" aria-expanded={open} aria-label={full} onClick={() => setChoice(!open)}>
        <Icon name={open ? "chevron-down" : "chevron-right"} size={14} />
        <span>{label}</span>
        {broken > 0 && <span className="vesko-stuck-text"> · {broken} didn't work</span>}
      </button>
      {open && (
        <div className="vesko-steps-body">
          <ol aria-label="Steps">
            {steps.map((step, i) => (
              <li key={i} className={shimmerLast && i === steps.length - 1 ? "vesko-shimmer" : undefined}>
                {step}
              </li>
            ))}
          </ol>
          {tools.length > 0 && <ToolCallList tools={tools} />}
        </div>
      )}
    </div>
  );
}

// ---- bots asked -------------------------------------------------------------------------------

export function BotTalkList({ talks }: { talks: readonly BotTalk[] }) {
  const done = talks.filter((talk) => talk.status !== "talking");
  if (done.length === 0) return null;
  return (
    <ul className="vesko-talks" aria-label="Bots asked">
      {done.map((talk) => (
        <li key={talk.callId} className={talk.status === "error" ? "vesko-tool vesko-tool-failed" : "vesko-tool"}>
          {talk.status === "error" ? (
            <>
              <Icon name="alert" size={14} />
              <span>{talk.to} couldn't answer</span>
            </>
          ) : (
            <>
              <Icon name="check" size={14} />
              <span>
                Asked {talk.to}
                {talk.reply ? ` · “${talk.reply}”` : ""}
              </span>
            </>
          )}
        </li>
      ))}
    </ul>
  );
}

// ---- bubble actions ---------------------------------------------------------------------------

const COPIED_MS = 1_600;

export interface BubbleActionsProps {
  copyText: string;
  onReply?: () => void;
  onEdit?: () => void;
  side: "left" | "right";
}

export function BubbleActions({ copyText, onReply, onEdit, side }: BubbleActionsProps) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(copyText);
      setCopied(true);
    } catch {
      // A refused copy leaves the button as it was.
    }
  };
  const label = copied ? "Copied" : "Copy text";
  return (
    <div className={`vesko-bubble-actions vesko-bubble-actions-${side}`}>
      <button type="button" aria-label={label} title={label} onClick={() => void copy()}>
        {copied ? <Icon name="check" size={14} /> : <Icon name="file" size={14} />}
      </button>
      {onReply && (
        <button type="button" onClick={onReply}>
          Reply
        </button>
      )}
      {onEdit && (
        <button type="button" aria-label="Edit message" title="Edit and send again" onClick={onEdit}>
          <Icon name="settings" size={14} />
        </button>
      )}
    </div>
  );
}
