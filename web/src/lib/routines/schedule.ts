// Routine schedules: normalising, checking and labelling them, and the drafts the routine
// form edits. Everything here is pure so the form, its live line and the request bodies
// all judge one and the same normalised schedule.
import type { Frequency, Routine, RoutineRun, Schedule } from "../api/records";
import { dateFormatter, localDayNumber } from "../format/formatters";
import { RUN_STATUS, type RunTone } from "./runs";

export const FREQUENCIES: ReadonlyArray<{ id: Frequency; label: string }> = [
  { id: "daily", label: "Every day" },
  { id: "weekdays", label: "Weekdays" },
  { id: "weekly", label: "Weekly" },
  { id: "monthly", label: "Monthly" },
  { id: "hourly", label: "Every few hours" },
  { id: "once", label: "Once" },
];

export const DEFAULT_SCHEDULE: Schedule = { frequency: "weekdays", time: "09:00" };
export const WEEKDAY_NAMES = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export const NAME_LIMIT = 80;
export const INSTRUCTIONS_LIMIT = 4000;
/** The instructions counter shows once fewer characters than this are left. */
export const COUNTER_FROM = 400;
/** The latest end of an hourly window when none is set. */
export const DAY_END = "23:59";

const TIME_RE = /^([01]\d|2[0-3]):[0-5]\d$/;
const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

export function isValidTime(value: unknown): value is string {
  return typeof value === "string" && TIME_RE.test(value);
}

/** A date of the form YYYY-MM-DD that names a real calendar day ("2025-02-31" does not). */
export function isValidDate(value: unknown): value is string {
  if (typeof value !== "string") return false;
  const m = DATE_RE.exec(value);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1) return false;
  // Day 0 of the next month is the last day of this one; UTC keeps daylight saving out.
  return day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export function formatClock(time: string): string {
  if (!isValidTime(time)) return time;
  const hour = Number(time.slice(0, 2));
  const shown = hour % 12 === 0 ? 12 : hour % 12;
  return `${shown}:${time.slice(3)} ${hour < 12 ? "AM" : "PM"}`;
}

export function ordinal(n: number): string {
  const tens = Math.abs(n) % 100;
  if (tens < 11 || tens > 13) {
    const last = Math.abs(n) % 10;
    if (last === 1) return `${n}st`;
    if (last === 2) return `${n}nd`;
    if (last === 3) return `${n}rd`;
  }
  return `${n}th`;
}

/** Weekdays that exist (0 to 6), each once, in order. */
function cleanDays(days: unknown): number[] {
  if (!Array.isArray(days)) return [];
  const valid = days.filter((d): d is number => Number.isInteger(d) && d >= 0 && d <= 6);
  return [...new Set(valid)].sort((a, b) => a - b);
}

/** The schedule as it is sent and judged: only the fields its frequency uses, gaps filled. */
export function normalizeSchedule(schedule: Schedule): Schedule {
  const base: Schedule = { frequency: schedule.frequency, time: schedule.time };
  switch (schedule.frequency) {
    case "weekly":
      return { ...base, weekdays: cleanDays(schedule.weekdays) };
    case "monthly":
      return { ...base, day_of_month: schedule.day_of_month ?? 1 };
    case "hourly":
      return {
        ...base,
        every_hours: schedule.every_hours ?? 1,
        ...(schedule.until ? { until: schedule.until } : {}),
      };
    case "once":
      return { ...base, date: schedule.date };
    default:
      return base;
  }
}

/** The first schedule rule the (already normalised) schedule breaks, or null. */
function scheduleRuleError(s: Schedule): string | null {
  if (!isValidTime(s.time)) return "Pick a time.";
  switch (s.frequency) {
    case "weekly":
      return s.weekdays && s.weekdays.length > 0 ? null : "Pick at least one day.";
    case "monthly": {
      const d = s.day_of_month;
      const ok = d === -1 || (Number.isInteger(d) && d! >= 1 && d! <= 31);
      return ok ? null : "Pick a day of the month.";
    }
    case "hourly": {
      const n = s.every_hours;
      if (!(Number.isInteger(n) && n! >= 1 && n! <= 12)) return "Pick every 1 to 12 hours.";
      if (s.until === undefined) return null;
      if (!isValidTime(s.until)) return "Pick when it stops each day.";
      return s.until < s.time ? "It has to stop after it starts." : null;
    }
    case "once":
      return isValidDate(s.date) ? null : "Pick a date.";
    default:
      return null;
  }
}

/** What is wrong with the schedule, judged on its normalised form; null when it is sound. */
export function scheduleError(schedule: Schedule): string | null {
  return scheduleRuleError(normalizeSchedule(schedule));
}

export function frequencyLabel(schedule: Schedule): string {
  switch (schedule.frequency) {
    case "daily":
      return "Every day";
    case "weekdays":
      return "Mon–Fri";
    case "weekly": {
      const days = cleanDays(schedule.weekdays);
      if (days.length === 7) return "Every day";
      if (days.length === 0) return "Weekly";
      return days.map((d) => WEEKDAY_NAMES[d]).join(", ");
    }
    case "monthly": {
      const day = schedule.day_of_month ?? 1;
      return day === -1 ? "Last day of the month" : `Monthly on the ${ordinal(day)}`;
    }
    case "hourly": {
      const n = schedule.every_hours ?? 1;
      return n === 1 ? "Every hour" : `Every ${n} hours`;
    }
    case "once": {
      if (!isValidDate(schedule.date)) return "Once";
      const [year, month, day] = schedule.date.split("-");
      return `${MONTHS[Number(month) - 1]} ${Number(day)}, ${year}`;
    }
    default:
      return "";
  }
}

export function scheduleSummary(schedule: Schedule): string {
  const window =
    schedule.frequency === "hourly"
      ? `${formatClock(schedule.time)}–${formatClock(schedule.until ?? DAY_END)}`
      : formatClock(schedule.time);
  return `${frequencyLabel(schedule)} · ${window}`;
}

/** The schedule editor's live line: the same judgement the form's check makes. */
export function scheduleLine(schedule: Schedule): string {
  const normal = normalizeSchedule(schedule);
  return scheduleRuleError(normal) ? "Not set yet" : scheduleSummary(normal);
}

/** Today's local date as YYYY-MM-DD. */
export function localDate(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** Switching frequency keeps the other fields and fills what the new one lacks. */
export function withFrequency(schedule: Schedule, frequency: Frequency, now: Date = new Date()): Schedule {
  if (schedule.frequency === frequency) return schedule;
  const next: Schedule = { ...schedule, frequency };
  if (frequency === "weekly" && !(next.weekdays && next.weekdays.length)) next.weekdays = [now.getDay()];
  if (frequency === "monthly" && next.day_of_month === undefined) next.day_of_month = 1;
  if (frequency === "hourly" && next.every_hours === undefined) next.every_hours = 2;
  if (frequency === "once" && !next.date) next.date = localDate(now);
  return next;
}

/** Adds or removes one weekday, keeping the list sorted. */
export function toggleWeekday(schedule: Schedule, day: number): Schedule {
  const days = cleanDays(schedule.weekdays);
  const weekdays = days.includes(day) ? days.filter((d) => d !== day) : cleanDays([...days, day]);
  return { ...schedule, weekdays };
}

// Drafts

/** What the routine form edits: a routine's own fields. */
export type RoutineDraft = Pick<Routine, "agent_id" | "name" | "instructions" | "schedule" | "timezone" | "notify_when_done">;

export type RoutineDraftErrors = Partial<Record<"agent_id" | "name" | "instructions" | "schedule" | "timezone", string>>;

export function deviceTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** The browser's list of time zones, empty when it offers none. */
export function browserTimeZones(): string[] {
  const intl = Intl as unknown as { supportedValuesOf?: (key: string) => string[] };
  try {
    return intl.supportedValuesOf?.("timeZone") ?? [];
  } catch {
    return [];
  }
}

export function newRoutineDraft(bot = ""): RoutineDraft {
  return {
    agent_id: bot,
    name: "",
    instructions: "",
    schedule: { ...DEFAULT_SCHEDULE },
    timezone: deviceTimeZone(),
    notify_when_done: true,
  };
}

export function routineDraftOf(routine: Routine): RoutineDraft {
  return {
    agent_id: routine.agent_id,
    name: routine.name,
    instructions: routine.instructions,
    schedule: routine.schedule,
    timezone: routine.timezone,
    notify_when_done: routine.notify_when_done,
  };
}

/** Characters left for the instructions, counted the way the rule counts them (trimmed). */
export function instructionsLeft(instructions: string): number {
  return INSTRUCTIONS_LIMIT - instructions.trim().length;
}

export function validateRoutineDraft(draft: RoutineDraft, zones: readonly string[] = browserTimeZones()): RoutineDraftErrors {
  const errors: RoutineDraftErrors = {};
  if (!draft.agent_id) errors.agent_id = "Pick the bot that runs it.";
  const name = draft.name.trim();
  if (!name) errors.name = "Give it a name.";
  else if (name.length > NAME_LIMIT) errors.name = "Keep the name under 80 characters.";
  const instructions = draft.instructions.trim();
  if (!instructions) errors.instructions = "Say what the bot should do each time.";
  else if (instructions.length > INSTRUCTIONS_LIMIT) errors.instructions = "Keep it under 4000 characters.";
  const schedule = scheduleError(draft.schedule);
  if (schedule) errors.schedule = schedule;
  const zone = draft.timezone.trim();
  if (!zone) errors.timezone = "Pick a time zone.";
  else if (zones.length > 0 && zone !== "UTC" && !zones.includes(zone)) errors.timezone = "Pick a time zone from the list.";
  return errors;
}

export interface NewRoutineBody extends RoutineDraft {
  org_id: string;
}

export function newRoutineBody(org: string, draft: RoutineDraft): NewRoutineBody {
  return {
    org_id: org,
    agent_id: draft.agent_id,
    name: draft.name.trim(),
    instructions: draft.instructions.trim(),
    schedule: normalizeSchedule(draft.schedule),
    timezone: draft.timezone.trim() || deviceTimeZone(),
    notify_when_done: draft.notify_when_done,
  };
}

/** Only what the draft changed against the stored routine. */
export function routineChanges(routine: Routine, draft: RoutineDraft): Partial<RoutineDraft> {
  const changes: Partial<RoutineDraft> = {};
  if (draft.agent_id !== routine.agent_id) changes.agent_id = draft.agent_id;
  if (draft.name.trim() !== routine.name) changes.name = draft.name.trim();
  if (draft.instructions.trim() !== routine.instructions) changes.instructions = draft.instructions.trim();
  const schedule = normalizeSchedule(draft.schedule);
  if (JSON.stringify(schedule) !== JSON.stringify(normalizeSchedule(routine.schedule))) changes.schedule = schedule;
  if (draft.timezone.trim() !== routine.timezone) changes.timezone = draft.timezone.trim();
  if (draft.notify_when_done !== routine.notify_when_done) changes.notify_when_done = draft.notify_when_done;
  return changes;
}

// Runs

export const RUN_STATUS_TONE: Record<"working" | "waiting" | "stuck" | "neutral", RunTone> = {
  working: "working",
  waiting: "needs-you",
  stuck: "stuck",
  neutral: "neutral",
};

const DAY_MS = 86_400_000;

export function formatWhen(instant: string | number | Date | null | undefined, now: number | Date = Date.now()): string {
  if (instant === null || instant === undefined || instant === "") return "";
  const at = new Date(instant);
  if (Number.isNaN(at.getTime())) return "";
  const current = new Date(now);
  const clock = dateFormatter(undefined, { hour: "numeric", minute: "2-digit" }).format(at);
  // Calendar days apart: local midnights are not a whole number of 24-hour days from the epoch
  // (a zone ahead of UTC by 12 or 13 hours sits near the half day, where a clock change tips it).
  const days = localDayNumber(at) - localDayNumber(current);
  if (days === 0) return `Today ${clock}`;
  if (days === 1) return `Tomorrow ${clock}`;
  if (days === -1) return `Yesterday ${clock}`;
  if (Math.abs(at.getTime() - current.getTime()) < 6 * DAY_MS) {
    return `${dateFormatter(undefined, { weekday: "short" }).format(at)} ${clock}`;
  }
  return `${dateFormatter(undefined, { month: "short", day: "numeric" }).format(at)} ${clock}`;
}

export function nextRunLabel(routine: Routine, now: number | Date = Date.now()): string {
  if (!routine.enabled) return routine.paused_reason === "failures" ? "Off · failed 3 times" : "Off";
  return routine.next_run_at ? formatWhen(routine.next_run_at, now) : "Not scheduled";
}

export function lastRunLabel(run: RoutineRun | null | undefined, now: number | Date = Date.now()): string {
  if (!run) return "Never ran";
  const status = RUN_STATUS[run.status];
  if (!status) return run.status;
  if (status.inProgress) return status.label;
  return `${status.label} · ${formatWhen(run.finished_at ?? run.started_at ?? run.created_at, now)}`;
}
