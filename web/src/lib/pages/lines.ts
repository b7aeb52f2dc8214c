// The line editor's units: a page's markdown cut into the pieces a user edits one at a time (a
// line, a whole fenced block, a whole table), and the list-aware split that Enter makes. Pure,
// so the editor's keys are decided and tested here.
import { dayLabel, timeLabel } from "../labels/days";

/** Line ends as "\n". */
export const normaliseLines = (text: string) => text.replace(/\r\n?/g, "\n");

const FENCE = /^ *(`{3,}|~{3,})/;
const TABLE = /^ *\|/;

/** The content cut into units; `joinUnits` gives the content back. */
export function splitUnits(content: string): string[] {
  const lines = normaliseLines(content).split("\n");
  const units: string[] = [];
  for (let i = 0; i < lines.length; ) {
    const line = lines[i]!;
    const fence = FENCE.exec(line);
    if (fence) {
      // Up to and including the line that holds only the same fence, else to the end.
      let end = i + 1;
      while (end < lines.length && lines[end]!.trim() !== fence[1]) end++;
      end = Math.min(end + 1, lines.length);
      units.push(lines.slice(i, end).join("\n"));
      i = end;
    } else if (TABLE.test(line)) {
      let end = i + 1;
      while (end < lines.length && TABLE.test(lines[end]!)) end++;
      units.push(lines.slice(i, end).join("\n"));
      i = end;
    } else {
      units.push(line);
      i++;
    }
  }
  return units;
}

export const joinUnits = (units: readonly string[]) => units.join("\n");

/** A unit whose Enter is a line break inside it: several lines, a fence, or a table line. */
export const isBlockUnit = (unit: string) => unit.includes("\n") || FENCE.test(unit) || TABLE.test(unit);

const TASK = /^(\s*)([-*+])(\s+)\[([ xX])\](\s*)(.*)$/;
const LIST = /^(\s*)([-*+]|\d+[.)])(\s+)/;

export interface TaskLine {
  checked: boolean;
  text: string;
}

/** A task line ("- [ ] text", "* [x] text"), or null. */
export function taskLine(unit: string): TaskLine | null {
  if (unit.includes("\n")) return null;
  const found = TASK.exec(unit);
  return found ? { checked: found[4] !== " ", text: found[6]! } : null;
}

/** The task line with its box ticked or unticked ("X" counts as ticked). */
export function toggleTask(unit: string): string {
  const found = TASK.exec(unit);
  if (!found) return unit;
  const [, indent, bullet, gap, box, after, text] = found;
  return `${indent}${bullet}${gap}[${box === " " ? "x" : " "}]${after}${text}`;
}

/** What the new line below starts with when Enter splits a line of a list or of tasks. */
export function continuation(before: string): string {
  const task = TASK.exec(before);
  if (task) {
    const [, indent, bullet, gap, , after] = task;
    return `${indent}${bullet}${gap}[ ]${after || " "}`;
  }
  const list = LIST.exec(before);
  if (!list) return "";
  const [, indent, marker, gap] = list;
  const numbered = /^(\d+)([.)])$/.exec(marker!);
  return `${indent}${numbered ? `${Number(numbered[1]) + 1}${numbered[2]}` : marker}${gap}`;
}

export interface Split {
  units: string[];
  /** The unit to edit next, and where its caret goes. */
  edit: number;
  caret: "start" | "end";
}

/** Enter in unit `index` with the selection from `start` to `end`. */
export function splitUnit(units: readonly string[], index: number, start: number, end: number): Split {
  const unit = units[index] ?? "";
  const before = unit.slice(0, start);
  const prefix = continuation(before);
  const next = [...units.slice(0, index), before, prefix + unit.slice(end), ...units.slice(index + 1)];
  return { units: next, edit: index + 1, caret: prefix ? "end" : "start" };
}

/**
 * The content in pieces that stand on their own, cut at blank lines outside fenced blocks, so a
 * long page's preview parses and draws again only the piece that changed.
 */
export function previewPieces(content: string): string[] {
  const pieces: string[] = [];
  let piece: string[] = [];
  for (const unit of splitUnits(content)) {
    if (unit.trim() === "") {
      if (piece.length > 0) pieces.push(joinUnits(piece));
      piece = [];
    } else piece.push(unit);
  }
  if (piece.length > 0) pieces.push(joinUnits(piece));
  return pieces;
}

/** A page's date as the list and the status line show it: the time alone today. */
export function pageDateLabel(iso: string | null | undefined, now: number = Date.now()): string {
  const time = iso ? Date.parse(iso) : NaN;
  if (Number.isNaN(time)) return "";
  const day = dayLabel(time, now);
  return day === "Today" ? timeLabel(time) : `${day} ${timeLabel(time)}`;
}
