import { describe, expect, it } from "vitest";
import type { Routine, RoutineRun } from "../api/records";
import { routineOf, runOf } from "./testing";
import { nearestMessage, putRoutine, rememberRun, routineExpression, runDuration, shownRuns, stoppedRun } from "./runs";

const run = (id: string, created: string, extra: Partial<RoutineRun> = {}) => runOf(id, { created_at: created, ...extra });
const routine = (extra: Partial<Routine> = {}) => routineOf(extra);

describe("run durations", () => {
  it.each([
    ["00:00:00.000", "00:00:59.600", "1m 00s"],
    ["00:00:00.000", "00:00:59.400", "59s"],
    ["00:00:00.000", "00:02:05.000", "2m 05s"],
    ["00:00:10.000", "00:00:09.000", "0s"],
  ])("%s to %s reads %s", (start, end, text) =>
    expect(runDuration({ started_at: `2025-01-01T${start}Z`, finished_at: `2025-01-01T${end}Z` })).toBe(text));

  it("has none without both times", () => {
    expect(runDuration({ started_at: "2025-01-01T00:00:00Z", finished_at: null })).toBeNull();
    expect(runDuration({ started_at: null, finished_at: "2025-01-01T00:00:00Z" })).toBeNull();
  });
});

describe("the runs a panel lists", () => {
  it("keeps every run it has seen, also once a newer one became the last run", () => {
    const first = run("a", "2025-01-01T10:00:00Z", { status: "running" });
    const second = run("b", "2025-01-01T11:00:00Z", { status: "queued" });
    let seen = rememberRun([], first);
    seen = rememberRun(seen, { ...first, status: "stopped" });
    seen = rememberRun(seen, second);
    // The loaded list came before either run started.
    const shown = shownRuns([run("old", "2024-12-31T09:00:00Z")], seen, second);
    expect(shown.map((r) => [r.id, r.status])).toEqual([["b", "queued"], ["a", "stopped"], ["old", "done"]]);
  });

  it("puts the last run in place of its older copy; without runs seen it keeps the service's order", () => {
    const loaded = [run("a", "2025-01-02T00:00:00Z", { status: "running" }), run("b", "2025-01-01T00:00:00Z")];
    expect(shownRuns(loaded, [], { ...loaded[0]!, status: "done" }).map((r) => r.status)).toEqual(["done", "done"]);
    const unordered = [run("b", "2025-01-01T00:00:00Z"), run("a", "2025-01-02T00:00:00Z")];
    expect(shownRuns(unordered, [], null).map((r) => r.id)).toEqual(["b", "a"]);
    expect(rememberRun([], null)).toEqual([]);
  });
});

describe("routine states", () => {
  it.each<[string, Partial<Routine>, boolean, string]>([
    ["a run waiting on the user", { last_run: run("a", "", { status: "waiting" }) }, false, "needs-you"],
    ["a queued run", { last_run: run("a", "", { status: "queued" }) }, false, "working"],
    ["a streaming thread", {}, true, "working"],
    ["off after failures", { enabled: false, paused_reason: "failures" }, false, "stuck"],
    ["on and quiet", {}, false, "idle"],
    ["off", { enabled: false }, false, "resting"],
  ])("%s looks %s", (_name, fields, streaming, face) => expect(routineExpression(routine(fields), streaming)).toBe(face));

  it("re-sorts by name whenever one is added or changed", () => {
    const list = [routine({ id: "1", name: "Beta" }), routine({ id: "2", name: "alpha" })];
    expect(putRoutine(list, routine({ id: "3", name: "Gamma" })).map((r) => r.name)).toEqual(["alpha", "Beta", "Gamma"]);
    expect(putRoutine(list, routine({ id: "1", name: "Zed" })).map((r) => r.id)).toEqual(["2", "1"]);
  });

  it("never takes a run back a stage when a late answer crosses the socket's frame", () => {
    const queued = run("a", "", { status: "queued" });
    const running = run("a", "", { status: "running" });
    const [kept] = putRoutine([routine({ last_run: running })], routine({ last_run: queued, name: "Renamed" }));
    expect([kept!.name, kept!.last_run?.status]).toEqual(["Renamed", "running"]);
    const waiting = putRoutine([routine({ last_run: running })], routine({ last_run: { ...running, status: "waiting" } }));
    expect(waiting[0]!.last_run?.status).toBe("waiting");
    const next = putRoutine([routine({ last_run: { ...running, status: "done" } })], routine({ last_run: run("b", "", { status: "queued" }) }));
    expect(next[0]!.last_run?.id).toBe("b");
  });

  it("reads a stop's answer as the run it ended, and nothing else", () => {
    expect(stoppedRun(run("a", "", { status: "stopped" }))?.id).toBe("a");
    expect(stoppedRun(run("a", "", { status: "running" }))).toBeNull();
    expect(stoppedRun(null)).toBeNull();
    expect(stoppedRun({ stopped: true })).toBeNull();
    expect(stoppedRun({ id: "a", status: "exploded" })).toBeNull();
  });
});

describe("the message nearest a moment", () => {
  const at = (minutes: number) => Date.UTC(2025, 0, 1, 10, minutes);
  it.each<[string, Array<{ sentAt?: number; startedAt?: number }>, number]>([
    ["the smallest gap wins", [{ sentAt: at(0) }, { sentAt: at(8) }, { sentAt: at(12) }], 1],
    ["on equal gaps the earlier one", [{ sentAt: at(3) }, { sentAt: at(7) }], 0],
    ["a reply still streaming counts by its start", [{ startedAt: at(5) }], 0],
    ["nothing within ten minutes", [{ sentAt: at(-6) }, { sentAt: at(16) }, {}], -1],
    ["exactly ten minutes away still counts", [{ sentAt: at(15) }], 0],
  ])("%s", (_name, messages, index) => expect(nearestMessage(messages, at(5))).toBe(index));
});
