// Routines over plain HTTP and the chat socket: every schedule kind kept in range, when each
// runs next, a run that is a streaming turn of the routine's own thread, stopping it, and the
// checks of login, workspace, role and the bot's workspace.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openChatSocket } from "../lib/chat-socket.ts";
import { callApi, standInForEachTest } from "../lib/stand-in.ts";
import { nextRunAt } from "./routes-routines.ts";

const service = standInForEachTest();
const api = (method: string, path: string, token: string, body?: unknown) => callApi(service.url, method, path, token, body);

function team() {
  const store = service.store;
  const owner = store.createUser({ email: "o@x.io", first_name: "Olive", last_name: "Owner", password: "x" });
  const member = store.createUser({ email: "m@x.io", first_name: "Max", last_name: "", password: "x" });
  const stranger = store.createUser({ email: "s@x.io", first_name: "Sam", last_name: "", password: "x" });
  const org = store.createWorkspace(owner, "Team", "TEAM");
  const other = store.createWorkspace(stranger, "Other", "TEAM");
  store.addMember(org.id, { user_id: member.id, email: member.email, role: "MEMBER", status: "ACTIVE" });
  const bot = store.createAgent(org.id, owner, { name: "Ann", title: "Helper" }).id;
  const foreignBot = store.createAgent(other.id, stranger, { name: "Zed", title: "Other" }).id;
  const token = (user: typeof owner) => store.issueLogin(user).access_token;
  return { org: org.id, other: other.id, bot, foreignBot, owner: token(owner), member: token(member), stranger: token(stranger) };
}

/** The owner's chat socket, following the workspace, for the length of `use`. */
async function withOwnerSocket(t: ReturnType<typeof team>, use: (chat: Awaited<ReturnType<typeof openChatSocket>>) => Promise<void>) {
  const chat = await openChatSocket(service.url, t.owner);
  try {
    chat.act({ action: "subscribe", org_id: t.org });
    await chat.next((frame) => frame.type === "subscribed");
    await use(chat);
  } finally {
    chat.ws.close();
  }
}

const body = (t: ReturnType<typeof team>, extra: Record<string, unknown> = {}) => ({
  org_id: t.org,
  agent_id: t.bot,
  name: "Morning round-up",
  instructions: "Round up the inbox and the calendar",
  schedule: { frequency: "daily", time: "08:00" },
  timezone: "UTC",
  notify_when_done: true,
  ...extra,
});

describe("routine schedules", () => {
  const cases: Array<[string, Record<string, unknown>, number | string]> = [
    ["every schedule kind is kept with its own fields", { frequency: "monthly", time: "07:00", day_of_month: -1, weekdays: [1] }, 200],
    ["hourly until before its start", { frequency: "hourly", time: "09:00", every_hours: 2, until: "08:59" }, "VALIDATION_ERROR"],
    ["hourly until equal to its start", { frequency: "hourly", time: "09:00", every_hours: 2, until: "09:00" }, 200],
    ["once on a day February does not have", { frequency: "once", time: "09:00", date: "2025-02-31" }, "VALIDATION_ERROR"],
    ["once on a leap day", { frequency: "once", time: "09:00", date: "2028-02-29" }, 200],
  ];
  for (const [name, schedule, expected] of cases) {
    it(name, async () => {
      const t = team();
      const made = await api("POST", "/routines", t.owner, body(t, { schedule }));
      if (expected === 200) assert.equal(made.status, 200);
      else assert.equal(made.code, expected);
    });
  }

  it("says when each kind runs next, in the routine's own time zone", () => {
    // Wednesday 1 January 2025, 10:30 UTC.
    const now = Date.UTC(2025, 0, 1, 10, 30);
    const table: Array<[Record<string, unknown>, string, string | null]> = [
      [{ frequency: "daily", time: "09:00" }, "UTC", "2025-01-02T09:00:00.000Z"],
      [{ frequency: "daily", time: "11:00" }, "UTC", "2025-01-01T11:00:00.000Z"],
      [{ frequency: "daily", time: "11:00" }, "Europe/Oslo", "2025-01-02T10:00:00.000Z"],
      [{ frequency: "weekdays", time: "09:00" }, "UTC", "2025-01-02T09:00:00.000Z"],
      [{ frequency: "weekly", time: "09:00", weekdays: [1] }, "UTC", "2025-01-06T09:00:00.000Z"],
      [{ frequency: "monthly", time: "09:00", day_of_month: -1 }, "UTC", "2025-01-31T09:00:00.000Z"],
      [{ frequency: "monthly", time: "09:00", day_of_month: 31 }, "UTC", "2025-01-31T09:00:00.000Z"],
      [{ frequency: "hourly", time: "08:00", every_hours: 2 }, "UTC", "2025-01-01T12:00:00.000Z"],
      [{ frequency: "hourly", time: "08:00", every_hours: 2, until: "10:00" }, "UTC", "2025-01-02T08:00:00.000Z"],
      [{ frequency: "once", time: "09:00", date: "2025-03-30" }, "Europe/Oslo", "2025-03-30T07:00:00.000Z"],
      [{ frequency: "once", time: "09:00", date: "2024-12-31" }, "UTC", null],
    ];
    for (const [schedule, zone, next] of table) assert.equal(nextRunAt(schedule, zone, now), next, JSON.stringify(schedule));
  });

  it("takes the later reading of a time a clock change skips or repeats", () => {
    const daily = (time: string) => ({ frequency: "daily", time });
    // Each row: the schedule, its zone, now, and when it runs next.
    const table: Array<[Record<string, unknown>, string, string, string]> = [
      // New York springs from 02:00 to 03:00 on 9 March 2025: 02:30 does not happen that night.
      [daily("02:30"), "America/New_York", "2025-03-08T12:00:00Z", "2025-03-09T07:30:00.000Z"],
      [daily("01:30"), "America/New_York", "2025-03-08T12:00:00Z", "2025-03-09T06:30:00.000Z"],
      [daily("03:30"), "America/New_York", "2025-03-08T12:00:00Z", "2025-03-09T07:30:00.000Z"],
      // It falls back from 02:00 to 01:00 on 2 November 2025: 01:30 happens twice, the second in EST.
      [daily("01:30"), "America/New_York", "2025-11-01T12:00:00Z", "2025-11-02T06:30:00.000Z"],
      [daily("00:30"), "America/New_York", "2025-11-01T12:00:00Z", "2025-11-02T04:30:00.000Z"],
      [daily("02:30"), "America/New_York", "2025-11-01T12:00:00Z", "2025-11-02T07:30:00.000Z"],
      // Auckland springs from 02:00 to 03:00 on 28 September 2025 and falls back from 03:00 to
      // 02:00 on 6 April 2025.
      [daily("02:30"), "Pacific/Auckland", "2025-09-27T00:00:00Z", "2025-09-27T14:30:00.000Z"],
      [daily("02:30"), "Pacific/Auckland", "2025-04-05T00:00:00Z", "2025-04-05T14:30:00.000Z"],
      [daily("10:00"), "Pacific/Auckland", "2025-09-28T00:00:00Z", "2025-09-28T21:00:00.000Z"],
    ];
    for (const [schedule, zone, now, next] of table) assert.equal(nextRunAt(schedule, zone, Date.parse(now)), next, `${schedule.time} in ${zone} after ${now}`);
  });
});

describe("routine runs", () => {
  it("a run is a turn of the routine's thread: queued, streaming, done, each step told to the workspace", async () => {
    const t = team();
    await withOwnerSocket(t, async (chat) => {
      const routine = (await api("POST", "/routines", t.owner, body(t, { instructions: "Say hello" }))).data;
      assert.ok(routine.next_run_at, "an enabled routine says when it runs next");
      const run = (await api("POST", `/routines/${routine.id}/run`, t.owner)).data;
      assert.deepEqual([run.status, run.trigger, typeof run.turn_id], ["queued", "manual", "string"]);
      assert.equal((await api("POST", `/routines/${routine.id}/run`, t.owner)).code, "CONFLICT", "one run at a time");

      const delta = await chat.next((frame) => frame.type === "delta" && frame.turn_id === run.turn_id);
      assert.equal(delta.routine_id, routine.id);
      await chat.next((frame) => frame.type === "done" && frame.turn_id === run.turn_id);
      const statuses = chat.frames.filter((frame) => frame.type === "routines_changed" && frame.routine?.id === routine.id).map((frame) => frame.routine.last_run?.status ?? null);
      assert.deepEqual([...new Set(statuses)], [null, "queued", "running", "done"]);
      const [kept] = (await api("GET", `/routines/${routine.id}/runs`, t.member)).data;
      assert.equal(kept.status, "done");
      assert.ok(kept.started_at && kept.finished_at && kept.summary);

      // The routine's thread keeps what the run said, for whoever sees the bot.
      const reader = await openChatSocket(service.url, t.member);
      try {
        reader.act({ action: "open", routine_id: routine.id });
        const session = await reader.next((frame) => frame.type === "session");
        assert.equal(session.routine_id, routine.id);
        assert.equal(session.messages.at(-1).content, "Hello, I am on it. Here is the answer.");
      } finally {
        reader.ws.close();
      }
    });
  });

  it("stop ends the run's turn and answers the run as stopped; a stop after the end is no error", async () => {
    const t = team();
    await withOwnerSocket(t, async (chat) => {
      const routine = (await api("POST", "/routines", t.owner, body(t))).data;
      const run = (await api("POST", `/routines/${routine.id}/run`, t.owner)).data;
      await chat.next((frame) => frame.type === "delta" && frame.turn_id === run.turn_id);
      const stopped = await api("POST", `/routines/${routine.id}/stop`, t.owner);
      assert.deepEqual([stopped.data.id, stopped.data.status], [run.id, "stopped"]);
      const done = await chat.next((frame) => frame.type === "done" && frame.turn_id === run.turn_id);
      assert.deepEqual([done.stopped, done.routine_id], [true, routine.id]);
      const again = await api("POST", `/routines/${routine.id}/stop`, t.owner);
      assert.deepEqual([again.status, again.data.status], [200, "stopped"]);
      // The stop in the chat (the streaming reply) ends the run the same way.
      const second = (await api("POST", `/routines/${routine.id}/run`, t.owner)).data;
      await chat.next((frame) => frame.type === "delta" && frame.turn_id === second.turn_id);
      chat.act({ action: "stop", turn_id: second.turn_id, routine_id: routine.id });
      await chat.next((frame) => frame.type === "done" && frame.turn_id === second.turn_id);
      assert.equal((await api("GET", `/routines/${routine.id}/runs`, t.owner)).data[0].status, "stopped");
    });
  });

  it("a run that asks waits for the user: listed in approvals with its routine, answered in its thread", async () => {
    const t = team();
    await withOwnerSocket(t, async (chat) => {
      const routine = (await api("POST", "/routines", t.owner, body(t, { instructions: "Ask for permission, then mail the team" }))).data;
      const run = (await api("POST", `/routines/${routine.id}/run`, t.owner)).data;
      const asked = await chat.next((frame) => frame.type === "permission_request" && frame.turn_id === run.turn_id);
      assert.equal(asked.routine_id, routine.id);
      await chat.next((frame) => frame.type === "routines_changed" && frame.routine?.last_run?.status === "waiting");
      const [open] = (await api("GET", "/chat/approvals", t.owner)).data;
      assert.deepEqual([open.turn_id, open.routine_id], [run.turn_id, routine.id]);
      chat.act({ action: "permission", turn_id: run.turn_id, call_id: asked.call_id, decision: "allow_once", routine_id: routine.id });
      const answered = await chat.next((frame) => frame.type === "answered" && frame.turn_id === run.turn_id);
      assert.equal(answered.routine_id, routine.id, "the card that asked is in the routine's thread");
      await chat.next((frame) => frame.type === "done" && frame.turn_id === run.turn_id);
      assert.equal((await api("GET", `/routines/${routine.id}/runs`, t.owner)).data[0].status, "done");
    });
  });

  it("three failed runs in a row switch the routine off for failures", async () => {
    const t = team();
    await withOwnerSocket(t, async (chat) => {
      const routine = (await api("POST", "/routines", t.owner, body(t, { instructions: "This will fail" }))).data;
      for (let i = 0; i < 3; i += 1) {
        const run = (await api("POST", `/routines/${routine.id}/run`, t.owner)).data;
        await chat.next((frame) => frame.type === "error" && frame.turn_id === run.turn_id);
      }
      const [after] = (await api("GET", `/routines?org_id=${t.org}`, t.owner)).data;
      assert.deepEqual([after.enabled, after.paused_reason, after.last_run.status, after.next_run_at], [false, "failures", "failed", null]);
      assert.equal(after.last_run.summary, "The bot could not answer.", "a failed run says what went wrong");
      const on = (await api("PATCH", `/routines/${routine.id}`, t.owner, { enabled: true })).data;
      assert.deepEqual([on.enabled, on.paused_reason], [true, null]);
    });
  });
});

describe("routines of a removed bot", () => {
  it("go with the bot: the run in progress stops and the workspace hears the routine is gone", async () => {
    const t = team();
    await withOwnerSocket(t, async (chat) => {
      const routine = (await api("POST", "/routines", t.owner, body(t))).data;
      const run = (await api("POST", `/routines/${routine.id}/run`, t.owner)).data;
      await chat.next((frame) => frame.type === "delta" && frame.turn_id === run.turn_id);
      assert.equal((await api("DELETE", `/agents/${t.bot}`, t.owner)).status, 200);
      await chat.next((frame) => frame.type === "routines_changed" && frame.routine_id === routine.id);
      await chat.next((frame) => frame.type === "done" && frame.turn_id === run.turn_id && frame.stopped === true);
      assert.deepEqual((await api("GET", `/routines?org_id=${t.org}`, t.owner)).data, []);
    });
  });
});

describe("routine access", () => {
  it("checks login, membership, role and the bot's workspace on every route", async () => {
    const t = team();
    const routine = (await api("POST", "/routines", t.owner, body(t))).data;
    const id = routine.id;
    const table: Array<[string, string, string, string, unknown, string]> = [
      ["a member lists", t.member, "GET", `/routines?org_id=${t.org}`, undefined, "ok"],
      ["a member reads the runs", t.member, "GET", `/routines/${id}/runs`, undefined, "ok"],
      ["a member changes it", t.member, "PATCH", `/routines/${id}`, { name: "Mine" }, "FORBIDDEN"],
      ["a member runs it", t.member, "POST", `/routines/${id}/run`, undefined, "FORBIDDEN"],
      ["a member stops it", t.member, "POST", `/routines/${id}/stop`, undefined, "FORBIDDEN"],
      ["a member deletes it", t.member, "DELETE", `/routines/${id}`, undefined, "FORBIDDEN"],
      ["a stranger lists the workspace", t.stranger, "GET", `/routines?org_id=${t.org}`, undefined, "FORBIDDEN"],
      ["a stranger runs it", t.stranger, "POST", `/routines/${id}/run`, undefined, "NOT_FOUND"],
      ["a stranger reads its runs", t.stranger, "GET", `/routines/${id}/runs`, undefined, "NOT_FOUND"],
      ["a bot of another workspace", t.owner, "POST", "/routines", body(t, { agent_id: t.foreignBot }), "AGENT_NOT_FOUND"],
      ["a routine moved to another workspace's bot", t.owner, "PATCH", `/routines/${id}`, { agent_id: t.foreignBot }, "AGENT_NOT_FOUND"],
      ["no login", "", "GET", `/routines?org_id=${t.org}`, undefined, "UNAUTHORIZED"],
    ];
    for (const [name, token, method, path, payload, expected] of table) {
      const answer = await api(method, path, token, payload);
      if (expected === "ok") assert.equal(answer.status, 200, name);
      else assert.equal(answer.code, expected, name);
    }
    assert.equal(service.store.routines.get(id)?.name, "Morning round-up", "a refused change changes nothing");
  });
});
