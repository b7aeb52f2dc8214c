// The Routines section: the workspace's routines in a table with a switch each, an empty state
// with examples, the New routine dialog, and the panel of the selected routine.
import { useEffect, useState, type KeyboardEvent } from "react";
import type { Agent, Routine } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useThreadSnapshot } from "../../lib/hooks/chat.js";
import { isAnswering, routineThreadKey } from "../../lib/chat/index.js";
import { isPausedForFailures, lastRunLabel, nextRunLabel, routineExpression, RUN_STATUS, scheduleSummary, type RoutinesState } from "../../lib/routines/index.js";
import { Icon } from "../../ui/Icon.js";
import { CrewAvatar } from "../../ui/mascot/CrewAvatar.js";
import { Button, cx, ListSkeleton, Notice, SectionPage, Switch } from "../../ui/primitives/index.js";
import { BotFace } from "../chat/BotFace.js";
import { routineBot, type RoutineFocus } from "./parts.js";
import { RoutinePanel } from "./RoutinePanel.js";
import { NewRoutineDialog } from "./RoutineForm.js";
import "./routines.css";

const EXAMPLES: ReadonlyArray<[string, string]> = [
  ["Send me what needs me today", "Weekdays · 8:00 AM"],
  ["Recap the week for the team", "Fridays · 5:00 PM"],
  ["Draft this month's invoices", "Last day · 6:00 PM"],
];

export interface RoutinesScreenProps {
  workspaceId: string;
  routines: RoutinesState;
  agents: readonly Agent[];
  focus?: RoutineFocus | null;
  /** Hiring a bot, when the user may. */
  onHire?: () => void;
}

export function RoutinesScreen({ workspaceId, routines, agents, focus = null, onHire }: RoutinesScreenProps) {
  const [selected, setSelected] = useState<string | null>(focus?.routineId ?? null);
  const [creating, setCreating] = useState(false);
  const [switchError, setSwitchError] = useState<string | null>(null);
  // A focus is applied once: choosing its routine again later opens it as any other choice does.
  const [usedFocus, setUsedFocus] = useState<number | null>(null);
  useEffect(() => {
    if (focus) setSelected(focus.routineId);
  }, [focus]);

  const hasBots = agents.length > 0;
  const list = routines.routines;
  const open = selected ? list.find((r) => r.id === selected) : undefined;

  const toggle = (routine: Routine, on: boolean) => {
    setSwitchError(null);
    routines.setEnabled(routine, on).catch((error: unknown) => {
      setSwitchError(`Couldn't turn ${routine.name} ${on ? "on" : "off"}. ${errorMessage(error)}`);
    });
  };

  let body;
  if (routines.error && !routines.loaded) {
    body = (
      <div className="vesko-routine-state">
        <Notice tone="error">{errorMessage(routines.error)}</Notice>
        <Button variant="secondary" onClick={routines.reload}>
          Try again
        </Button>
      </div>
    );
  } else if (!routines.loaded) {
    body = <ListSkeleton rows={4} avatar label="Loading routines…" />;
  } else if (list.length === 0) {
    body = <EmptyState hasBots={hasBots} onNew={() => setCreating(true)} onHire={onHire} />;
  } else {
    body = (
      <div className="vesko-routine-table" role="table" aria-label="Routines">
        <div role="rowgroup">
          <div role="row" className="vesko-routine-row vesko-routine-row-head">
            <span role="columnheader">Routine</span>
            <span role="columnheader">When</span>
            <span role="columnheader">Next run</span>
            <span role="columnheader">Last run</span>
            <span role="columnheader" className="vesko-routine-on">
              On
            </span>
          </div>
        </div>
        <div role="rowgroup">
          {list.map((routine) => (
            <RoutineRow
              key={routine.id}
              routine={routine}
              agent={agents.find((a) => a.id === routine.agent_id)}
              selected={routine.id === selected}
              onSelect={() => setSelected((now) => (now === routine.id ? null : routine.id))}
              onToggle={(on) => toggle(routine, on)}
            />
          ))}
        </div>
      </div>
    );
  }

  return (
    <div className="vesko-routines">
      <div className="vesko-routines-main">
        <SectionPage
          title="Routines"
          subtitle="Jobs your crew runs for you on a schedule, without being asked."
          actions={
            hasBots && list.length > 0 ? (
              <Button onClick={() => setCreating(true)}>
                <Icon name="plus" size={16} />
                New routine
              </Button>
            ) : undefined
          }
        >
          {switchError && <Notice tone="error">{switchError}</Notice>}
          {body}
        </SectionPage>
      </div>
      {open && (
        <RoutinePanel
          key={open.id}
          routine={open}
          agents={agents}
          focus={focus && focus.routineId === open.id && focus.nonce !== usedFocus ? focus : null}
          onFocusUsed={setUsedFocus}
          onChanged={routines.changed}
          onToggle={(on) => toggle(open, on)}
          onDeleted={(id) => {
            routines.removed(id);
            setSelected(null);
          }}
          onClose={() => setSelected(null)}
        />
      )}
      {creating && (
        <NewRoutineDialog
          workspaceId={workspaceId}
          agents={agents}
          onClose={() => setCreating(false)}
          onCreated={(routine) => {
            routines.added(routine);
            setCreating(false);
            setSelected(routine.id);
          }}
        />
      )}
    </div>
  );
}

function EmptyState({ hasBots, onNew, onHire }: { hasBots: boolean; onNew: () => void; onHire?: () => void }) {
  return (
    <div className="vesko-routine-empty">
      <CrewAvatar color="var(--vesko-crew-tangerine)" expression="resting" size={64} />
      <h2 className="vk-section-title">No routines yet</h2>
      <p className="vesko-muted">A routine is a job one of your bots does on a schedule, without being asked. You hear when it's done, or when it needs you.</p>
      <ul className="vesko-routine-examples">
        {EXAMPLES.map(([what, when]) => (
          <li key={what}>
            <Icon name="routines" size={16} />
            <span className="vesko-grow">{what}</span>
            <span className="vesko-muted">{when}</span>
          </li>
        ))}
      </ul>
      {hasBots ? (
        <Button onClick={onNew}>
          <Icon name="plus" size={16} />
          New routine
        </Button>
      ) : (
        <>
          <p className="vesko-muted">Hire a bot first; then give it a routine.</p>
          {onHire && <Button onClick={onHire}>Hire a bot</Button>}
        </>
      )}
    </div>
  );
}

function RoutineRow({ routine, agent, selected, onSelect, onToggle }: { routine: Routine; agent: Agent | undefined; selected: boolean; onSelect: () => void; onToggle: (on: boolean) => void }) {
  // Only read: the row does not open the routine's thread, the panel does.
  const streaming = isAnswering(useThreadSnapshot(routineThreadKey(routine.id)));
  const bot = routineBot(agent);
  const paused = isPausedForFailures(routine);
  const last = routine.last_run;
  const tone = last ? (RUN_STATUS[last.status]?.tone ?? "neutral") : null;
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onSelect();
    }
  };
  return (
    <div role="row" tabIndex={0} aria-selected={selected} className={cx("vesko-routine-row", selected && "vesko-routine-row-on")} onClick={onSelect} onKeyDown={onKey}>
      <span role="cell" className="vesko-routine-name">
        <BotFace color={bot.color} size={30} expression={routineExpression(routine, streaming)} />
        <span className="vesko-routine-name-text">
          <span className={cx("vesko-ellipsis", !routine.enabled && "vesko-muted")}>{routine.name}</span>
          <span className="vesko-muted vesko-ellipsis vesko-routine-small">{agent?.name ?? "Bot removed"}</span>
        </span>
      </span>
      <span role="cell" className="vesko-ellipsis">
        {scheduleSummary(routine.schedule)}
      </span>
      <span role="cell" className={cx("vesko-ellipsis", paused ? "vesko-routine-stuck vesko-routine-strong" : !routine.enabled && "vesko-muted")}>
        {nextRunLabel(routine)}
      </span>
      <span role="cell" className={cx("vesko-ellipsis", tone ? `vesko-routine-tone-${tone}` : "vesko-muted")}>
        {lastRunLabel(last)}
      </span>
      <span role="cell" className="vesko-routine-on" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
        <Switch label={`${routine.name} on`} checked={routine.enabled} onChange={onToggle} />
      </span>
    </div>
  );
}
