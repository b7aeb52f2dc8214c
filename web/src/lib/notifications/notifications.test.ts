import { describe, expect, it } from "vitest";
import { addToast, badgeCount, filterCommands, formatShortcut, matchesShortcut, notificationRoute, notificationTarget, paletteCommands, type PaletteActions } from "./index.js";

const key = (key: string, mods: Partial<{ ctrl: boolean; meta: boolean; alt: boolean; shift: boolean }> = {}, code?: string) => ({
  key, code, ctrlKey: Boolean(mods.ctrl), metaKey: Boolean(mods.meta), altKey: Boolean(mods.alt), shiftKey: Boolean(mods.shift),
});

describe("matchesShortcut", () => {
  const cases: Array<[string, ReturnType<typeof key>, boolean, boolean, boolean]> = [
    ["Ctrl+K elsewhere", key("k", { ctrl: true }), false, false, true],
    ["Ctrl+K in capitals", key("K", { ctrl: true }), false, false, true],
    ["Cmd+K is not Ctrl elsewhere", key("k", { meta: true }), false, false, false],
    ["Cmd+K on Apple", key("k", { meta: true }), false, true, true],
    ["Ctrl+K on Apple", key("k", { ctrl: true }), false, true, false],
    ["never with Alt", key("k", { ctrl: true, alt: true }), false, false, false],
    ["Shift when not asked", key("k", { ctrl: true, shift: true }), false, false, false],
    ["Shift when asked", key("P", { ctrl: true, shift: true }), true, false, true],
    ["no Shift when asked", key("p", { ctrl: true }), true, false, false],
    ["by key code on another layout", key("л", { ctrl: true }, "KeyK"), false, false, true],
    ["another letter", key("j", { ctrl: true }), false, false, false],
  ];
  it.each(cases)("%s", (_name, event, shift, apple, expected) => {
    const letter = shift ? "p" : "k";
    expect(matchesShortcut(event, letter, { shift }, apple)).toBe(expected);
  });

  it("formats for each platform", () => {
    expect(formatShortcut("k", {}, false)).toBe("Ctrl+K");
    expect(formatShortcut("p", { shift: true }, false)).toBe("Ctrl+Shift+P");
    expect(formatShortcut("p", { shift: true }, true)).toBe("⌘⇧P");
  });
});

const note = (over: Record<string, unknown> = {}) => ({ kind: "approval", agent_id: "a1", org_id: "w1", data: {}, ...over }) as never;

describe("notification routing", () => {
  const cases: Array<[string, Record<string, unknown>, boolean, string | null, string]> = [
    ["the open chat's bot, focused", {}, true, "a1", "seen"],
    ["a reply from the open chat's bot stays unread", { kind: "reply" }, true, "a1", "silent"],
    ["a routine about the open bot still shows", { data: { screen: "routine" } }, true, "a1", "toast"],
    ["another bot, focused", {}, true, "a2", "toast"],
    ["nothing open, focused", {}, true, null, "toast"],
    ["not focused", {}, false, "a1", "system"],
  ];
  it.each(cases)("%s", (_name, over, focused, viewing, route) => {
    expect(notificationRoute(note(over), { focused, viewingAgentId: viewing })).toBe(route);
  });

  it("targets invitations, a bot's chat or the workspace home", () => {
    expect(notificationTarget(note({ data: { screen: "invites" } }))).toEqual({ kind: "invites" });
    expect(notificationTarget(note({ agent_id: null, org_id: null, data: { agent_id: "b", org_id: "w2" } }))).toEqual({ kind: "chat", agentId: "b", orgId: "w2" });
    expect(notificationTarget(note({ agent_id: null }))).toEqual({ kind: "home", orgId: "w1" });
  });

  it("keeps the last three toasts and replaces an older copy", () => {
    let toasts: Array<{ id: string }> = [];
    for (const id of ["1", "2", "3", "4"]) toasts = addToast(toasts, { id });
    expect(toasts.map((t) => t.id)).toEqual(["2", "3", "4"]);
    expect(addToast(toasts, { id: "2" }).map((t) => t.id)).toEqual(["3", "4", "2"]);
    expect(badgeCount(150)).toBe("99");
  });
});

describe("palette commands", () => {
  const actions: PaletteActions = { togglePaused() {}, watch() {}, section() {}, marketplace() {}, talkTo() {} };
  const bots = [
    { id: "m", name: "Mira", role: "Sales", expression: "idle" },
    { id: "o", name: "Otto", role: "Inbox", expression: "working" },
    { id: "j", name: "Jamal", role: "Research" },
  ];
  it("lists actions, sections and bots in order, watching the first working bot", () => {
    const commands = paletteCommands({ bots, paused: true, approvalsCount: 2, actions });
    expect(commands.map((c) => c.id)).toEqual([
      "pause-all", "watch", "teach", "go-approvals", "go-computers", "go-routines", "go-marketplace", "go-skills", "go-apps", "go-audit", "go-settings", "bot-m", "bot-o", "bot-j",
    ]);
    expect(commands[0]!.label).toBe("Resume all bots");
    expect(commands[1]!.label).toBe("Watch Otto's computer");
    expect(commands[3]!.hint).toBe("2 waiting");
    expect(paletteCommands({ bots: [], paused: false, approvalsCount: 0, actions }).some((c) => c.id === "watch")).toBe(false);
  });

  it("filters by label or hint, and @ keeps only the bots", () => {
    const commands = paletteCommands({ bots, paused: false, approvalsCount: 0, actions });
    expect(filterCommands(commands, " @MA ").map((c) => c.label)).toEqual(["Talk to Jamal"]);
    expect(filterCommands(commands, "@").every((c) => c.group === "Bots")).toBe(true);
    expect(filterCommands(commands, "inbox").map((c) => c.id)).toEqual(["bot-o"]);
    expect(filterCommands(commands, "").length).toBe(commands.length);
  });
});
