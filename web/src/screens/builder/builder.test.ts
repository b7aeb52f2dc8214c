import { describe, expect, it } from "vitest";
import { buildHireRequest, clipTitle, draftFromAi, fallbackDraft, hiresLabel, mergeDrafted, newDraft, splitSteps, stepProgress, unansweredRequired, withoutBlankSteps, type BotDraft } from "./builderLogic.js";

const draft = (patch: Partial<BotDraft> = {}): BotDraft => ({ ...newDraft(() => 0.5), ...patch });

describe("buildHireRequest", () => {
  it.each<[string, Partial<BotDraft>, Partial<ReturnType<typeof buildHireRequest>>]>([
    [
      "everything present, in order",
      {
        name: " Chaser ", title: "Chases invoices", instruction: " Chase them. ", when: "Every Friday", time: "9:00 AM", steps: ["List them", " ", "Draft notes "],
        questions: [{ id: "q", question: "Where?", placeholder: "", answer: " the sheet ", required: true }, { id: "r", question: "Unanswered?", placeholder: "", answer: "", required: false }],
        apps: [{ id: "g", name: "Gmail" }], bot: "heart", color: "coral",
      },
      {
        name: "Chaser", title: "Chases invoices", icon: "heart:coral",
        instruction: "Chase them.\n\nSteps:\n- List them\n- Draft notes\n\nRuns: Every Friday at 9:00 AM\n\nAnswers:\n- Where? the sheet\n\nApps:\n- Gmail",
      },
    ],
    [
      "no instruction and no brief starts with the steps; a colourless look is the character alone",
      { name: "Bot", steps: ["Do it"], when: "When I ask", bot: "egg", color: undefined },
      { instruction: "Steps:\n- Do it\n\nRuns: When asked", title: "Do it", icon: "egg" },
    ],
    [
      "the brief stands in for the instruction and the title",
      { name: "Bot", brief: "Check the sites. Then tell me.", when: "Every day", time: "7:00 AM" },
      { instruction: "Check the sites. Then tell me.\n\nRuns: Every day at 7:00 AM", title: "Check the sites." },
    ],
    ["only a name", { name: "Solo" }, { title: "Solo" }],
  ])("%s", (_name, patch, expected) => {
    expect(buildHireRequest("org", draft(patch))).toMatchObject({ org_id: "org", ...expected });
  });
});

describe("clipTitle", () => {
  it.each([
    ["first sentence", "Does this. And that.", "Does this."],
    ["first line", "Line one\nLine two", "Line one"],
    ["a sentence end without white space after it stays", "v1.2 ships", "v1.2 ships"],
    ["long text cut at the last blank before 80", `${"word ".repeat(20)}end`, `${"word ".repeat(16).trim()}…`],
    ["long text without blanks cut at 79", "x".repeat(100), `${"x".repeat(79)}…`],
    ["emoji are cut whole, never in half", `${"x".repeat(78)}${"😀".repeat(5)}`, `${"x".repeat(78)}😀…`],
    ["emoji before the last blank count as one each", `${"😀".repeat(70)} ${"word ".repeat(5)}`, `${"😀".repeat(70)} word…`],
  ])("%s", (_name, text, expected) => {
    expect(clipTitle(text)).toBe(expected);
  });
});

describe("drafts", () => {
  it("splits a brief into at most six steps", () => {
    expect(splitSteps("One. Two!  Three?\nFour\n\n. Five. Six. Seven.")).toEqual(["One", "Two", "Three", "Four", "Five", "Six"]);
  });
  it.each([
    ["invoices", "Chase unpaid invoices every Friday", "Invoice Chaser", "Every Friday", "9:00 AM", 1],
    ["competitors win over invoices", "Watch competitor invoice pages", "Competitor Watch", "Every Monday", "8:00 AM", 1],
    ["no match keeps the time", "Tidy the CRM. Then stop.", "New bot", "When I ask", "5:00 PM", 0],
  ])("a local draft for %s", (_name, brief, name, when, time, questions) => {
    const parts = fallbackDraft(brief, "5:00 PM");
    expect([parts.source, parts.name, parts.when, parts.time, parts.questions.length]).toEqual(["fallback", name, when, time, questions]);
  });
  it("an AI draft takes the schedule from the brief's words and numbers its questions", () => {
    const parts = draftFromAi("Send invoices out", { name: "A", steps: [], questions: [{ question: "Q?", placeholder: "p", required: true }] });
    expect(parts).toMatchObject({ source: "ai", when: "Every Friday", time: "9:00 AM", steps: ["Send invoices out"] });
    expect(parts.questions).toEqual([{ id: "ai-0", question: "Q?", placeholder: "p", answer: "", required: true }]);
    expect(draftFromAi("Tidy up", { steps: ["x"] })).toMatchObject({ when: "When I ask", time: "8:00 AM", steps: ["x"] });
  });
  it("merging keeps the look and the typed name, else the drafted name, else New bot", () => {
    const start = draft({ name: "  Mine ", bot: "cat", color: "teal" });
    expect(mergeDrafted(start, fallbackDraft("invoice", "8:00 AM"))).toMatchObject({ name: "Mine", bot: "cat", color: "teal", source: "fallback" });
    expect(mergeDrafted(draft(), fallbackDraft("invoice", "8:00 AM")).name).toBe("Invoice Chaser");
    expect(mergeDrafted(draft(), draftFromAi("x", { name: " " })).name).toBe("New bot");
  });
  it("drops blank steps, finds the first unanswered required question, numbers the steps", () => {
    expect(withoutBlankSteps(draft({ steps: ["a", " ", ""] })).steps).toEqual(["a"]);
    const questions = [
      { id: "a", question: "A", placeholder: "", answer: "x", required: true },
      { id: "b", question: "B", placeholder: "", answer: " ", required: false },
      { id: "c", question: "C", placeholder: "", answer: "", required: true },
    ];
    expect(unansweredRequired({ questions })?.id).toBe("c");
    expect([stepProgress("look"), stepProgress("review"), stepProgress("pick")]).toEqual([{ at: 1, of: 5 }, { at: 5, of: 5 }, undefined]);
  });
});

describe("hiresLabel", () => {
  it.each([[1, "1 hire"], [999, "999 hires"], [1000, "1k hires"], [1250, "1.2k hires"], [9999, "9.9k hires"], [12840, "12k hires"]])("%i", (count, label) => {
    expect(hiresLabel(count)).toBe(label);
  });
});
