import { describe, expect, it } from "vitest";
import type { Routine, RoutineRun, Schedule } from "../api/records";
import {
  formatClock,
  formatWhen,
  frequencyLabel,
  instructionsLeft,
  isValidDate,
  lastRunLabel,
  newRoutineBody,
  newRoutineDraft,
  nextRunLabel,
  normalizeSchedule,
  ordinal,
  routineChanges,
  routineDraftOf,
  scheduleError,
  scheduleLine,
  scheduleSummary,
  toggleWeekday,
  validateRoutineDraft,
  withFrequency,
  type RoutineDraft,
} from "./schedule";
import { routineRuns } from "./runs";

const s = (frequency: Schedule["frequency"], extra: Partial<Schedule> = {}): Schedule => ({ frequency, time: "09:00", ...extra });

describe("clock and ordinal", () => {
  it.each([
    ["00:00", "12:00 AM"],
    ["12:30", "12:30 PM"],
    ["23:59", "11:59 PM"],
    ["09:05", "9:05 AM"],
    ["9:00", "9:00"],
    ["24:00", "24:00"],
    ["12:60", "12:60"],
  ])("%s reads %s", (time, shown) => expect(formatClock(time)).toBe(shown));

  it.each([
    [1, "1st"], [2, "2nd"], [3, "3rd"], [4, "4th"], [11, "11th"], [12, "12th"], [13, "13th"],
    [21, "21st"], [22, "22nd"], [23, "23rd"], [31, "31st"], [111, "111th"], [101, "101st"],
  ])("%i is %s", (n, text) => expect(ordinal(n)).toBe(text));
});

describe("calendar dates", () => {
  it.each([
    ["2025-02-28", true],
    ["2025-02-29", false],
    ["2024-02-29", true],
    ["2025-02-31", false],
    ["2025-04-31", false],
    ["2025-12-31", true],
    ["2025-13-01", false],
    ["2025-00-10", false],
    ["2025-01-00", false],
    ["2025-1-01", false],
    ["", false],
  ])("%s is a real date: %s", (date, ok) => expect(isValidDate(date)).toBe(ok));
});

describe("normalizeSchedule", () => {
  it.each<[string, Schedule, Schedule]>([
    ["daily drops other fields", s("daily", { weekdays: [1], every_hours: 3, date: "2025-01-01" }), s("daily")],
    ["weekdays drops other fields", s("weekdays", { day_of_month: 3 }), s("weekdays")],
    ["weekly days distinct and sorted", s("weekly", { weekdays: [5, 1, 5, 0], until: "10:00" }), s("weekly", { weekdays: [0, 1, 5] })],
    ["weekly drops days that do not exist", s("weekly", { weekdays: [7, -1, 2.5, 3] }), s("weekly", { weekdays: [3] })],
    ["weekly without days", s("weekly"), s("weekly", { weekdays: [] })],
    ["monthly fills day 1", s("monthly"), s("monthly", { day_of_month: 1 })],
    ["monthly keeps last day", s("monthly", { day_of_month: -1 }), s("monthly", { day_of_month: -1 })],
    ["hourly fills every 1", s("hourly"), s("hourly", { every_hours: 1 })],
    ["hourly keeps until when set", s("hourly", { every_hours: 3, until: "17:00" }), s("hourly", { every_hours: 3, until: "17:00" })],
    ["hourly drops an empty until", s("hourly", { every_hours: 3, until: "" }), s("hourly", { every_hours: 3 })],
    ["once keeps only the date", s("once", { date: "2025-03-01", weekdays: [1] }), s("once", { date: "2025-03-01" })],
  ])("%s", (_, input, out) => expect(normalizeSchedule(input)).toEqual(out));
});

describe("schedule rules", () => {
  it.each<[string, Schedule, string | null]>([
    ["daily", s("daily"), null],
    ["one-digit hour", s("daily", { time: "9:00" }), "Pick a time."],
    ["hour 24", s("weekdays", { time: "24:00" }), "Pick a time."],
    ["weekly with a day", s("weekly", { weekdays: [1] }), null],
    ["weekly without days", s("weekly", { weekdays: [] }), "Pick at least one day."],
    ["weekly with only impossible days", s("weekly", { weekdays: [9] }), "Pick at least one day."],
    ["monthly day 1", s("monthly", { day_of_month: 1 }), null],
    ["monthly day 31", s("monthly", { day_of_month: 31 }), null],
    ["monthly last day", s("monthly", { day_of_month: -1 }), null],
    ["monthly day 0", s("monthly", { day_of_month: 0 }), "Pick a day of the month."],
    ["monthly day 32", s("monthly", { day_of_month: 32 }), "Pick a day of the month."],
    ["monthly day -2", s("monthly", { day_of_month: -2 }), "Pick a day of the month."],
    ["monthly missing day is normalised to 1", s("monthly"), null],
    ["hourly every 1", s("hourly", { every_hours: 1 }), null],
    ["hourly every 12", s("hourly", { every_hours: 12 }), null],
    ["hourly every 0", s("hourly", { every_hours: 0 }), "Pick every 1 to 12 hours."],
    ["hourly every 13", s("hourly", { every_hours: 13 }), "Pick every 1 to 12 hours."],
    ["hourly every 1.5", s("hourly", { every_hours: 1.5 }), "Pick every 1 to 12 hours."],
    ["hourly missing every is normalised to 1", s("hourly"), null],
    ["hourly bad until", s("hourly", { every_hours: 2, until: "7pm" }), "Pick when it stops each day."],
    ["hourly until equal to start", s("hourly", { every_hours: 2, until: "09:00" }), null],
    ["hourly until a minute earlier", s("hourly", { every_hours: 2, until: "08:59" }), "It has to stop after it starts."],
    ["once with a date", s("once", { date: "2025-02-28" }), null],
    ["once without a date", s("once"), "Pick a date."],
    ["once with an impossible date", s("once", { date: "2025-02-31" }), "Pick a date."],
    ["once with a malformed date", s("once", { date: "2025/02/01" }), "Pick a date."],
  ])("%s", (_, schedule, error) => expect(scheduleError(schedule)).toBe(error));
});

describe("schedule labels", () => {
  it.each<[string, Schedule, string]>([
    ["daily", s("daily"), "Every day · 9:00 AM"],
    ["weekdays", s("weekdays", { time: "17:30" }), "Mon–Fri · 5:30 PM"],
    ["weekly all days", s("weekly", { weekdays: [6, 5, 4, 3, 2, 1, 0] }), "Every day · 9:00 AM"],
    ["weekly Mon and Fri", s("weekly", { weekdays: [5, 1, 1] }), "Mon, Fri · 9:00 AM"],
    ["weekly none", s("weekly", { weekdays: [] }), "Weekly · 9:00 AM"],
    ["monthly last day", s("monthly", { day_of_month: -1 }), "Last day of the month · 9:00 AM"],
    ["monthly 22nd", s("monthly", { day_of_month: 22 }), "Monthly on the 22nd · 9:00 AM"],
    ["monthly missing day", s("monthly"), "Monthly on the 1st · 9:00 AM"],
    ["hourly every 1 without until", s("hourly", { every_hours: 1, time: "08:00" }), "Every hour · 8:00 AM–11:59 PM"],
    ["hourly every 3", s("hourly", { every_hours: 3, until: "18:00" }), "Every 3 hours · 9:00 AM–6:00 PM"],
    ["once", s("once", { date: "2025-03-07" }), "Mar 7, 2025 · 9:00 AM"],
    ["once without date", s("once"), "Once · 9:00 AM"],
  ])("%s", (_, schedule, text) => expect(scheduleSummary(schedule)).toBe(text));

  it("frequency labels stand alone", () => {
    expect(frequencyLabel(s("hourly", { every_hours: 4 }))).toBe("Every 4 hours");
  });

  // The live line and the form's check judge the same normalised schedule: whatever the
  // form refuses reads "Not set yet", whatever it accepts reads its summary.
  it.each<[string, Schedule, string]>([
    ["sound", s("weekly", { weekdays: [1, 5] }), "Mon, Fri · 9:00 AM"],
    ["hourly without every is normalised", s("hourly"), "Every hour · 9:00 AM–11:59 PM"],
    ["impossible date", s("once", { date: "2025-02-31" }), "Not set yet"],
    ["bad time", s("daily", { time: "9:00" }), "Not set yet"],
    ["weekly only impossible days", s("weekly", { weekdays: [8] }), "Not set yet"],
    ["until before start", s("hourly", { every_hours: 2, until: "08:00" }), "Not set yet"],
  ])("live line: %s", (_, schedule, line) => {
    expect(scheduleLine(schedule)).toBe(line);
    expect(line === "Not set yet").toBe(scheduleError(schedule) !== null);
  });
});

describe("schedule editing", () => {
  const wednesday = new Date(2026, 5, 17, 12, 0);
  it.each<[string, Schedule, Schedule["frequency"], Partial<Schedule>]>([
    ["weekly gets today's weekday", s("daily"), "weekly", { weekdays: [3] }],
    ["weekly keeps its days", s("daily", { weekdays: [1, 2] }), "weekly", { weekdays: [1, 2] }],
    ["monthly gets day 1", s("daily"), "monthly", { day_of_month: 1 }],
    ["hourly gets every 2 hours", s("daily"), "hourly", { every_hours: 2 }],
    ["hourly keeps its count", s("daily", { every_hours: 5 }), "hourly", { every_hours: 5 }],
    ["once gets today", s("daily"), "once", { date: "2026-06-17" }],
  ])("%s", (_, from, to, filled) => {
    expect(withFrequency(from, to, wednesday)).toMatchObject({ ...filled, frequency: to, time: "09:00" });
  });

  it("choosing the current frequency changes nothing", () => {
    const schedule = s("weekly", { weekdays: [] });
    expect(withFrequency(schedule, "weekly", wednesday)).toBe(schedule);
  });

  it("toggling weekdays keeps them sorted", () => {
    let schedule = s("weekly", { weekdays: [3] });
    schedule = toggleWeekday(schedule, 0);
    schedule = toggleWeekday(schedule, 6);
    expect(schedule.weekdays).toEqual([0, 3, 6]);
    expect(toggleWeekday(schedule, 3).weekdays).toEqual([0, 6]);
  });
});

const ZONES = ["Europe/Berlin", "America/New_York"];
const good = (extra: Partial<RoutineDraft> = {}): RoutineDraft => ({
  agent_id: "bot-1",
  name: "Morning briefing",
  instructions: "Check my inbox.",
  schedule: s("weekdays"),
  timezone: "Europe/Berlin",
  notify_when_done: true,
  ...extra,
});

describe("validateRoutineDraft", () => {
  it.each<[string, Partial<RoutineDraft>, readonly string[], Record<string, string>]>([
    ["a sound draft", {}, ZONES, {}],
    ["no bot", { agent_id: "" }, ZONES, { agent_id: "Pick the bot that runs it." }],
    ["blank name", { name: "   " }, ZONES, { name: "Give it a name." }],
    ["81-character name", { name: "x".repeat(81) }, ZONES, { name: "Keep the name under 80 characters." }],
    ["80 characters with spaces around", { name: `  ${"x".repeat(80)}  ` }, ZONES, {}],
    ["blank instructions", { instructions: "\n " }, ZONES, { instructions: "Say what the bot should do each time." }],
    ["4,001 characters", { instructions: "y".repeat(4001) }, ZONES, { instructions: "Keep it under 4000 characters." }],
    ["4,000 characters and trailing spaces", { instructions: `${"y".repeat(4000)}   ` }, ZONES, {}],
    ["bad schedule", { schedule: s("once", { date: "2025-02-31" }) }, ZONES, { schedule: "Pick a date." }],
    ["blank zone", { timezone: " " }, ZONES, { timezone: "Pick a time zone." }],
    ["zone in another case", { timezone: "europe/berlin" }, ZONES, { timezone: "Pick a time zone from the list." }],
    ["UTC always", { timezone: "UTC" }, ZONES, {}],
    ["any zone when the browser lists none", { timezone: "Mars/Olympus" }, [], {}],
    ["several at once", { agent_id: "", name: "" }, ZONES, { agent_id: "Pick the bot that runs it.", name: "Give it a name." }],
  ])("%s", (_, change, zones, errors) => expect(validateRoutineDraft(good(change), zones)).toEqual(errors));

  it.each([
    ["short", "abc", 3997],
    ["trailing spaces do not count", `${"z".repeat(3990)}          `, 10],
    ["one over", "z".repeat(4001), -1],
  ])("counter: %s", (_, text, left) => expect(instructionsLeft(text)).toBe(left));
});

const routine = (extra: Partial<Routine> = {}): Routine => ({
  id: "r1",
  agent_id: "bot-1",
  name: "Morning briefing",
  instructions: "Check my inbox.",
  schedule: s("hourly", { every_hours: 1 }),
  timezone: "Europe/Berlin",
  notify_when_done: true,
  enabled: true,
  paused_reason: null,
  next_run_at: null,
  created_at: "2026-01-01T00:00:00Z",
  created_by: "u1",
  ...extra,
});

describe("drafts and bodies", () => {
  it("a new draft starts on weekdays at 9 with notifications on", () => {
    const draft = newRoutineDraft();
    expect(draft).toMatchObject({ agent_id: "", name: "", instructions: "", schedule: s("weekdays"), notify_when_done: true });
    expect(draft.timezone).toBeTruthy();
    expect(newRoutineDraft("b").agent_id).toBe("b");
  });

  it("the body is trimmed and normalised, with the device zone for a blank one", () => {
    const body = newRoutineBody("org-1", good({ name: " A ", instructions: " B ", timezone: " ", schedule: s("hourly") }));
    expect(body).toEqual({
      org_id: "org-1",
      agent_id: "bot-1",
      name: "A",
      instructions: "B",
      schedule: s("hourly", { every_hours: 1 }),
      timezone: newRoutineDraft().timezone,
      notify_when_done: true,
    });
  });

  it.each<[string, Partial<RoutineDraft>, Record<string, unknown>]>([
    ["nothing changed", {}, {}],
    ["only spaces added", { name: " Morning briefing " }, {}],
    ["a schedule that normalises to the same", { schedule: s("hourly", { every_hours: 1, weekdays: [2] }) }, {}],
    ["a new schedule", { schedule: s("daily") }, { schedule: s("daily") }],
    ["name and notification", { name: "Evening", notify_when_done: false }, { name: "Evening", notify_when_done: false }],
    ["zone trimmed", { timezone: " UTC " }, { timezone: "UTC" }],
  ])("changes: %s", (_, change, out) => {
    const stored = routine();
    expect(routineChanges(stored, { ...routineDraftOf(stored), ...change })).toEqual(out);
  });
});

describe("run labels", () => {
  const NOW = new Date(2026, 5, 17, 12, 0).getTime();
  const at = (day: number, hour = 9) => new Date(2026, 5, day, hour, 0).toISOString();
  const clock = (day: number, hour = 9) => new Date(2026, 5, day, hour).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  const run = (extra: Partial<RoutineRun>): RoutineRun => ({
    id: "x", status: "done", created_at: at(17), started_at: null, finished_at: null, trigger: "schedule", turn_id: null, ...extra,
  });

  it.each([
    ["today", at(17), `Today ${clock(17)}`],
    ["tomorrow", at(18), `Tomorrow ${clock(18)}`],
    ["yesterday", at(16), `Yesterday ${clock(16)}`],
    ["unreadable", "not a date", ""],
  ])("formatWhen %s", (_, instant, text) => expect(formatWhen(instant, NOW)).toBe(text));

  it("formatWhen uses the weekday within six days and the date beyond", () => {
    expect(formatWhen(at(20), NOW)).toMatch(/^\S+ /);
    expect(formatWhen(at(20), NOW)).not.toMatch(/Today|Tomorrow|Yesterday/);
    expect(formatWhen(at(30), NOW)).toContain("30");
  });

  it.each<[string, Partial<Routine>, string]>([
    ["off after failures", { enabled: false, paused_reason: "failures" }, "Off · failed 3 times"],
    ["off", { enabled: false }, "Off"],
    ["not scheduled", {}, "Not scheduled"],
    ["scheduled", { next_run_at: at(18) }, `Tomorrow ${clock(18)}`],
  ])("next run: %s", (_, change, text) => expect(nextRunLabel(routine(change), NOW)).toBe(text));

  it.each<[string, RoutineRun | null, string]>([
    ["none", null, "Never ran"],
    ["running", run({ status: "running" }), "Running now…"],
    ["waiting", run({ status: "waiting" }), "Waiting for you"],
    ["done uses finished_at", run({ finished_at: at(16), started_at: at(15) }), `Done · Yesterday ${clock(16)}`],
    ["failed falls back to created_at", run({ status: "failed" }), `Failed · Today ${clock(17)}`],
  ])("last run: %s", (_, r, text) => expect(lastRunLabel(r, NOW)).toBe(text));

  it("the runs list takes the last run once and puts the newest first", () => {
    const older = run({ id: "a", created_at: at(10) });
    const stale = run({ id: "b", status: "running", created_at: at(12) });
    const fresh = run({ id: "b", status: "done", created_at: at(12) });
    const list = routineRuns([older, stale], fresh);
    expect(list.map((r) => [r.id, r.status])).toEqual([["b", "done"], ["a", "done"]]);
  });
});
