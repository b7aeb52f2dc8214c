import { describe, expect, it } from "vitest";
import {
  collectAnswers,
  dayLabel,
  daysBetween,
  EMPTY_FORM,
  fieldAnswer,
  setOther,
  setValue,
  stepOf,
  stepsLabel,
  stepsOpenByDefault,
  timeLabel,
  toggleChoice,
  toggleOther,
  visibleSteps,
  withDayDividers,
  type InputFormState,
} from "./index";

// Fixed clock: Wednesday 17 June 2026, 12:00 local time. Dates are built from local parts
// so the cases hold in any time zone.
const NOW = new Date(2026, 5, 17, 12, 0).getTime();
const at = (month: number, day: number, hour = 12, minute = 0, year = 2026) =>
  new Date(year, month, day, hour, minute).getTime();

describe("day labels", () => {
  it.each([
    ["five minutes ago", NOW - 5 * 60_000, "Today"],
    ["later today", at(5, 17, 23, 59), "Today"],
    ["in the future", at(5, 20), "Today"],
    ["yesterday evening", at(5, 16, 21), "Yesterday"],
    ["four days ago", at(5, 13), "Saturday"],
    ["six days ago", at(5, 11), "Thursday"],
    ["twenty days ago", at(4, 28), "May 28"],
    ["the previous year", at(11, 30, 12, 0, 2025), "Dec 30, 2025"],
  ])("%s", (_name, time, label) => {
    expect(dayLabel(time, NOW, "en-US")).toBe(label);
  });

  it("counts a daylight-saving day as one day", () => {
    // Whatever the zone, midnight-to-midnight spans round to whole days.
    expect(daysBetween(at(2, 1), at(3, 1))).toBe(31);
    expect(daysBetween(at(9, 1), at(10, 1))).toBe(31);
  });

  it("timeLabel shows hour and two-digit minutes", () => {
    expect(timeLabel(at(5, 17, 9, 5), "en-US")).toBe("9:05 AM");
    expect(timeLabel(at(5, 17, 21, 30), "en-GB")).toBe("21:30");
  });

  it("withDayDividers groups days and lets untimed messages follow", () => {
    const items = withDayDividers(
      [
        { id: "a" },
        { id: "b", sentAt: at(5, 16, 9) },
        { id: "c", startedAt: at(5, 16, 10) },
        { id: "d" },
        { id: "e", sentAt: at(5, 17, 8) },
      ],
      NOW,
      "en-US",
    );
    expect(items.map((i) => (i.type === "day" ? i.label : i.key))).toEqual([
      "Today", "a", "Yesterday", "b", "c", "d", "Today", "e",
    ]);
    expect(items[2]).toMatchObject({ key: `day-${at(5, 16, 0)}` });
  });
});

describe("step labels", () => {
  it.each([
    [1, false, "1 step"],
    [3, true, "Working · 3 steps"],
    [0, false, "0 steps"],
  ] as const)("stepsLabel(%i, %s)", (n, working, label) => expect(stepsLabel(n, working)).toBe(label));

  it("stepOf, visibleSteps, stepsOpenByDefault", () => {
    expect(stepOf(1, 5)).toBe("2 of 5");
    expect(visibleSteps({ text: "", steps: ["a", " ", "", "b"] })).toEqual(["a", "b"]);
    expect(stepsOpenByDefault({ text: "", pending: true })).toBe(true);
    expect(stepsOpenByDefault({ text: "hi", pending: true })).toBe(false);
    expect(stepsOpenByDefault({ text: "", pending: true, stopped: true })).toBe(false);
  });
});

describe("question-form answers", () => {
  const single = { name: "pick", type: "choice" as const };
  const multi = { name: "many", type: "choice" as const, multiple: true };
  const text = { name: "note", type: "text" as const };

  it("single choice: replace, unpick, Other clears and is trimmed, a choice closes Other", () => {
    let s = toggleChoice(EMPTY_FORM, single, "A");
    s = toggleChoice(s, single, "B");
    expect(fieldAnswer(s, single)).toBe("B");
    expect(fieldAnswer(toggleChoice(s, single, "B"), single)).toBeUndefined();
    s = toggleOther(s, single);
    expect(fieldAnswer(s, single)).toBeUndefined();
    s = setOther(s, single.name, "  mine  ");
    expect(fieldAnswer(s, single)).toBe("mine");
    s = toggleChoice(s, single, "A");
    expect(s.other).toEqual({});
    expect(fieldAnswer(s, single)).toBe("A");
  });

  it("multiple choice: Other joins once, blank Other adds nothing, closing drops the text", () => {
    let s = toggleChoice(toggleChoice(EMPTY_FORM, multi, "A"), multi, "B");
    s = setOther(toggleOther(s, multi), multi.name, "B");
    expect(fieldAnswer(s, multi)).toEqual(["A", "B"]);
    expect(fieldAnswer(setOther(s, multi.name, "   "), multi)).toEqual(["A", "B"]);
    expect(fieldAnswer(toggleChoice(s, multi, "A"), multi)).toEqual(["B"]);
    expect(toggleOther(s, multi).other).toEqual({});
  });

  it("never changes the old state", () => {
    const before: InputFormState = setValue(EMPTY_FORM, "x", "1");
    const snapshot = structuredClone(before);
    toggleOther(toggleChoice(before, single, "A"), single);
    setOther(before, "x", "t");
    expect(before).toEqual(snapshot);
  });

  it("collectAnswers keeps only answered fields", () => {
    let s = setValue(EMPTY_FORM, text.name, "hello");
    s = toggleChoice(s, single, "A");
    expect(collectAnswers(s, [text, single, multi, { name: "empty" }])).toEqual({ note: "hello", pick: "A" });
    expect(collectAnswers(EMPTY_FORM, [text, single, multi])).toEqual({});
  });
});
