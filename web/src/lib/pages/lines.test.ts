import { describe, expect, it } from "vitest";
import { continuation, isBlockUnit, joinUnits, pageDateLabel, previewPieces, splitUnit, splitUnits, taskLine, toggleTask } from "./lines";

describe("splitUnits", () => {
  it.each<[string, string, string[]]>([
    ["one unit per line", "# Plan\n\n- a\n- b", ["# Plan", "", "- a", "- b"]],
    ["line ends normalised", "a\r\nb\rc", ["a", "b", "c"]],
    ["a fenced block is one unit", "x\n```js\nlet a;\n\nb()\n```\ny", ["x", "```js\nlet a;\n\nb()\n```", "y"]],
    ["an indented tilde fence", "  ~~~\ncode\n  ~~~\nafter", ["  ~~~\ncode\n  ~~~", "after"]],
    ["a fence closes only on its own kind", "```\n~~~\n```", ["```\n~~~\n```"]],
    ["an open fence runs to the end", "a\n```\ncode\nmore", ["a", "```\ncode\nmore"]],
    ["a table is one unit", "| a | b |\n|---|---|\n | 1 | 2 |\nafter", ["| a | b |\n|---|---|\n | 1 | 2 |", "after"]],
    ["empty content is one blank unit", "", [""]],
  ])("%s", (_, content, units) => {
    expect(splitUnits(content)).toEqual(units);
    expect(joinUnits(splitUnits(content))).toBe(content.replace(/\r\n?/g, "\n"));
  });

  it.each([
    ["- a line", false],
    ["```", true],
    ["| a |", true],
    ["two\nlines", true],
  ])("block unit %j: %s", (unit, block) => expect(isBlockUnit(unit)).toBe(block));
});

describe("previewPieces", () => {
  it.each<[string, string, string[]]>([
    ["cut at blank lines", "# Plan\n\n- a\n- b\n\n\ntext", ["# Plan", "- a\n- b", "text"]],
    ["a fence with blank lines stays whole", "a\n```\nx\n\ny\n```\n\nb", ["a\n```\nx\n\ny\n```", "b"]],
    ["blank content has none", " \n\n", []],
  ])("%s", (_, content, pieces) => expect(previewPieces(content)).toEqual(pieces));
});

describe("tasks", () => {
  it.each<[string, ReturnType<typeof taskLine>, string]>([
    ["- [ ] Ship it", { checked: false, text: "Ship it" }, "- [x] Ship it"],
    ["  * [x] Done", { checked: true, text: "Done" }, "  * [ ] Done"],
    ["+ [X] Upper", { checked: true, text: "Upper" }, "+ [ ] Upper"],
    ["- [ ]", { checked: false, text: "" }, "- [x]"],
    ["- plain point", null, "- plain point"],
    ["[ ] no bullet", null, "[ ] no bullet"],
  ])("%j", (unit, task, toggled) => {
    expect(taskLine(unit)).toEqual(task);
    expect(toggleTask(unit)).toBe(toggled);
  });
});

describe("Enter", () => {
  it.each([
    ["a ticked task with a dash", "- [x] Ship it", "- [ ] "],
    ["a task keeps indentation, bullet and spacing", "   *  [ ]  Plan", "   *  [ ]  "],
    ["an empty task", "- [ ]", "- [ ] "],
    ["a numbered line with a period", "3. Third", "4. "],
    ["a numbered line with a parenthesis", "  9) Ninth", "  10) "],
    ["a bullet", "+   point", "+   "],
    ["plain text", "Hello", ""],
    ["a heading", "# Plan", ""],
  ])("%s", (_, before, prefix) => expect(continuation(before)).toBe(prefix));

  it("splits at the selection; the new unit gets the prefix and the caret at its end", () => {
    expect(splitUnit(["a", "- [x] Ship it", "b"], 1, 13, 13)).toEqual({ units: ["a", "- [x] Ship it", "- [ ] ", "b"], edit: 2, caret: "end" });
    expect(splitUnit(["Hello world"], 0, 5, 6)).toEqual({ units: ["Hello", "world"], edit: 1, caret: "start" });
    expect(splitUnit(["3. Third item"], 0, 8, 8)).toEqual({ units: ["3. Third", "4.  item"], edit: 1, caret: "end" });
  });
});

describe("pageDateLabel", () => {
  const now = new Date(2026, 5, 17, 15, 0).getTime();
  it.each([
    ["unreadable", "not a date", ""],
    ["missing", undefined, ""],
    ["today: the time alone", new Date(2026, 5, 17, 9, 5).toISOString(), new Date(2026, 5, 17, 9, 5).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })],
    ["yesterday", new Date(2026, 5, 16, 9, 5).toISOString(), `Yesterday ${new Date(2026, 5, 16, 9, 5).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}`],
  ])("%s", (_, iso, label) => expect(pageDateLabel(iso, now)).toBe(label));
});
