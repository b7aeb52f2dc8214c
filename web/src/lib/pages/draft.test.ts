import { describe, expect, it } from "vitest";
import type { Page } from "../api/records";
import { differs, dueForReload, dueForSave, EMPTY_PAGE_DRAFT, pageDraftReducer, pageStatusLine, type PageDraft, type PageDraftAction } from "./draft";

const page = (version: number, content = "Plan\n", title = "Plan"): Page => ({
  id: "p1", title, content, version, agent_id: "bot", session_id: null, updated_at: "2026-06-17T10:00:00Z", updated_by: "bot",
});
const run = (actions: PageDraftAction[], from: PageDraft = EMPTY_PAGE_DRAFT) => actions.reduce(pageDraftReducer, from);
const loaded = run([{ type: "replace", page: page(3) }]);

describe("differs", () => {
  it.each([
    ["no page", null, "a", "b", false],
    ["same", page(1), "Plan", "Plan\n", false],
    ["only trailing spaces and newlines", page(1), "Plan", "Plan  \n\n", false],
    ["trailing whitespace removed on both sides", page(1, "Plan \n"), "Plan", "Plan", false],
    ["leading space counts", page(1), "Plan", " Plan", true],
    ["title differs", page(1), "Plan!", "Plan\n", true],
  ])("%s", (_, p, title, content, out) => expect(differs(p, title, content)).toBe(out));
});

describe("pageDraftReducer", () => {
  it.each<[string, PageDraftAction[], Partial<PageDraft>]>([
    ["replace starts clean", [], { page: page(3), title: "Plan", content: "Plan\n", dirty: false }],
    ["an edit makes it dirty", [{ type: "edit", content: "Plan\nMore" }], { dirty: true, content: "Plan\nMore" }],
    ["trailing newline only is not dirty", [{ type: "edit", content: "Plan\n\n\n" }], { dirty: false }],
    ["an edit clears the error", [{ type: "failed", error: "x" }, { type: "edit", title: "T" }], { error: null, dirty: true }],
    ["saving clears the error", [{ type: "failed", error: "x" }, { type: "saving" }], { saving: true, error: null }],
    ["a stale remote version changes nothing", [{ type: "remote", version: 3 }, { type: "remote", version: 2 }], { newer: null }],
    ["the highest remote version is kept", [{ type: "remote", version: 5 }, { type: "remote", version: 4 }], { newer: 5 }],
    ["conflict", [{ type: "saving" }, { type: "conflict" }], { saving: false, conflict: true }],
    ["deleted", [{ type: "saving" }, { type: "deleted" }], { saving: false, deleted: true }],
  ])("%s", (_, actions, expected) => expect(run(actions, loaded)).toMatchObject(expected));

  it("remote versions need a page", () => {
    expect(pageDraftReducer(EMPTY_PAGE_DRAFT, { type: "remote", version: 9 })).toBe(EMPTY_PAGE_DRAFT);
  });

  it("a save answered with nothing typed meanwhile is clean", () => {
    const sent = { title: "Plan", content: "Plan\nMore" };
    const s = run([{ type: "edit", content: sent.content }, { type: "saving" }, { type: "saved", page: page(4, sent.content), sent }], loaded);
    expect(s).toMatchObject({ dirty: false, saving: false, page: { version: 4 } });
    expect(dueForSave(s)).toBe(false);
  });

  it("editing during a save leaves it dirty and due for the next save", () => {
    const sent = { title: "Plan", content: "Plan\nMore" };
    const s = run([
      { type: "edit", content: sent.content },
      { type: "saving" },
      { type: "edit", content: "Plan\nMore and more" },
      { type: "saved", page: page(4, sent.content), sent },
    ], loaded);
    expect(s).toMatchObject({ dirty: true, content: "Plan\nMore and more", page: { version: 4 } });
    expect(dueForSave(s)).toBe(true);
  });

  it("a newer version survives a save only when it is above the answer", () => {
    const sent = { title: "Plan", content: "X" };
    const base = run([{ type: "edit", content: "X" }, { type: "saving" }, { type: "remote", version: 6 }], loaded);
    expect(pageDraftReducer(base, { type: "saved", page: page(5, "X"), sent }).newer).toBe(6);
    expect(pageDraftReducer(base, { type: "saved", page: page(6, "X"), sent }).newer).toBeNull();
  });

  it("a save clears a conflict", () => {
    const sent = { title: "Plan", content: "X" };
    const s = run([{ type: "edit", content: "X" }, { type: "conflict" }, { type: "saving" }, { type: "saved", page: page(8, "X"), sent }], loaded);
    expect(s.conflict).toBe(false);
  });

  it("a reload answer replaces the text when nothing was typed while loading", () => {
    const s = run([{ type: "remote", version: 4 }, { type: "reloaded", page: page(4, "Bot text") }], loaded);
    expect(s).toMatchObject({ content: "Bot text", newer: null, dirty: false, page: { version: 4 } });
  });

  it("a reload answer never wipes text typed while it loaded", () => {
    const s = run([
      { type: "remote", version: 4 },
      // the reload is on its way; the user types
      { type: "edit", content: "Plan\nmine" },
      { type: "reloaded", page: page(4, "Bot text") },
    ], loaded);
    expect(s).toMatchObject({ content: "Plan\nmine", dirty: true, newer: 4, page: { version: 3 } });
    expect(pageStatusLine(s)).toBe("A newer version is ready");
  });
});

describe("reload answers", () => {
  const sent = { title: "Plan", content: "X" };
  it.each<[string, PageDraftAction[], Partial<PageDraft>]>([
    ["one older than a save's answer changes nothing", [{ type: "remote", version: 4 }, { type: "edit", content: "X" }, { type: "saving" }, { type: "saved", page: page(5, "X"), sent }, { type: "reloaded", page: page(4, "bot") }], { content: "X", page: page(5, "X"), newer: null }],
    ["one that lands during a save keeps the text", [{ type: "remote", version: 4 }, { type: "edit", content: "X" }, { type: "saving" }, { type: "reloaded", page: page(4, "bot") }], { content: "X", saving: true, newer: 4 }],
    ["a newer version above the answer stays due", [{ type: "remote", version: 6 }, { type: "reloaded", page: page(5, "bot") }], { content: "bot", newer: 6, page: page(5, "bot") }],
    ["a deleted page stays deleted", [{ type: "deleted" }, { type: "reloaded", page: page(5, "bot") }], { deleted: true, page: page(3) }],
  ])("%s", (_, actions, expected) => expect(run(actions, loaded)).toMatchObject(expected));
});

describe("due and status", () => {
  it.each<[string, PageDraftAction[], boolean, boolean, string]>([
    ["clean", [], false, false, "Saved"],
    ["dirty", [{ type: "edit", content: "new" }], true, false, "Unsaved changes"],
    ["saving", [{ type: "edit", content: "new" }, { type: "saving" }], false, false, "Saving…"],
    ["newer and clean", [{ type: "remote", version: 4 }], false, true, "A newer version is ready"],
    ["newer and dirty", [{ type: "remote", version: 4 }, { type: "edit", content: "new" }], true, false, "A newer version is ready"],
    ["conflict", [{ type: "edit", content: "new" }, { type: "conflict" }], false, false, "Changed somewhere else"],
    ["newer during conflict", [{ type: "edit", content: "n" }, { type: "conflict" }, { type: "remote", version: 9 }], false, false, "Changed somewhere else"],
    ["failed", [{ type: "edit", content: "new" }, { type: "failed", error: "x" }], true, false, "Couldn't save"],
    ["deleted", [{ type: "edit", content: "new" }, { type: "deleted" }], false, false, "This page was deleted"],
  ])("%s", (_, actions, save, reload, line) => {
    const s = run(actions, loaded);
    expect([dueForSave(s), dueForReload(s), pageStatusLine(s)]).toEqual([save, reload, line]);
  });

  it("nothing loaded has an empty status and nothing due", () => {
    expect([dueForSave(EMPTY_PAGE_DRAFT), dueForReload(EMPTY_PAGE_DRAFT), pageStatusLine(EMPTY_PAGE_DRAFT)]).toEqual([false, false, ""]);
  });
});
