// Routines: jobs a bot does on a schedule. Each route checks the login, the workspace, the
// caller's right to the routine's bot and that the bot belongs to the routine's workspace; a
// routine the caller cannot see answers as missing. A run is a chat turn of the routine's own
// thread (the chat socket's turn machinery): it streams there, its status follows the turn, and
// every change reaches the workspace as a `routines_changed` frame. The stand-in starts runs
// by hand only; `next_run_at` says when the schedule would run next.
import { randomUUID } from "node:crypto";
import { editableAgent, route, workspaceOf, type Route } from "./access.ts";
import { fail, integer, oneOf, optionalBool, queryText, text, type Context } from "./http.ts";
import type { Agent, RoutineRecord, RoutineRunRecord, RoutineTurnStatus, Store, User } from "./store.ts";

const NAME_MAX = 80;
const INSTRUCTIONS_MAX = 4000;
/** A routine is switched off after this many failed runs in a row. */
export const FAILURES_TO_PAUSE = 3;
const SUMMARY_MAX = 140;
const FREQUENCIES = ["daily", "weekdays", "weekly", "monthly", "hourly", "once"] as const;
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const IN_PROGRESS = new Set(["queued", "running", "waiting"]);

type Schedule = Record<string, unknown>;
type Run = RoutineRunRecord;

const daysIn = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

function isCalendarDate(value: unknown): value is string {
  const m = typeof value === "string" ? DATE.exec(value) : null;
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
}

/** A schedule with only the fields of its frequency, each in its range. */
export function scheduleField(value: unknown): Schedule {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return fail(400, "INVALID_REQUEST_BODY", "schedule is required");
  const given = value as Record<string, unknown>;
  const frequency = oneOf(given, "frequency", FREQUENCIES);
  const time = (field: string) => {
    const at = given[field];
    if (typeof at !== "string" || !TIME.test(at)) return fail(400, "VALIDATION_ERROR", `schedule.${field} must be a time HH:MM`);
    return at;
  };
  const schedule: Schedule = { frequency, time: time("time") };
  switch (frequency) {
    case "weekly": {
      const days = given.weekdays;
      if (!Array.isArray(days) || days.length === 0) return fail(400, "VALIDATION_ERROR", "schedule.weekdays is required");
      schedule.weekdays = [...new Set(days.map((day) => integer(day, "schedule.weekdays", 0, 6)))].sort();
      break;
    }
    case "monthly": {
      const day = integer(given.day_of_month, "schedule.day_of_month", -1, 31);
      if (day === 0) fail(400, "VALIDATION_ERROR", "schedule.day_of_month must be between 1 and 31, or -1");
      schedule.day_of_month = day;
      break;
    }
    case "hourly":
      schedule.every_hours = integer(given.every_hours, "schedule.every_hours", 1, 12);
      if (given.until !== undefined && given.until !== null) {
        schedule.until = time("until");
        if ((schedule.until as string) < (schedule.time as string)) fail(400, "VALIDATION_ERROR", "schedule.until must not be before schedule.time");
      }
      break;
    case "once":
      if (!isCalendarDate(given.date)) return fail(400, "VALIDATION_ERROR", "schedule.date must be a date YYYY-MM-DD");
      schedule.date = given.date;
      break;
  }
  return schedule;
}

function timezoneField(body: Record<string, unknown>): string {
  const zone = text(body, "timezone", { max: 64 });
  try {
    new Intl.DateTimeFormat("en-US", { timeZone: zone });
  } catch {
    fail(400, "VALIDATION_ERROR", `unknown time zone ${zone}`);
  }
  return zone;
}

// ---- when the schedule runs next ----------------------------------------------------------

/** How far the zone's wall clock is ahead of UTC at `at`, in milliseconds. */
function zoneOffset(at: number, zone: string): number {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone: zone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric",
  }).formatToParts(at);
  const get = (type: string) => Number(parts.find((part) => part.type === type)?.value ?? 0);
  return Date.UTC(get("year"), get("month") - 1, get("day"), get("hour"), get("minute"), get("second")) - Math.floor(at / 1000) * 1000;
}

/**
 * The instant a wall-clock time of the zone names, the later reading across a clock change: a
 * time the clocks went back over names two instants, and the second is taken; a time the clocks
 * skipped forward over names none, and it runs as far past the change as it was meant to be
 * past the hour before (02:30 on a night that jumps from 02:00 to 03:00 runs at 03:30).
 */
function zonedInstant(year: number, month: number, day: number, minutes: number, zone: string): number {
  const wall = Date.UTC(year, month - 1, day, 0, minutes);
  // The offsets in force a day either side of the wall time cover any change near it.
  const DAY = 86_400_000;
  const offsets = new Set([zoneOffset(wall - DAY, zone), zoneOffset(wall, zone), zoneOffset(wall + DAY, zone)]);
  const candidates = [...offsets].map((offset) => wall - offset);
  const readings = candidates.filter((at) => at + zoneOffset(at, zone) === wall);
  return Math.max(...(readings.length > 0 ? readings : candidates));
}

function runsOnDay(schedule: Schedule, year: number, month: number, day: number): boolean {
  const weekday = new Date(Date.UTC(year, month - 1, day)).getUTCDay();
  switch (schedule.frequency) {
    case "weekdays":
      return weekday >= 1 && weekday <= 5;
    case "weekly":
      return (schedule.weekdays as number[]).includes(weekday);
    case "monthly": {
      const wanted = schedule.day_of_month as number;
      return wanted === -1 ? day === daysIn(year, month) : day === wanted;
    }
    case "once": {
      const [y, m, d] = (schedule.date as string).split("-").map(Number);
      return y === year && m === month && d === day;
    }
    default:
      return true;
  }
}

const minutesOf = (time: string) => Number(time.slice(0, 2)) * 60 + Number(time.slice(3));

/** The next time the schedule runs after `now`, in the routine's zone; null when it never does again. */
export function nextRunAt(schedule: Schedule, zone: string, now: number): string | null {
  const today = new Date(now + zoneOffset(now, zone));
  const start = minutesOf(schedule.time as string);
  const times =
    schedule.frequency === "hourly"
      ? Array.from({ length: 24 }, (_, i) => start + i * 60 * (schedule.every_hours as number)).filter((m) => m <= minutesOf((schedule.until as string) ?? "23:59"))
      : [start];
  for (let offset = 0; offset <= 400; offset += 1) {
    const date = new Date(Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate() + offset));
    const [year, month, day] = [date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate()];
    if (!runsOnDay(schedule, year, month, day)) continue;
    for (const minutes of times) {
      const at = zonedInstant(year, month, day, minutes, zone);
      if (at > now) return new Date(at).toISOString();
    }
  }
  return null;
}

// ---- records ------------------------------------------------------------------------------

/** The routine's bot, when the caller may see it and it is of the routine's own workspace. */
function botOf(store: Store, user: User, routine: RoutineRecord): Agent | null {
  const agent = store.agents.get(routine.agent_id);
  if (!agent || agent.org_id !== routine.org_id || !store.accessTo(user, agent)) return null;
  return agent;
}

function routineOf(store: Store, user: User, routineId: string): RoutineRecord {
  const routine = store.routines.get(routineId);
  if (!routine || !botOf(store, user, routine)) return fail(404, "NOT_FOUND", "routine not found");
  return routine;
}

function editableRoutine(store: Store, user: User, routineId: string): { routine: RoutineRecord; agent: Agent } {
  const routine = routineOf(store, user, routineId);
  return { routine, agent: editableAgent(store, user, routine.agent_id) };
}

function routineRecord(store: Store, { org_id: _org, runs, ...fields }: RoutineRecord) {
  const next = fields.enabled ? nextRunAt(fields.schedule, fields.timezone, store.now()) : null;
  return { ...fields, next_run_at: next, last_run: runs[0] ?? null };
}

function routineChanged(store: Store, routine: RoutineRecord) {
  const record = routineRecord(store, routine);
  store.emit("routines_changed", routine.org_id, { routine: record });
  store.changed();
  return record;
}

const inProgress = (run: Run | undefined) => run !== undefined && IN_PROGRESS.has(run.status);

/** Off after the last few runs all failed. */
function pauseAfterFailures(routine: RoutineRecord): void {
  const recent = routine.runs.slice(0, FAILURES_TO_PAUSE);
  if (recent.length === FAILURES_TO_PAUSE && recent.every((run) => run.status === "failed")) {
    routine.enabled = false;
    routine.paused_reason = "failures";
  }
}

/** A run follows its turn: started, waiting on the user, and how it ended. */
function followTurn(store: Store, routine: RoutineRecord, run: Run, userId: string) {
  return (status: RoutineTurnStatus, said: string) => {
    if (!inProgress(run)) return;
    const now = store.iso();
    run.status = status;
    if (status === "running" && !run.started_at) run.started_at = now;
    if (status === "done" || status === "failed" || status === "stopped") {
      run.started_at ??= now;
      run.finished_at = now;
      const summary = said.trim().slice(0, SUMMARY_MAX);
      if (summary) run.summary = summary;
      if (status === "failed") pauseAfterFailures(routine);
    }
    if (!store.routines.has(routine.id)) return;
    routineChanged(store, routine);
    if (status === "done" && routine.notify_when_done) {
      store.notify(userId, {
        kind: "routine",
        title: `${routine.name} is done`,
        body: (run.summary as string | undefined) ?? "The routine ran.",
        agent_id: routine.agent_id,
        org_id: routine.org_id,
        data: { screen: "routine", routine_id: routine.id, org_id: routine.org_id, agent_id: routine.agent_id, turn_id: run.turn_id },
      });
    }
  };
}

// ---- routes -------------------------------------------------------------------------------

function listRoutines({ store, user, query }: Context) {
  const { workspace } = workspaceOf(store, user, queryText(query, "org_id"));
  return [...store.routines.values()]
    .filter((routine) => routine.org_id === workspace.id && botOf(store, user, routine) !== null)
    .map((routine) => routineRecord(store, routine));
}

function createRoutine({ store, user, body }: Context) {
  const orgId = text(body, "org_id");
  workspaceOf(store, user, orgId);
  const agent = editableAgent(store, user, text(body, "agent_id"));
  if (agent.org_id !== orgId) fail(404, "AGENT_NOT_FOUND", "agent not found");
  const routine: RoutineRecord = {
    id: randomUUID(),
    org_id: orgId,
    agent_id: agent.id,
    name: text(body, "name", { max: NAME_MAX }),
    instructions: text(body, "instructions", { max: INSTRUCTIONS_MAX }),
    schedule: scheduleField(body.schedule),
    timezone: timezoneField(body),
    notify_when_done: optionalBool(body, "notify_when_done") ?? true,
    enabled: true,
    paused_reason: null,
    next_run_at: null,
    created_at: store.iso(),
    created_by: user.id,
    runs: [],
  };
  store.routines.set(routine.id, routine);
  return routineChanged(store, routine);
}

function updateRoutine({ store, user, params, body }: Context) {
  const { routine } = editableRoutine(store, user, params.routine ?? "");
  const next = { ...routine };
  if (body.agent_id !== undefined) {
    const agent = editableAgent(store, user, text(body, "agent_id"));
    if (agent.org_id !== routine.org_id) fail(404, "AGENT_NOT_FOUND", "agent not found");
    next.agent_id = agent.id;
  }
  if (body.name !== undefined) next.name = text(body, "name", { max: NAME_MAX });
  if (body.instructions !== undefined) next.instructions = text(body, "instructions", { max: INSTRUCTIONS_MAX });
  if (body.schedule !== undefined) next.schedule = scheduleField(body.schedule);
  if (body.timezone !== undefined) next.timezone = timezoneField(body);
  const notify = optionalBool(body, "notify_when_done");
  if (notify !== undefined) next.notify_when_done = notify;
  const enabled = optionalBool(body, "enabled");
  if (enabled !== undefined) {
    next.enabled = enabled;
    if (enabled) next.paused_reason = null;
  }
  Object.assign(routine, next);
  return routineChanged(store, routine);
}

/** The routine is gone: its run in progress stops and the workspace hears of it. */
export function dropRoutine(store: Store, routine: RoutineRecord): void {
  store.routines.delete(routine.id);
  const running = routine.runs[0];
  if (inProgress(running) && running!.turn_id) store.routineTurns.stop(running!.turn_id);
  store.emit("routines_changed", routine.org_id, { routine_id: routine.id });
  store.changed();
}

function removeRoutine({ store, user, params }: Context) {
  dropRoutine(store, editableRoutine(store, user, params.routine ?? "").routine);
  return { removed: true };
}

/** Run now: a new run whose turn starts at once in the routine's thread. One run at a time. */
function runRoutine({ store, user, params }: Context) {
  const { routine, agent } = editableRoutine(store, user, params.routine ?? "");
  if (inProgress(routine.runs[0])) fail(409, "CONFLICT", "this routine is running now");
  const run: Run = { id: randomUUID(), status: "queued", created_at: store.iso(), started_at: null, finished_at: null, trigger: "manual", turn_id: null };
  routine.runs.unshift(run);
  run.turn_id = store.routineTurns.start({ routine, agent, userId: user.id, onStatus: followTurn(store, routine, run, user.id) });
  // Without a chat socket there is no turn to follow: the run cannot start.
  if (!run.turn_id) Object.assign(run, { status: "failed", finished_at: store.iso() });
  routineChanged(store, routine);
  return run;
}

/**
 * Stops the run in progress and answers it as it now stands (stopped); with none in progress it
 * answers the last run as it is, or null, so a stop that crossed the run's end is no error.
 */
function stopRoutine({ store, user, params }: Context) {
  const { routine } = editableRoutine(store, user, params.routine ?? "");
  const run = routine.runs[0];
  if (!run || !inProgress(run)) return run ?? null;
  if (!run.turn_id || !store.routineTurns.stop(run.turn_id)) {
    // The turn is gone (the stand-in restarted): the run ends here.
    followTurn(store, routine, run, user.id)("stopped", "");
  }
  return run;
}

function routineRuns({ store, user, params, query }: Context) {
  const routine = routineOf(store, user, params.routine ?? "");
  const limit = query.has("limit") ? integer(Number(query.get("limit")), "limit", 1, 100) : 20;
  return routine.runs.slice(0, limit);
}

export const ROUTINE_ROUTES: Route[] = [
  route("GET", "/routines", listRoutines),
  route("POST", "/routines", createRoutine),
  route("PATCH", "/routines/:routine", updateRoutine),
  route("DELETE", "/routines/:routine", removeRoutine),
  route("POST", "/routines/:routine/run", runRoutine),
  route("POST", "/routines/:routine/stop", stopRoutine),
  route("GET", "/routines/:routine/runs", routineRuns),
];
