import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { DEFAULT_ERROR_TEXT } from "../api/texts";
import type { Page } from "../api/records";
import { LEAVE_CONFLICT_TEXT, PageSession, type PageSessionApi } from "./session";

const page = (version: number, content = "Plan", title = "Plan"): Page => ({
  id: "p1", title, content, version, agent_id: "bot", session_id: null, updated_at: "2026-06-17T10:00:00Z", updated_by: "bot",
});

interface Deferred<T> { resolve(value: T): void; reject(error: unknown): void }

/** A fake service whose answers the test releases one by one. */
function fakeApi(start: Page) {
  let stored = start;
  const updates: Array<{ body: { version: number; title: string; content: string }; answer: Deferred<Page> }> = [];
  const gets: Array<Deferred<Page>> = [];
  const api: PageSessionApi = {
    get: () => new Promise<Page>((resolve, reject) => gets.push({ resolve, reject })),
    update: (_id, body) => new Promise<Page>((resolve, reject) => updates.push({ body, answer: { resolve, reject } })),
  };
  const answerGet = (p: Page = stored) => gets.shift()!.resolve(p);
  const answerUpdate = () => {
    const next = updates.shift()!;
    stored = page(stored.version + 1, next.body.content, next.body.title);
    next.answer.resolve(stored);
  };
  return { api, updates, gets, answerGet, answerUpdate, bot: (p: Page) => (stored = p) };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

async function open(start = page(1)) {
  const fake = fakeApi(start);
  const onLeaveFailed = vi.fn();
  const session = new PageSession("p1", fake.api, { onLeaveFailed });
  const loading = session.load();
  fake.answerGet();
  await loading;
  return { ...fake, session, onLeaveFailed };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("PageSession", () => {
  it("autosaves 800 ms after the last edit, with the version it was based on", async () => {
    const { session, updates } = await open();
    session.setContent("Plan a");
    await vi.advanceTimersByTimeAsync(500);
    session.setContent("Plan ab");
    await vi.advanceTimersByTimeAsync(799);
    expect(updates).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(updates.map((u) => u.body)).toEqual([{ version: 1, title: "Plan", content: "Plan ab" }]);
  });

  it("edits during a save are saved 800 ms after it settles, never alongside it", async () => {
    const { session, updates, answerUpdate } = await open();
    session.setContent("one");
    await vi.advanceTimersByTimeAsync(800);
    session.setContent("one two");
    await vi.advanceTimersByTimeAsync(5000);
    expect(updates).toHaveLength(1);
    answerUpdate();
    await flush();
    expect(session.state.dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(800);
    expect(updates.map((u) => u.body)).toEqual([{ version: 2, title: "Plan", content: "one two" }]);
  });

  it("leaving while a save is on its way still sends the newer text once it settles", async () => {
    const { session, updates, answerUpdate, onLeaveFailed } = await open();
    session.setContent("first");
    await vi.advanceTimersByTimeAsync(800);
    session.setContent("first and second");
    session.leave();
    expect(updates).toHaveLength(1);
    answerUpdate();
    await flush();
    expect(updates.map((u) => u.body)).toEqual([{ version: 2, title: "Plan", content: "first and second" }]);
    answerUpdate();
    await flush();
    expect(session.state).toMatchObject({ dirty: false, content: "first and second", page: { version: 3 } });
    expect(onLeaveFailed).not.toHaveBeenCalled();
    // No timers after leaving.
    await vi.advanceTimersByTimeAsync(5000);
    expect(updates).toHaveLength(0);
  });

  it("leaving with unsaved text saves at once", async () => {
    const { session, updates } = await open();
    session.setTitle("Plan v2");
    session.leave();
    expect(updates.map((u) => u.body)).toEqual([{ version: 1, title: "Plan v2", content: "Plan" }]);
  });

  it.each([
    ["a refused save", new ApiError("INTERNAL_ERROR", "disk full"), `Couldn't save: ${DEFAULT_ERROR_TEXT}`],
    ["a refusal with the service's own words", new ApiError("FORBIDDEN", "you can only view this bot's pages"), "Couldn't save: You can only view this bot's pages."],
    ["a conflict", new ApiError("PAGE_CONFLICT", "stale"), LEAVE_CONFLICT_TEXT],
  ])("a failed leave-time save is reported: %s", async (_, error, text) => {
    const { session, updates, onLeaveFailed } = await open();
    session.setContent("mine");
    session.leave();
    updates.shift()!.answer.reject(error);
    await flush();
    expect(onLeaveFailed).toHaveBeenCalledWith(text, session);
  });

  it("a failure while still open is shown in the state, not as a leave failure", async () => {
    const { session, updates, onLeaveFailed } = await open();
    session.setContent("mine");
    await vi.advanceTimersByTimeAsync(800);
    updates.shift()!.answer.reject(new ApiError("INTERNAL_ERROR", ""));
    await flush();
    expect(session.state.error).toBe(DEFAULT_ERROR_TEXT);
    expect(onLeaveFailed).not.toHaveBeenCalled();
  });

  it("a newer version with nothing unsaved reloads; text typed while it loads is kept", async () => {
    const { session, gets, answerGet } = await open();
    session.remote({ page_id: "p1", change: "updated", page: { version: 2 } });
    expect(gets).toHaveLength(1);
    session.setContent("typed while loading");
    answerGet(page(2, "bot text"));
    await flush();
    expect(session.state).toMatchObject({ content: "typed while loading", dirty: true, newer: 2 });
  });

  it("a newer version with nothing typed is taken in", async () => {
    const { session, answerGet } = await open();
    session.remote({ page_id: "p1", change: "updated", page: { version: 2 } });
    answerGet(page(2, "bot text"));
    await flush();
    expect(session.state).toMatchObject({ content: "bot text", dirty: false, newer: null, page: { version: 2 } });
  });

  it("events of other pages change nothing; a deleted event ends editing", async () => {
    const { session, gets } = await open();
    session.remote({ page_id: "p2", change: "updated", page: { version: 9 } });
    expect(gets).toHaveLength(0);
    session.remote({ page_id: "p1", change: "deleted" });
    expect(session.state.deleted).toBe(true);
  });

  it("keep mine saves over the newest version after a conflict", async () => {
    const { session, updates, answerGet, bot } = await open();
    session.setContent("mine");
    await vi.advanceTimersByTimeAsync(800);
    updates.shift()!.answer.reject(new ApiError("PAGE_CONFLICT", "stale"));
    await flush();
    expect(session.state.conflict).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(updates).toHaveLength(0);
    bot(page(7, "bot"));
    const keeping = session.keepMine();
    answerGet();
    await flush();
    expect(updates.map((u) => u.body)).toEqual([{ version: 7, title: "Plan", content: "mine" }]);
    updates.shift()!.answer.resolve(page(8, "mine"));
    await keeping;
    expect(session.state).toMatchObject({ conflict: false, dirty: false, page: { version: 8 } });
  });

  it("a page gone at load is deleted; other load failures are kept", async () => {
    for (const [error, deleted] of [[new ApiError("PAGE_NOT_FOUND", "gone"), true], [new ApiError("NETWORK", "x"), false]] as const) {
      const fake = fakeApi(page(1));
      const session = new PageSession("p1", fake.api);
      const loading = session.load();
      fake.gets.shift()!.reject(error);
      await loading;
      expect([session.state.deleted, session.loading, session.loadError === null]).toEqual([deleted, false, deleted]);
    }
  });

  it("a session opened again after leaving autosaves as before (a remount)", async () => {
    const { session, updates, gets, answerGet } = await open();
    session.leave();
    session.open();
    // It holds a page already: it only looks for a newer version, keeping what it shows.
    expect(gets).toHaveLength(1);
    answerGet();
    await flush();
    session.setContent("after the remount");
    await vi.advanceTimersByTimeAsync(800);
    expect(updates.map((u) => u.body)).toEqual([{ version: 1, title: "Plan", content: "after the remount" }]);
  });

  it("a failed leave-time save hands over the session; opening it again keeps the text and finds the newer version", async () => {
    const { session, updates, answerGet, onLeaveFailed, bot } = await open();
    session.setContent("mine, unsaved");
    session.leave();
    updates.shift()!.answer.reject(new ApiError("PAGE_CONFLICT", "stale"));
    await flush();
    expect(onLeaveFailed).toHaveBeenCalledWith(LEAVE_CONFLICT_TEXT, session);
    bot(page(4, "bot text"));
    session.open();
    answerGet();
    await flush();
    expect(session.state).toMatchObject({ content: "mine, unsaved", dirty: true, conflict: true, newer: 4, page: { version: 1 } });
  });

  it("a version reported while a reload is on its way is fetched next", async () => {
    const { session, gets, answerGet } = await open();
    session.remote({ page_id: "p1", change: "updated", page: { version: 2 } });
    session.remote({ page_id: "p1", change: "updated", page: { version: 3 } });
    expect(gets).toHaveLength(1);
    answerGet(page(2, "two"));
    await flush();
    expect(gets).toHaveLength(1);
    expect(session.state).toMatchObject({ content: "two", newer: 3 });
    answerGet(page(3, "three"));
    await flush();
    expect(session.state).toMatchObject({ content: "three", newer: null, page: { version: 3 } });
    expect(gets).toHaveLength(0);
  });

  it("opening again while the first load is on its way shares it", async () => {
    const fake = fakeApi(page(1));
    const session = new PageSession("p1", fake.api);
    session.open();
    session.leave();
    session.open();
    expect(fake.gets).toHaveLength(1);
    fake.answerGet();
    await flush();
    expect(session.state.page?.version).toBe(1);
  });
});
