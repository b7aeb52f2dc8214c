// What the routine screens derive from routines and their runs: active and paused states, the
// routine's face, the runs a panel shows, durations, and the activity message nearest a moment.
import type { Routine, RoutineRun, RoutineRunStatus } from "../api/records";

export type RunTone = "working" | "needs-you" | "stuck" | "neutral";

export const RUN_STATUS: Record<RoutineRunStatus, { label: string; tone: RunTone; inProgress: boolean }> = {
  queued: { label: "Starting…", tone: "working", inProgress: true },
  running: { label: "Running now…", tone: "working", inProgress: true },
  waiting: { label: "Waiting for you", tone: "needs-you", inProgress: true },
  done: { label: "Done", tone: "working", inProgress: false },
  failed: { label: "Failed", tone: "stuck", inProgress: false },
  stopped: { label: "Stopped", tone: "neutral", inProgress: false },
  skipped: { label: "Skipped", tone: "neutral", inProgress: false },
};

/** A routine's runs: its last run first among equals, no duplicates, newest first. */
export function routineRuns(runs: readonly RoutineRun[], last?: RoutineRun | null): RoutineRun[] {
  const list = last ? [last, ...runs.filter((r) => r.id !== last.id)] : [...runs];
  return list.sort((a, b) => Date.parse(b.created_at) - Date.parse(a.created_at));
}

export const isInProgress = (run: RoutineRun | null | undefined): boolean => Boolean(run && RUN_STATUS[run.status]?.inProgress);

/** The last run is in progress, or the routine's thread is streaming a reply. */
export const isRoutineActive = (routine: Routine, streaming: boolean): boolean => streaming || isInProgress(routine.last_run);

export const isPausedForFailures = (routine: Routine): boolean => !routine.enabled && routine.paused_reason === "failures";

export type RoutineExpression = "needs-you" | "working" | "stuck" | "idle" | "resting";

export function routineExpression(routine: Routine, streaming: boolean): RoutineExpression {
  if (routine.last_run?.status === "waiting") return "needs-you";
  if (isRoutineActive(routine, streaming)) return "working";
  if (isPausedForFailures(routine)) return "stuck";
  return routine.enabled ? "idle" : "resting";
}

/** The list in name order, as every local change leaves it. */
export function sortRoutines(list: readonly Routine[]): Routine[] {
  return [...list].sort((a, b) => a.name.localeCompare(b.name));
}

/** How far a run has come: waiting to start, under way, or over. */
const runStage = (run: RoutineRun): number => (run.status === "queued" ? 0 : RUN_STATUS[run.status]?.inProgress ? 1 : 2);

/**
 * The copy of a routine's last run to keep. An answer over the API can arrive after a socket
 * frame that already told more of the same run (Run now answers "queued" while the run's
 * "running" frame is on its way); a run never goes back a stage.
 */
export function laterRun(kept: RoutineRun | null | undefined, incoming: RoutineRun | null | undefined): RoutineRun | null | undefined {
  if (!kept || !incoming || kept.id !== incoming.id) return incoming;
  return runStage(incoming) < runStage(kept) ? kept : incoming;
}

/** Adds or replaces a routine by id, then puts the list in name order. */
export function putRoutine(list: readonly Routine[], routine: Routine): Routine[] {
  const kept = list.find((r) => r.id === routine.id);
  const last = laterRun(kept?.last_run, routine.last_run);
  const next = last === routine.last_run ? routine : { ...routine, last_run: last };
  return sortRoutines([...list.filter((r) => r.id !== routine.id), next]);
}

/**
 * Every run the panel has seen, by id, the newest copy of each: a run that was the routine's
 * last run once stays listed after the next run takes its place.
 */
export function rememberRun(seen: readonly RoutineRun[], run: RoutineRun | null | undefined): readonly RoutineRun[] {
  if (!run) return seen;
  const at = seen.findIndex((r) => r.id === run.id);
  if (at < 0) return [...seen, run];
  if (seen[at] === run) return seen;
  return seen.map((r, i) => (i === at ? run : r));
}

/** The runs the panel lists: the loaded ones with every run seen since put in, newest first. */
export function shownRuns(loaded: readonly RoutineRun[] | undefined, seen: readonly RoutineRun[], last: RoutineRun | null | undefined): RoutineRun[] {
  const base = loaded ?? [];
  if (seen.length === 0 && !last) return [...base];
  const merged = new Map(base.map((run) => [run.id, run]));
  for (const run of seen) merged.set(run.id, run);
  return routineRuns([...merged.values()], last);
}

/** "59s" or "1m 05s": whole seconds from start to finish; none without both. */
export function runDuration(run: Pick<RoutineRun, "started_at" | "finished_at">): string | null {
  if (!run.started_at || !run.finished_at) return null;
  const ms = Date.parse(run.finished_at) - Date.parse(run.started_at);
  if (Number.isNaN(ms)) return null;
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${String(seconds % 60).padStart(2, "0")}s`;
}

/** How far from a moment a message may be and still be the one shown for it. */
export const MOMENT_WINDOW_MS = 600_000;

/**
 * The index of the message nearest in time to `moment` (sent time, else start time) within
 * ten minutes; on equal gaps the earlier one. -1 when none is that close.
 */
export function nearestMessage(messages: ReadonlyArray<{ sentAt?: number; startedAt?: number }>, moment: number): number {
  let best = -1;
  let gap = Infinity;
  messages.forEach((message, index) => {
    const at = message.sentAt ?? message.startedAt;
    if (at === undefined) return;
    const distance = Math.abs(at - moment);
    if (distance <= MOMENT_WINDOW_MS && distance < gap) {
      best = index;
      gap = distance;
    }
  });
  return best;
}

/** The moment a run is shown at in the activity: its start, else its creation. */
export const runMoment = (run: RoutineRun): number => Date.parse(run.started_at ?? run.created_at);

/** What a stop's answer says: the run it ended, when it ended it; else nothing to go by. */
export function stoppedRun(answer: unknown): RoutineRun | null {
  if (!answer || typeof answer !== "object") return null;
  const run = answer as Partial<RoutineRun>;
  if (typeof run.id !== "string" || typeof run.status !== "string" || !(run.status in RUN_STATUS)) return null;
  return isInProgress(run as RoutineRun) ? null : (run as RoutineRun);
}
