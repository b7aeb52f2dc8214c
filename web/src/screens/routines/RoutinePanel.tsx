// The panel of one routine, right of the routines table: Settings (edit, run now, delete),
// Activity (the routine's own chat thread, where runs report and ask) and Runs (its history).
import { useEffect, useMemo, useRef, useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { Agent, Routine, RoutineRun } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { routineThreadKey, shownMessages, type ChatMessage } from "../../lib/chat/index.js";
import { useChatThread, useDraft } from "../../lib/hooks/index.js";
import { withDayDividers } from "../../lib/labels/index.js";
import {
  formatWhen,
  isInProgress,
  isPausedForFailures,
  isRoutineActive,
  nearestMessage,
  nextRunLabel,
  rememberRun,
  routineChanges,
  routineDraftOf,
  routineExpression,
  runDuration,
  runMoment,
  RUN_STATUS,
  scheduleSummary,
  shownRuns,
  stoppedRun,
  validateRoutineDraft,
  type RoutineDraft,
} from "../../lib/routines/index.js";
import { Icon } from "../../ui/Icon.js";
import { Button, ConfirmDialog, cx, ListSkeleton, Notice, ResizablePanel, StatusBadge, Switch, Tooltip } from "../../ui/primitives/index.js";
import { ChatSkeleton, DayDivider, JumpButton, outgoingText, ReconnectingLine, ThreadErrorBanner } from "../chat/ChatView.js";
import { Composer } from "../chat/Composer.js";
import { MessageRow, useMessageRowContext } from "../chat/MessageRow.js";
import { useScrollPin } from "../chat/useScrollPin.js";
import type { ChatBot } from "../chat/types.js";
import { BotFace } from "../chat/BotFace.js";
import { LiveDot } from "../computer/views.js";
import { RoutineForm } from "./RoutineForm.js";
import { routineBot, type RoutineFocus } from "./parts.js";

export const ROUTINE_PANEL_RANGE = { min: 360, max: 680 };
const PANEL_START_WIDTH = 440;
/** A chosen message is scrolled to this long after the history shows, and glows this long. */
const SHOW_DELAY_MS = 60;
const HIGHLIGHT_MS = 1_800;

type Tab = "settings" | "activity" | "runs";
const TABS: Array<{ id: Tab; label: string }> = [
  { id: "settings", label: "Settings" },
  { id: "activity", label: "Activity" },
  { id: "runs", label: "Runs" },
];

/** A request to show a moment of the activity; each nonce is handled once. */
interface Moment {
  at: number;
  nonce: number;
}

type RoutineCalls = Pick<ReturnType<typeof apiClient>["routinesApi"], "runs" | "update" | "runNow" | "stop" | "remove">;

export interface RoutinePanelProps {
  routine: Routine;
  agents: readonly Agent[];
  onChanged: (routine: Routine) => void;
  onToggle: (on: boolean) => void;
  onDeleted: (id: string) => void;
  onClose: () => void;
  /** Only when it is about this routine. */
  focus?: RoutineFocus | null;
  /** Told once the focus was applied, with its nonce. */
  onFocusUsed?: (nonce: number) => void;
  calls?: RoutineCalls;
}

export function RoutinePanel({ routine, agents, onChanged, onToggle, onDeleted, onClose, focus = null, onFocusUsed, calls }: RoutinePanelProps) {
  const api = (): RoutineCalls => calls ?? apiClient().routinesApi;
  const [tab, setTab] = useState<Tab>("settings");
  const [width, setWidth] = useState(PANEL_START_WIDTH);
  const [moment, setMoment] = useState<Moment | null>(null);
  const thread = useChatThread(routineThreadKey(routine.id));
  const loaded = useResource<RoutineRun[]>(`routine-runs:${routine.id}`, () => api().runs(routine.id));

  // Every run seen while the panel is open stays listed, also once a newer run replaces it.
  const [seen, setSeen] = useState<readonly RoutineRun[]>(() => rememberRun([], routine.last_run));
  useEffect(() => setSeen((now) => rememberRun(now, routine.last_run)), [routine.last_run]);
  const runs = useMemo(() => shownRuns(loaded.data, seen, routine.last_run), [loaded.data, seen, routine.last_run]);

  const agent = agents.find((a) => a.id === routine.agent_id);
  const bot = routineBot(agent);
  const active = isRoutineActive(routine, thread.streaming);
  const waiting = routine.last_run?.status === "waiting";
  const paused = isPausedForFailures(routine);

  const showMoment = (at: number) => {
    setTab("activity");
    if (!Number.isNaN(at)) setMoment({ at, nonce: Date.now() + Math.random() });
  };

  // A focus opens the activity; with a turn, at the start of that turn's run once it is known.
  const handled = useRef<number | null>(null);
  const pendingTurn = useRef<string | null>(null);
  useEffect(() => {
    if (!focus || handled.current === focus.nonce) return;
    handled.current = focus.nonce;
    setTab("activity");
    pendingTurn.current = focus.turnId ?? null;
    onFocusUsed?.(focus.nonce);
  }, [focus]);
  useEffect(() => {
    const turn = pendingTurn.current;
    if (!turn) return;
    const run = runs.find((r) => r.turn_id === turn);
    if (!run && loaded.data === undefined) return;
    pendingTurn.current = null;
    if (run?.started_at) showMoment(Date.parse(run.started_at));
  }, [runs, loaded.data, focus]);

  return (
    <ResizablePanel side="right" tone="surface" label={`${routine.name} routine`} className="vesko-routine-panel" width={width} onWidthChange={setWidth} resizable={ROUTINE_PANEL_RANGE}>
      <div className="vesko-routine-panel-head" data-drag-region="">
        <div role="tablist" aria-label="Routine">
          {TABS.map(({ id, label }) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} className={cx("vesko-panel-tab", tab === id && "vesko-panel-tab-on")} onClick={() => setTab(id)}>
              {label}
              {id === "activity" && active && <LiveDot tone={waiting ? "held" : "live"} />}
            </button>
          ))}
        </div>
        <Tooltip label="Close panel">
          <button type="button" aria-label="Close panel" className="vesko-routine-close" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </Tooltip>
      </div>
      <div className="vesko-routine-summary">
        <BotFace color={bot.color} size={44} expression={routineExpression(routine, thread.streaming)} />
        <div className="vesko-routine-summary-text">
          <strong className="vesko-ellipsis">{routine.name}</strong>
          <span className="vesko-muted vesko-ellipsis">{`${agent?.name ?? "Your bot"} · ${scheduleSummary(routine.schedule)}`}</span>
          <span className={cx("vesko-ellipsis", paused ? "vesko-routine-stuck" : "vesko-muted")}>
            {routine.enabled ? `Next: ${nextRunLabel(routine)}` : nextRunLabel(routine)}
            {routine.created_by === "bot" ? ` · Set up by ${agent?.name ?? "your bot"} in a chat` : ""}
          </span>
        </div>
        <Switch label={`${routine.name} on`} checked={routine.enabled} onChange={onToggle} />
      </div>
      {paused && (
        <div className="vesko-routine-paused" role="alert">
          <div>
            <strong>Turned off after 3 failed runs</strong>
            <span>See what went wrong in Runs, fix it, then turn it back on.</span>
          </div>
          <Button size="sm" variant="secondary" onClick={() => onToggle(true)}>
            Turn on
          </Button>
        </div>
      )}
      <div className={cx("vesko-routine-panel-body", tab === "activity" && "vesko-routine-panel-body-chat")}>
        {tab === "settings" && (
          <RoutineSettings
            routine={routine}
            agents={agents}
            calls={api}
            onChanged={onChanged}
            onDeleted={onDeleted}
            onRan={(run) => {
              setSeen((now) => rememberRun(now, run));
              onChanged({ ...routine, last_run: run });
              setTab("activity");
            }}
          />
        )}
        {tab === "activity" && <RoutineActivity routine={routine} bot={bot} thread={thread} active={active} moment={moment} calls={api} onChanged={onChanged} />}
        {tab === "runs" && <RoutineRuns runs={runs} loaded={loaded.data !== undefined} error={loaded.data === undefined ? loaded.error : undefined} onRetry={loaded.reload} onShow={(run) => showMoment(runMoment(run))} />}
      </div>
    </ResizablePanel>
  );
}

// ---- Settings -------------------------------------------------------------------------------

function RoutineSettings({ routine, agents, calls, onChanged, onDeleted, onRan }: { routine: Routine; agents: readonly Agent[]; calls: () => RoutineCalls; onChanged: (routine: Routine) => void; onDeleted: (id: string) => void; onRan: (run: RoutineRun) => void }) {
  const [edits, setEdits] = useState<RoutineDraft | null>(null);
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState<"saving" | "starting" | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const draft = edits ?? routineDraftOf(routine);
  const changes = routineChanges(routine, draft);
  const changed = Object.keys(changes).length > 0;
  const errors = tried ? validateRoutineDraft(draft) : {};
  const running = isInProgress(routine.last_run);

  const save = async () => {
    if (busy || !changed) return;
    setTried(true);
    if (Object.keys(validateRoutineDraft(draft)).length > 0) return;
    setBusy("saving");
    setFailure(null);
    try {
      onChanged(await calls().update(routine.id, changes));
      setEdits(null);
      setTried(false);
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setBusy(null);
    }
  };

  const runNow = async () => {
    if (busy || running) return;
    setBusy("starting");
    setFailure(null);
    try {
      onRan(await calls().runNow(routine.id));
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setBusy(null);
    }
  };

  const runLabel = busy === "starting" ? "Starting…" : running ? "Running…" : "Run now";
  const runButton = (
    <Button variant="secondary" disabled={running || busy !== null} onClick={() => void runNow()}>
      {runLabel}
    </Button>
  );

  return (
    <form
      className="vesko-routine-settings"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <RoutineForm id={`routine-${routine.id}`} draft={draft} onChange={(change) => setEdits({ ...draft, ...change })} agents={agents} errors={errors} disabled={busy === "saving"} />
      {failure && <Notice tone="error">{failure}</Notice>}
      <div className="vesko-routine-actions">
        <Button type="submit" disabled={!changed || busy !== null}>
          {busy === "saving" ? "Saving…" : "Save"}
        </Button>
        {changed && busy === null && (
          <Button
            variant="secondary"
            onClick={() => {
              setEdits(null);
              setTried(false);
              setFailure(null);
            }}
          >
            Discard
          </Button>
        )}
        {running ? <Tooltip label="It's running now">{runButton}</Tooltip> : runButton}
        <span className="vesko-grow" />
        <Button variant="danger" disabled={busy !== null} onClick={() => setConfirming(true)}>
          Delete
        </Button>
      </div>
      {changed && <p className="vesko-muted vesko-routine-note">Run now uses the saved version.</p>}
      {confirming && (
        <ConfirmDialog
          title={`Delete ${routine.name}?`}
          text="It stops running, and its activity and runs are gone. This can't be undone."
          confirmLabel="Delete routine"
          busyLabel="Deleting…"
          onConfirm={async () => {
            await calls().remove(routine.id);
            onDeleted(routine.id);
          }}
          onClose={() => setConfirming(false)}
        />
      )}
    </form>
  );
}

// ---- Activity -------------------------------------------------------------------------------

type Thread = ReturnType<typeof useChatThread>;

function RoutineActivity({ routine, bot, thread, active, moment, calls, onChanged }: { routine: Routine; bot: ChatBot; thread: Thread; active: boolean; moment: Moment | null; calls: () => RoutineCalls; onChanged: (routine: Routine) => void }) {
  const key = routineThreadKey(routine.id);
  const [text, setText] = useDraft(key);
  const pin = useScrollPin(key, [thread.messages, thread.streaming]);
  const shown = useMemo(() => shownMessages(thread.messages), [thread.messages]);
  const items = useMemo(() => withDayDividers(shown), [shown]);
  const [highlight, setHighlight] = useState<string | null>(null);
  const rowRefs = useRef(new Map<string, HTMLDivElement>());

  // A requested moment: once the history is there, the nearest message within ten minutes is
  // scrolled to the top and glows for a moment; following the bottom stops.
  const handled = useRef<number | null>(null);
  const latest = useRef({ shown, pin });
  latest.current = { shown, pin };
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  useEffect(() => {
    if (!moment || handled.current === moment.nonce || !thread.historyLoaded) return;
    handled.current = moment.nonce;
    const index = nearestMessage(latest.current.shown, moment.at);
    if (index < 0) return;
    const id = latest.current.shown[index]!.id;
    timers.current.push(
      setTimeout(() => {
        const row = rowRefs.current.get(id);
        const { pin: scroller } = latest.current;
        const list = scroller.scrollRef.current;
        if (row && list) {
          scroller.release();
          list.scrollTop += row.getBoundingClientRect().top - list.getBoundingClientRect().top;
        }
        setHighlight(id);
        timers.current.push(setTimeout(() => setHighlight((now) => (now === id ? null : now)), HIGHLIGHT_MS));
      }, SHOW_DELAY_MS),
    );
  }, [moment, thread.historyLoaded]);

  // A run chat reuses the bubbles without reply, edit, files or cards.
  const rows = useMessageRowContext({
    bot,
    bare: true,
    resend: (id) => {
      pin.jump(false);
      thread.resend(id);
    },
    answer: thread.answer,
    answerInput: thread.answerInput,
  });

  const send = (value: string) => {
    pin.jump(false);
    const body = outgoingText(value, null);
    if (body === "") return;
    thread.send(body);
  };

  const noHistory = thread.messages.length === 0 && !thread.historyLoaded && !thread.error;
  return (
    <div className="vesko-chat-column vesko-routine-activity">
      <div className="vesko-chat-scroll" ref={pin.scrollRef} onScroll={pin.onScroll}>
        <div className="vesko-chat-list" ref={pin.contentRef}>
          {noHistory ? (
            <ChatSkeleton label="Loading the routine's activity…" />
          ) : thread.messages.length === 0 ? (
            <div className="vesko-chat-empty">
              <BotFace color={bot.color} size={52} expression="resting" />
              <h2>Nothing here yet</h2>
              <p className="vesko-muted">{`Each run shows up here as it happens: what ${bot.name} does, and anything it needs from you.`}</p>
            </div>
          ) : (
            items.map((item) =>
              item.type === "day" ? (
                <DayDivider key={item.key} label={item.label} />
              ) : (
                <div
                  key={item.key}
                  ref={(el) => {
                    if (el) rowRefs.current.set(item.message.id, el);
                    else rowRefs.current.delete(item.message.id);
                  }}
                  className={cx("vesko-routine-moment", highlight === item.message.id && "vesko-routine-moment-on")}
                >
                  <MessageRow message={item.message as ChatMessage} context={rows} />
                </div>
              ),
            )
          )}
        </div>
      </div>
      {!pin.following && thread.messages.length > 0 && <JumpButton streaming={thread.streaming} onJump={() => pin.jump(true)} />}
      <div className="vesko-chat-foot">
        {active && <RunStatusRow routine={routine} thread={thread} calls={calls} onChanged={onChanged} />}
        <ThreadErrorBanner error={thread.error} retry={null} streaming={thread.streaming} onResend={() => {}} />
        {thread.reconnecting && thread.messages.length > 0 && <ReconnectingLine />}
        <Composer recipient={bot.name} value={text} onChange={setText} onSend={send} streaming={thread.streaming} onStop={() => thread.stop()} />
      </div>
    </div>
  );
}

/**
 * The live run: its status and Stop. "Stopping…" holds until the run's id or status changes, the
 * stop's answer says the run ended, the streamed reply it stopped has ended, or the stop is refused.
 */
function RunStatusRow({ routine, thread, calls, onChanged }: { routine: Routine; thread: Thread; calls: () => RoutineCalls; onChanged: (routine: Routine) => void }) {
  const run = routine.last_run;
  const [stopping, setStopping] = useState<{ id: string | null; status: string | null; streamed: boolean } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const same = stopping !== null && stopping.id === (run?.id ?? null) && stopping.status === (run?.status ?? null);
  const ended = stopping?.streamed === true && !thread.streaming;
  const isStopping = same && !ended;
  const inProgress = isInProgress(run);

  const stop = async () => {
    if (isStopping) return;
    setFailure(null);
    if (thread.streaming) {
      setStopping({ id: run?.id ?? null, status: run?.status ?? null, streamed: true });
      thread.stop();
      return;
    }
    setStopping({ id: run?.id ?? null, status: run?.status ?? null, streamed: false });
    try {
      // An answer that tells the run ended ends the wait at once; otherwise the routine's next
      // change does.
      const answer = stoppedRun(await calls().stop(routine.id));
      if (answer) {
        onChanged({ ...routine, last_run: answer });
        setStopping(null);
      }
    } catch (error) {
      setFailure(errorMessage(error));
      setStopping(null);
    }
  };

  return (
    <div className="vesko-routine-status" role="status">
      <LiveDot tone={run?.status === "waiting" ? "held" : "live"} />
      <span className="vesko-grow">{inProgress && run ? RUN_STATUS[run.status].label : "Running now…"}</span>
      {failure && <span className="vesko-routine-stuck">{failure}</span>}
      <Tooltip label="Stop this run">
        <Button size="sm" variant="secondary" disabled={isStopping} onClick={() => void stop()}>
          {isStopping ? "Stopping…" : "Stop"}
        </Button>
      </Tooltip>
    </div>
  );
}

// ---- Runs -----------------------------------------------------------------------------------

function RoutineRuns({ runs, loaded, error, onRetry, onShow }: { runs: readonly RoutineRun[]; loaded: boolean; error: unknown; onRetry: () => void; onShow: (run: RoutineRun) => void }) {
  const [open, setOpen] = useState<string | null>(null);
  if (runs.length === 0 && error) {
    return (
      <div className="vesko-routine-state">
        <Notice tone="error">{errorMessage(error)}</Notice>
        <Button variant="secondary" onClick={onRetry}>
          Try again
        </Button>
      </div>
    );
  }
  if (runs.length === 0 && !loaded) return <ListSkeleton rows={4} label="Loading runs…" />;
  if (runs.length === 0) {
    return (
      <div className="vesko-routine-state">
        <strong>No runs yet</strong>
        <p className="vesko-muted">Each run is listed here once it starts, with how it went. A run can take up to 5 minutes.</p>
      </div>
    );
  }
  return (
    <ul className="vesko-routine-runs" aria-label="Runs">
      {runs.map((run) => {
        const status = RUN_STATUS[run.status] ?? { label: run.status, tone: "neutral" as const };
        const expanded = open === run.id;
        const facts = [formatWhen(run.started_at ?? run.created_at), run.trigger === "manual" ? "Run now" : null, runDuration(run)].filter(Boolean).join(" · ");
        return (
          <li key={run.id} className={cx("vesko-routine-run", expanded && "vesko-routine-run-open")}>
            <button type="button" className="vesko-routine-run-head" aria-expanded={expanded} onClick={() => setOpen(expanded ? null : run.id)}>
              <StatusBadge tone={status.tone}>{status.label}</StatusBadge>
              <span className="vesko-muted vesko-ellipsis">{facts}</span>
            </button>
            {run.summary && <p className={cx("vesko-routine-run-summary", !expanded && "vesko-routine-run-summary-short")}>{run.summary}</p>}
            {expanded && run.started_at && (
              <Button size="sm" variant="secondary" onClick={() => onShow(run)}>
                Show in activity
              </Button>
            )}
          </li>
        );
      })}
    </ul>
  );
}
