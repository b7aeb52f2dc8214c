// Every open request of the workspace's bots in one place: the list on the left, the chosen
// request with its answer buttons on the right, and a filter by app.
import { useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { Routine } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import {
  ageLabel,
  appFilters,
  approvalKey,
  currentApproval,
  shownApprovals,
  waitingLine,
  type PendingApproval,
} from "../../lib/approvals/approvals.js";
import { formatAmount, formatPaymentLine } from "../../lib/format/index.js";
import type { ApprovalsState } from "../../lib/hooks/approvals.js";
import { CrewAvatar } from "../../ui/mascot/CrewAvatar.js";
import { Chip, cx, ListSkeleton, Notice, ResizablePanel, Tooltip } from "../../ui/primitives/index.js";
import { Button } from "../common/parts.js";
import { InputRequestCard } from "../chat/cards/InputRequestCard.js";
import type { CrewMember } from "../shell/crewRows.js";
import "./approvals.css";

export interface ApprovalsColumn {
  collapsed: boolean;
  width: number;
  resizable?: { min: number; max: number };
  onWidthChange?: (width: number) => void;
}

export interface ApprovalsScreenProps {
  approvals: ApprovalsState;
  members: readonly CrewMember[];
  onOpenChat?(botId: string): void;
  routines?: readonly Routine[];
  onOpenRoutine?(routineId: string): void;
  headerSlot?: HTMLElement | null;
  column: ApprovalsColumn;
  now?: number;
}

const CHIEF_FACE = "chief";

function Face({ member, size }: { member: CrewMember | undefined; size: number }) {
  return member ? (
    <CrewAvatar color={member.color} expression="needs-you" size={size} />
  ) : (
    <CrewAvatar bot={CHIEF_FACE} expression="needs-you" size={size} />
  );
}

export function ApprovalsScreen({ approvals, members, onOpenChat, routines = [], onOpenRoutine, headerSlot, column, now = Date.now() }: ApprovalsScreenProps) {
  const [filter, setFilter] = useState("all");
  const [chosen, setChosen] = useState<string | null>(null);
  const list = approvals.list;
  const shown = shownApprovals(list, filter);
  const current = currentApproval(shown, chosen);
  const memberOf = (id: string) => members.find((m) => m.id === id);
  const botName = (a: PendingApproval) => memberOf(a.agentId)?.name ?? "A bot";
  const routineName = (a: PendingApproval) => routines.find((r) => r.id === a.routineId)?.name ?? "A routine";
  const label = (a: PendingApproval) => `${botName(a)} · ${a.title}`;

  const rowLine = (a: PendingApproval) =>
    `${botName(a)} · ${a.routineId ? `${routineName(a)} · ` : ""}${
      a.question ? "Question" : a.payment ? formatPaymentLine(a.payment, "en-US") : a.app
    }`;

  const listColumn = column.collapsed ? (
    <div className="vesko-ap-strip">
      {shown.map((a) => (
        <Tooltip key={approvalKey(a.id, a.callId)} label={label(a)}>
          <button type="button" className="vesko-ap-strip-button" aria-label={`${botName(a)}: ${a.title}`}
            aria-current={a === current ? "true" : undefined} onClick={() => setChosen(approvalKey(a.id, a.callId))}>
            <Face member={memberOf(a.agentId)} size={34} />
          </button>
        </Tooltip>
      ))}
    </div>
  ) : (
    <div className="vesko-ap-list">
      <h1 className="vesko-ap-heading">Approvals</h1>
      <p className="vesko-ap-count">{waitingLine(list.length)}</p>
      <div className="vesko-ap-filters" role="group" aria-label="Filter by app">
        {appFilters(list).map((f) => (
          <Chip key={f.id} selected={f.id === filter} aria-pressed={f.id === filter} onClick={() => setFilter(f.id)}>
            {f.label}
          </Chip>
        ))}
      </div>
      <ul className="vesko-ap-rows">
        {shown.map((a) => (
          <li key={approvalKey(a.id, a.callId)}>
            <button type="button" className="vesko-ap-row" aria-current={a === current ? "true" : undefined}
              onClick={() => setChosen(approvalKey(a.id, a.callId))}>
              <Face member={memberOf(a.agentId)} size={36} />
              <span className="vesko-ap-row-text">
                <span className="vesko-ap-row-top">
                  <span className="vesko-ap-row-title">{a.title}</span>
                  <span className="vesko-ap-age">{ageLabel(a.askedAt, now)}</span>
                </span>
                <span className="vesko-ap-row-line">{rowLine(a)}</span>
                {a.error ? <span className="vesko-ap-row-error">{a.error}</span> : null}
              </span>
            </button>
          </li>
        ))}
      </ul>
      <p className="vesko-ap-foot">Your bots stop and ask here before doing something you haven't allowed yet.</p>
    </div>
  );

  let main: ReactNode;
  if (!approvals.loaded && approvals.error) {
    main = (
      <div className="vesko-ap-center" role="alert">
        <p>{errorMessage(approvals.error)}</p>
        <Button variant="outline" onClick={approvals.reload}>Try again</Button>
      </div>
    );
  } else if (!approvals.loaded) {
    main = <ListSkeleton rows={3} label="Loading approvals…" />;
  } else if (!current) {
    main = (
      <div className="vesko-ap-center">
        <CrewAvatar color="var(--vesko-crew-moss)" expression="done" size={72} />
        <h2 className="vesko-ap-clear">All clear</h2>
        <p className="vesko-ap-muted">Nothing is waiting on you. Your crew will ask when it needs a yes.</p>
      </div>
    );
  } else {
    main = (
      <ApprovalDetail key={approvalKey(current.id, current.callId)} approval={current} member={memberOf(current.agentId)}
        routineName={current.routineId ? routineName(current) : null} approvals={approvals} now={now}
        onOpen={current.routineId ? (onOpenRoutine ? () => onOpenRoutine(current.routineId!) : undefined) : onOpenChat ? () => onOpenChat(current.agentId) : undefined} />
    );
  }

  return (
    <div className="vesko-ap">
      <ResizablePanel side="left" label="Approvals list" width={column.width} resizable={column.resizable} onWidthChange={column.onWidthChange}
        className={cx("vesko-ap-column", column.collapsed && "vesko-ap-column-collapsed")}>
        {listColumn}
      </ResizablePanel>
      <section className="vesko-ap-main" aria-label="Request">{main}</section>
      {current && headerSlot
        ? createPortal(
            <span className="vesko-ap-header">
              <Face member={memberOf(current.agentId)} size={26} />
              <span className="vesko-ap-header-name">{memberOf(current.agentId)?.name ?? "A bot"}</span>
              <span className="vesko-ap-muted vesko-ap-header-rest">
                {current.routineId ? `· ${routineName(current)} ` : ""}· {current.title}
              </span>
            </span>,
            headerSlot,
          )
        : null}
    </div>
  );
}

interface DetailProps {
  approval: PendingApproval;
  member: CrewMember | undefined;
  routineName: string | null;
  approvals: ApprovalsState;
  now: number;
  onOpen?: () => void;
}

function ApprovalDetail({ approval, member, routineName, approvals, now, onOpen }: DetailProps) {
  const bot = member?.name ?? "Your bot";
  const age = ageLabel(approval.askedAt, now);
  const openButton = onOpen ? (
    <Button variant="outline" onClick={onOpen}>{approval.routineId ? "Open routine" : "Open chat"}</Button>
  ) : null;
  const chip = routineName !== null ? (
    <span className="vesko-ap-routine-chip">From your routine <span className="vesko-ap-routine-name">{routineName}</span></span>
  ) : null;
  const error = approval.error ? <Notice tone="error">{approval.error}</Notice> : null;

  if (approval.question) {
    return (
      <div className="vesko-ap-detail">
        <Face member={member} size={56} />
        <h2 className="vesko-ap-title">{approval.title}</h2>
        <p className="vesko-ap-muted">{bot} has a question · {age}</p>
        {chip}
        {error}
        <InputRequestCard bot={bot} request={approval.question} onSubmit={(reply) => approvals.answerInput(approval, reply)} />
        <div className="vesko-ap-open">{openButton}</div>
      </div>
    );
  }

  const app = approval.app === "Vesko" ? "this tool" : approval.app;
  return (
    <div className="vesko-ap-detail">
      <Face member={member} size={56} />
      <h2 className="vesko-ap-title">{approval.title}?</h2>
      <p className="vesko-ap-muted">{bot} is asking · {approval.app} · {age}</p>
      {chip}
      <div className="vesko-ap-card">
        {approval.payment ? (
          <>
            <p className="vesko-ap-card-label">It wants to pay</p>
            <p className="vesko-ap-amount">{formatAmount(approval.payment)}</p>
            {approval.payment.merchant ? <p>{approval.payment.merchant}</p> : null}
            {approval.payment.description ? <p className="vesko-ap-muted">{approval.payment.description}</p> : null}
            <p className="vesko-ap-muted">
              When you allow it, open the chat and take over {bot}'s browser tab to pay yourself. {bot} never types card details.
            </p>
          </>
        ) : (
          <>
            <p className="vesko-ap-card-label">What it would do</p>
            <p className="vesko-ap-summary">{approval.summary || approval.tool}</p>
          </>
        )}
      </div>
      <p className="vesko-ap-muted">
        {bot} stopped to ask before using {app}. {approval.routineId ? "The run carries on once you answer." : "Its reply carries on once you answer."}
      </p>
      {error}
      <div className="vesko-ap-buttons">
        <Button onClick={() => approvals.answer(approval, "allow_once")}>Allow once</Button>
        {approval.choices.includes("always") ? (
          <Button variant="outline" onClick={() => approvals.answer(approval, "always")}>Always allow</Button>
        ) : null}
        <Button variant="text" className="vesko-ap-deny" onClick={() => approvals.answer(approval, "deny")}>Deny</Button>
        <span className="vesko-ap-spacer" />
        {openButton}
      </div>
    </div>
  );
}
