import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ResponseCache } from "../api/cache";
import type { AuditEntry } from "../api/records";
import {
  AuditRowCache,
  auditEntries,
  emptyPages,
  formatAuditTime,
  formatDuration,
  hasMoreEvents,
  nextOffset,
  toAuditRow,
  toolLabel,
  withFirstPage,
  withOlderPage,
  type AuditFirstPage,
} from "./audit";
import { useAuditLog, type AuditApi } from "./useAuditLog";

// Wednesday 17 June 2026, 15:30 local time.
const NOW = new Date(2026, 5, 17, 15, 30).getTime();
const at = (day: number, hour: number, minute = 0) => new Date(2026, 5, day, hour, minute).toISOString();

const entry = (id: string, extra: Partial<AuditEntry> = {}): AuditEntry => ({
  id, agent_id: "bot", agent_name: "Mira", tool: "web_search", tool_name: "", kind: "tool", scope_type: "TOOL", server: "",
  decision: "allowed", summary: "", input: {}, user_name: "Dana", asked_at: null, answered_at: null,
  created_at: at(17, 9, 5), status: "DONE", duration_ms: 950, source: "", ...extra,
});

describe("names, apps and actions", () => {
  it.each([
    ["mcp__mail__send_email", {}, "Send email", "mail"],
    ["mcp__crm__find-contact__now", {}, "Find contact now", "crm"],
    ["web_search", {}, "Web search", "Built-in"],
    ["read--the__page", { server: "Web" }, "Read the page", "Web"],
    ["mcp__", {}, "mcp__", ""],
    ["web_search", { tool_name: "Search the web" }, "Search the web", "Built-in"],
    ["mail", { decision: "granted", kind: "permission", scope_type: "MCP_SERVER" }, "Always allow mail", "mail"],
    ["mail", { decision: "revoked", kind: "permission", scope_type: "MCP_SERVER", tool_name: "Mail" }, "Stop always allowing mail", "mail"],
    ["send_email", { decision: "granted", kind: "permission", tool_name: "Send an e-mail", server: "Mail" }, "Always allow Send an e-mail", "Mail"],
  ] as Array<[string, Partial<AuditEntry>, string, string]>)("%s %o reads %s in %s", (tool, extra, action, app) => {
    const row = toAuditRow(entry("e", { tool, ...extra }), NOW);
    expect([row.action, row.app]).toEqual([action, app]);
  });

  it("an empty label gives the raw tool", () => {
    expect(toolLabel("__")).toBe("__");
  });

  it("labels, tones, flags and the removed bot", () => {
    const rows = (["allowed", "approved", "waiting", "denied", "blocked", "granted", "revoked"] as const).map((decision) =>
      toAuditRow(entry(decision, { decision, agent_name: "" }), NOW));
    expect(rows.map((r) => [r.label, r.tone, r.flagged])).toEqual([
      ["Allowed", "neutral", false], ["Approved", "working", true], ["Waiting", "needs-you", true], ["Denied", "stuck", true],
      ["Blocked", "stuck", true], ["Always allowed", "needs-you", true], ["Allow removed", "neutral", true],
    ]);
    expect(rows[0]!.agentName).toBe("Removed bot");
  });

  it("details: one line per field with a value, text as it is and others as JSON", () => {
    const row = toAuditRow(entry("e", { input: { to: "team@x.io", count: 3, tags: ["a"], empty: "", none: null, deep: { a: 1 } } }), NOW);
    expect(row.details).toEqual(["to: team@x.io", "count: 3", 'tags: ["a"]', 'deep: {"a":1}']);
  });
});

describe("times and durations", () => {
  it.each([
    [950, "950 ms"], [-5, "0 ms"], [null, "0 ms"], [1_500, "1.5s"], [9_999, "10.0s"], [12_345, "12s"], [10_000, "10s"],
  ] as Array<[number | null, string]>)("%s ms reads %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    [at(17, 0, 0), "12:00 AM"],
    [at(17, 9, 5), "9:05 AM"],
    [at(16, 23, 59), "Tue 11:59 PM"],
    [at(11, 8, 0), "Thu 8:00 AM"],
    [at(10, 23, 0), "Jun 10, 11:00 PM"],
    ["not a time", ""],
    [null, ""],
  ] as Array<[string | null, string]>)("%s reads %s", (instant, text) => {
    expect(formatAuditTime(instant, NOW)).toBe(text);
  });

  it("a waiting entry is timed by when it was asked, every other by when it was made", () => {
    const asked = { asked_at: at(17, 14, 0), created_at: at(17, 9, 0) };
    expect(toAuditRow(entry("w", { decision: "waiting", ...asked }), NOW).time).toBe("2:00 PM");
    expect(toAuditRow(entry("a", { decision: "approved", ...asked }), NOW).time).toBe("9:00 AM");
  });
});

describe("the story in steps", () => {
  const asked = { asked_at: at(17, 9, 0), answered_at: at(17, 9, 2), summary: "Send the report" };
  it.each([
    ["waiting", asked, ["Asked Dana at 9:00 AM", "Wants to: Send the report", "Waiting for an answer"]],
    ["approved", { ...asked, duration_ms: 1_500 }, ["Asked Dana at 9:00 AM", "For: Send the report", "Approved by Dana at 9:02 AM", "Done in 1.5s"]],
    ["approved", { ...asked, status: "ERROR" }, ["Asked Dana at 9:00 AM", "For: Send the report", "Approved by Dana at 9:02 AM", "Ran, but failed after 950 ms"]],
    ["denied", { ...asked, summary: "", user_name: null }, ["Asked Someone at 9:00 AM", "Denied by Someone at 9:02 AM", "Didn't run"]],
    ["denied", { asked_at: null, answered_at: null }, ["Asked Dana", "Denied by Dana", "Didn't run"]],
    ["blocked", {}, ["This bot doesn't have this tool", "Blocked automatically, nothing ran"]],
    ["granted", { source: "CHAT" }, ["Dana let Mira use this without asking", "Answered “Always” in a chat"]],
    ["granted", { source: "SETTINGS", agent_name: "" }, ["Dana let the bot use this without asking", "From the bot's settings"]],
    ["revoked", { user_name: "" }, ["Someone took back “always allow”", "The bot asks again next time"]],
    ["allowed", { status: "TIMED_OUT", duration_ms: 30_000 }, ["Ran for Dana without asking", "Took too long and was stopped after 30s"]],
  ] as Array<[AuditEntry["decision"], Partial<AuditEntry>, string[]]>)("%s %o", (decision, extra, steps) => {
    expect(toAuditRow(entry("e", { decision, ...extra }), NOW).steps).toEqual(steps);
  });
});

// ---- merging pages -----------------------------------------------------------------------------

/** The service's log: `count` events, newest (highest number) first. */
const log = (count: number, from = 1) => Array.from({ length: count }, (_, i) => entry(`e${from + count - 1 - i}`));
const page = (events: AuditEntry[], total: number, waiting: AuditEntry[] = []): AuditFirstPage => ({ waiting, events, total, scope: "workspace" });
const ids = (list: readonly { id: string }[]) => list.map((e) => e.id);
const range = (high: number, low: number) => Array.from({ length: high - low + 1 }, (_, i) => `e${high - i}`);

describe("merging the log's pages as new events arrive", () => {
  it.each([
    {
      name: "a refresh after new events keeps the events they pushed off the first page",
      // First page e100..e51, older e50..e1, then 10 new events and a refresh.
      steps: (p = emptyPages()) => {
        p = withFirstPage(p, page(log(50, 51), 100));
        p = withOlderPage(p, { events: log(50, 1), total: 100 }, 50);
        return withFirstPage(p, page(log(50, 61), 110));
      },
      shown: range(110, 1),
      offset: 110,
      more: false,
    },
    {
      name: "an older page asked for after new events repeats some events, listed once",
      // First page e100..e51; 10 new events; the page at offset 50 now starts at e60.
      steps: (p = emptyPages()) => {
        p = withFirstPage(p, page(log(50, 51), 100));
        return withOlderPage(p, { events: log(50, 11), total: 110 }, 50);
      },
      shown: range(100, 11),
      offset: 100,
      more: true,
    },
    {
      name: "more new events than a page: older pages fill the break first, in order, skipping none",
      steps: (p = emptyPages()) => {
        p = withFirstPage(p, page(log(50, 51), 100));
        p = withFirstPage(p, page(log(50, 171), 220));
        // Right below e171: e170..e121.
        expect(nextOffset(p)).toBe(50);
        p = withOlderPage(p, { events: log(50, 121), total: 220 }, 50);
        expect(nextOffset(p)).toBe(100);
        return withOlderPage(p, { events: log(50, 71), total: 220 }, 100);
      },
      shown: range(220, 51),
      offset: 170,
      more: true,
    },
    {
      name: "a refresh with nothing new changes nothing",
      steps: (p = emptyPages()) => {
        p = withFirstPage(p, page(log(50, 51), 100));
        return withFirstPage(p, page(log(50, 51), 100));
      },
      shown: range(100, 51),
      offset: 50,
      more: true,
    },
    {
      name: "the last page reached",
      steps: (p = emptyPages()) => withOlderPage(withFirstPage(p, page(log(50, 31), 80)), { events: log(30, 1), total: 80 }, 50),
      shown: range(80, 1),
      offset: 80,
      more: false,
    },
  ])("$name", ({ steps, shown, offset, more }) => {
    const pages = steps();
    expect(ids(auditEntries(pages))).toEqual(shown);
    expect(nextOffset(pages)).toBe(offset);
    expect(hasMoreEvents(pages)).toBe(more);
  });

  it("a refreshed copy of an event replaces the one loaded before, and waiting comes first, once", () => {
    let pages = withFirstPage(emptyPages(), page([entry("e2", { decision: "approved", status: "" }), entry("e1")], 2, [entry("w1", { decision: "waiting" })]));
    pages = withFirstPage(pages, page([entry("w1", { decision: "approved" }), entry("e2", { decision: "approved", status: "ERROR" }), entry("e1")], 3));
    const list = auditEntries(pages);
    expect(list.map((e) => [e.id, e.decision, e.status])).toEqual([["w1", "approved", "DONE"], ["e2", "approved", "ERROR"], ["e1", "allowed", "DONE"]]);
    const both = withFirstPage(emptyPages(), page([entry("w1", { decision: "waiting" })], 1, [entry("w1", { decision: "waiting" })]));
    expect(ids(auditEntries(both))).toEqual(["w1"]);
  });

  it("rows are kept per entry for the day and made again on the next", () => {
    const cache = new AuditRowCache();
    const list = [entry("e1", { created_at: at(17, 9, 0) })];
    const first = cache.rowsOf(list, NOW);
    expect(cache.rowsOf(list, NOW + 3_600_000)[0]).toBe(first[0]);
    const tomorrow = cache.rowsOf(list, NOW + 12 * 3_600_000);
    expect(tomorrow[0]!.time).toBe("Wed 9:00 AM");
  });
});

describe("useAuditLog", () => {
  // One cache and clock per hook, made once: a new cache on every render would load again.
  const options = () => {
    const made = { cache: new ResponseCache(), now: () => NOW };
    return made;
  };
  function service(count: number) {
    let events = log(count);
    const list = vi.fn<AuditApi["list"]>(async (_org, options = {}) => {
      const offset = options.offset ?? 0;
      const shown = options.flagged ? events.filter((e) => e.decision !== "allowed") : events;
      return { waiting: [], events: shown.slice(offset, offset + (options.limit ?? 50)), total: shown.length, scope: "mine" };
    });
    return {
      api: { list } as AuditApi,
      list,
      add: (n: number) => {
        events = [...log(n, events.length + 1), ...events];
      },
    };
  }

  it("loads older pages, and a refresh after new events drops nothing from the middle", async () => {
    const s = service(80);
    const opts = options();
    const hook = renderHook(() => useAuditLog(s.api, "org", false, opts));
    await vi.waitFor(() => expect(hook.result.current.loaded).toBe(true));
    expect([hook.result.current.entries.length, hook.result.current.hasMore, hook.result.current.scope]).toEqual([50, true, "mine"]);
    act(() => hook.result.current.loadMore());
    expect(hook.result.current.loadingMore).toBe(true);
    await vi.waitFor(() => expect(hook.result.current.entries.length).toBe(80));
    expect(s.list).toHaveBeenLastCalledWith("org", { flagged: false, limit: 50, offset: 50 });
    expect(hook.result.current.hasMore).toBe(false);

    s.add(20);
    act(() => hook.result.current.reload());
    await vi.waitFor(() => expect(hook.result.current.entries.length).toBe(100));
    expect(hook.result.current.entries.map((r) => r.id)).toEqual(range(100, 1));
    expect(hook.result.current.hasMore).toBe(false);
  });

  it("a failed older page keeps the rows and says why; another filter starts afresh", async () => {
    const s = service(60);
    let flagged = false;
    const opts = options();
    const hook = renderHook(() => useAuditLog(s.api, "org", flagged, opts));
    await vi.waitFor(() => expect(hook.result.current.loaded).toBe(true));
    s.list.mockRejectedValueOnce(new Error("offline"));
    act(() => hook.result.current.loadMore());
    await vi.waitFor(() => expect(hook.result.current.moreError).toBeTruthy());
    expect([hook.result.current.entries.length, hook.result.current.loadingMore]).toEqual([50, false]);
    flagged = true;
    hook.rerender();
    expect([hook.result.current.loaded, hook.result.current.moreError]).toEqual([false, undefined]);
    await vi.waitFor(() => expect(hook.result.current.loaded).toBe(true));
    expect(hook.result.current.entries).toEqual([]);
    expect(s.list).toHaveBeenLastCalledWith("org", { flagged: true, limit: 50 });
  });

  it("a first load that fails gives its sentence until something loads", async () => {
    const list = vi.fn<AuditApi["list"]>(async () => {
      throw new Error("offline");
    });
    const opts = options();
    const api = { list };
    const hook = renderHook(() => useAuditLog(api, "org", false, opts));
    await vi.waitFor(() => expect(hook.result.current.error).toBe("Something went wrong on our side. Try again in a moment."));
    expect(hook.result.current.loaded).toBe(false);
  });
});
