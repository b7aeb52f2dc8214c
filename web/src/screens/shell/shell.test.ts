import { describe, expect, it } from "vitest";
import type { Agent } from "../../lib/api/records.js";
import { crewRowOf, lastActivityAt, sortByActivity } from "./crewRows.js";
import { canGoBack, canGoForward, moveHistory, recordPlace, sameNavEntry, startHistory, type NavEntry, type Section } from "./history.js";
import { initialStageState, settleStage, stageEvent, stageScreen, type Stage, type StageEvent, type StageInputs, type StageState } from "./stages.js";

const at = (stage: Stage, extra: Partial<StageState> = {}): StageState => ({ ...initialStageState(true), stage, ...extra });
const inputs = (over: Partial<StageInputs> = {}): StageInputs => ({ signedIn: true, endReason: null, loaded: true, hasActive: true, ...over });

describe("stage machine", () => {
  it("starts on the start screen with a stored login, else on the welcome screen", () => {
    expect(initialStageState(true).stage).toBe("starting");
    expect(initialStageState(false).stage).toBe("welcome");
  });

  const settled: Array<[string, Stage, Partial<StageInputs>, Stage]> = [
    ["a refused refresh asks to sign in", "dashboard", { signedIn: false, endReason: "expired" }, "auth"],
    ["a refused refresh in the builder", "new-bot", { signedIn: false, endReason: "expired" }, "auth"],
    ["a sign-out lands on welcome", "dashboard", { signedIn: false, endReason: "signed-out" }, "welcome"],
    ["no stored login at start", "starting", { signedIn: false, endReason: null }, "welcome"],
    ["the auth screen stays without a login", "auth", { signedIn: false }, "auth"],
    ["welcome stays", "welcome", { signedIn: false, endReason: "expired" }, "welcome"],
    ["loaded with a workspace", "starting", {}, "dashboard"],
    ["loaded without one", "starting", { hasActive: false }, "onboarding"],
    ["still loading", "starting", { loaded: false }, "starting"],
    ["workspaces gone in the dashboard", "dashboard", { hasActive: false }, "onboarding"],
    ["workspaces gone in the builder", "new-bot", { hasActive: false }, "onboarding"],
    ["onboarding is left alone", "onboarding", { hasActive: true }, "onboarding"],
    ["a new workspace run is left alone", "new-workspace", { hasActive: false }, "new-workspace"],
  ];
  it.each(settled)("%s", (_name, stage, over, expected) => {
    expect(settleStage(at(stage), inputs(over)).stage).toBe(expected);
  });

  it("the auth screen opens in sign-in mode after a refused refresh", () => {
    expect(settleStage(at("dashboard", { authMode: "sign-up" }), inputs({ signedIn: false, endReason: "expired" })).authMode).toBe("sign-in");
  });

  const events: Array<[Stage, StageEvent, Partial<StageState>]> = [
    ["welcome", { type: "open-auth", mode: "sign-up" }, { stage: "auth", authMode: "sign-up" }],
    ["auth", { type: "signed-in" }, { stage: "starting" }],
    ["dashboard", { type: "signed-out" }, { stage: "welcome" }],
    ["onboarding", { type: "joined" }, { stage: "dashboard" }],
    ["onboarding", { type: "finished" }, { stage: "dashboard" }],
    ["onboarding", { type: "hired", botId: "b1" }, { stage: "dashboard", openingBot: "b1" }],
    ["onboarding", { type: "start-from-scratch" }, { stage: "new-bot", builderStep: "look" }],
    ["dashboard", { type: "new-workspace" }, { stage: "new-workspace", newWorkspaceId: null }],
    ["new-workspace", { type: "workspace-created", id: "w2" }, { stage: "new-workspace", newWorkspaceId: "w2" }],
    ["dashboard", { type: "hire" }, { stage: "new-bot", builderStep: "pick" }],
    ["new-bot", { type: "builder-exit" }, { stage: "dashboard" }],
  ];
  it.each(events)("%s + %j", (stage, event, expected) => {
    expect(stageEvent(at(stage, { builderStep: "look", newWorkspaceId: "old" }), event)).toMatchObject(expected);
  });

  it("clears the opening bot once used, when the workspace changes and on sign-out", () => {
    const hired = stageEvent(at("onboarding"), { type: "hired", botId: "b1" });
    for (const type of ["opening-bot-used", "workspace-changed", "signed-out"] as const) {
      expect(stageEvent(hired, { type }).openingBot).toBeNull();
    }
    expect(settleStage(hired, inputs({ signedIn: false, endReason: "expired" })).openingBot).toBeNull();
  });

  it("falls back to the start screen for the dashboard and builder without a workspace", () => {
    expect(stageScreen("dashboard", false)).toBe("starting");
    expect(stageScreen("new-bot", false)).toBe("starting");
    expect(stageScreen("dashboard", true)).toBe("dashboard");
    expect(stageScreen("onboarding", false)).toBe("onboarding");
  });
});

const place = (section: Section, extra: Partial<NavEntry> = {}): NavEntry => ({ section, agentId: null, marketplaceTab: "bots", settingsTab: "billing", ...extra });

describe("navigation history", () => {
  it("goes back through visited places and drops the forward ones on a new visit", () => {
    let history = startHistory(place("crew"));
    history = recordPlace(history, place("approvals"));
    history = recordPlace(history, place("settings"));
    let step = moveHistory(history, -1);
    expect(step.entry?.section).toBe("approvals");
    history = recordPlace(step.history, step.entry!);
    step = moveHistory(history, -1);
    expect(step.entry?.section).toBe("crew");
    history = recordPlace(step.history, step.entry!);
    expect(canGoBack(history)).toBe(false);
    expect(canGoForward(history)).toBe(true);
    history = recordPlace(history, place("audit"));
    expect(history.entries.map((e) => e.section)).toEqual(["crew", "audit"]);
    expect(canGoForward(history)).toBe(false);
    expect(moveHistory(history, 1).entry).toBeNull();
  });

  it("does not record the same place twice, comparing only what matters per section", () => {
    const history = startHistory(place("crew", { agentId: "a" }));
    expect(recordPlace(history, place("crew", { agentId: "a", settingsTab: "usage" }))).toBe(history);
    expect(recordPlace(history, place("crew", { agentId: "b" })).entries).toHaveLength(2);
    expect(sameNavEntry(place("settings", { settingsTab: "usage" }), place("settings"))).toBe(false);
    expect(sameNavEntry(place("marketplace", { marketplaceTab: "mcp" }), place("marketplace"))).toBe(false);
    expect(sameNavEntry(place("audit", { agentId: "x" }), place("audit"))).toBe(true);
  });
});

const bot = (id: string, over: Partial<Agent> = {}): Agent => ({
  id, name: id.toUpperCase(), title: `${id} role`, instruction: "", icon: "chief", model: "auto", category: null,
  created_at: "2026-01-01T00:00:00Z", updated_at: "2026-01-01T00:00:00Z", last_chat_at: null, access_type: "OWNER",
  upgrade_available: false, published_template_id: null, source_template_id: null, source_version: null, ...over,
});

describe("crew rows", () => {
  it("sorts by the newest of message and last chat, then by creation", () => {
    const bots = [
      bot("old", { created_at: "2026-01-01T00:00:00Z" }),
      bot("new", { created_at: "2026-02-01T00:00:00Z" }),
      bot("chatted", { last_chat_at: "2026-03-01T00:00:00Z" }),
      bot("messaged"),
    ];
    const last = new Map([["messaged", { at: Date.parse("2026-04-01T00:00:00Z"), text: "hi", fromUser: false }]]);
    expect(sortByActivity(bots, last).map((b) => b.id)).toEqual(["messaged", "chatted", "new", "old"]);
    expect(lastActivityAt(bot("x"), null)).toBe(0);
  });

  it("previews the last message, else the instruction's first line, else the title", () => {
    const withText = crewRowOf(bot("a"), { at: 1, text: "Sent it", fromUser: true }, "working");
    expect(withText).toMatchObject({ message: "You: Sent it", expression: "working", role: "a role", eyeColor: "#FFFFFF" });
    expect(crewRowOf(bot("b", { instruction: "\n  Find leads\nmore" }), null, null).message).toBe("Find leads");
    expect(crewRowOf(bot("c"), null, null)).toMatchObject({ message: "c role", time: "" });
    expect(crewRowOf(bot("d", { upgrade_available: true, category: { key: "s", name: "Sales" } }), null, null)).toMatchObject({ upgradeAvailable: true, category: { key: "s", name: "Sales" } });
  });
});
