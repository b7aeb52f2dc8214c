// Block parsing: text into a flat list of headings, paragraphs, lists, code, math, quotes,
// callouts, tables and rules. One cursor walks the lines; at each line the first rule that
// applies wins. Nothing here fails: unknown syntax is a paragraph, and a code fence without
// its closing line is reported as open so a streaming reply shows its code as it grows.

import { parseInline } from "./inline";
import type { CalloutKind, InlinePart, ListItem, MarkdownBlock, TableAlign } from "./types";

const BLANK = /^\s*$/;
// The opening line: three backticks or tildes (not four), then an info string whose first word
// is the language. A backtick fence's info string may hold no backtick, so "```x```" stays text.
const FENCE_OPEN = /^\s*(```|~~~)(?![`~])[ \t]*(\S*)(.*)$/;
const FENCE_WORD = /^[A-Za-z0-9_+-]*$/;
const RULE = /^ {0,3}([-*_=])(?:[ \t]*\1){2,}\s*$/;
const RULE_SHORT = /^\s*--\s*$/;
const HEADING = /^ {0,3}(#{1,6})[ \t]+(.*)$/;
const BULLET_START = /^ {0,3}[-*+•]\s+\S/;
const ORDERED_START = /^ {0,3}\d{1,3}[.)]\s+\S/;
const ITEM = /^([ \t]*)([-*+•]|\d{1,3}[.)])\s+(\S.*)$/;
const QUOTE = /^ {0,3}>(.*)$/;
const CONTINUATION = /^\s+\S/;
const SEPARATOR_CELL = /^:?-{2,}:?$/;
const TASK = /^\[([ xX])\]\s+(.*)$/;
const CALLOUT_BRACKET = /^\[!(note|tip|important|warning|caution)\](.*)$/i;
const CALLOUT_BOLD = /^\*\*(note|tip|important|warning|caution)s?(?:\s*:)?\s*\*\*(?:\s*:)?(.*)$/i;

interface Fence {
  marker: string;
  language: string;
}

function fenceOf(line: string): Fence | null {
  const m = FENCE_OPEN.exec(line);
  if (!m) return null;
  const marker = m[1]!;
  const word = m[2]!;
  const rest = m[3]!;
  if (!FENCE_WORD.test(word)) return null;
  if (marker === "```" && (word + rest).includes("`")) return null;
  return { marker, language: word };
}

function isRule(line: string): boolean {
  return RULE.test(line) || RULE_SHORT.test(line);
}

function isItemStart(line: string): boolean {
  return BULLET_START.test(line) || ORDERED_START.test(line);
}

function headingOf(line: string): MarkdownBlock | null {
  const m = HEADING.exec(line);
  if (!m) return null;
  // A closing run of "#" counts only after a blank, so "## Learn C#" keeps its "#".
  const text = m[2]!.replace(/(?:^|[ \t]+)#+[ \t]*$/, "").trim();
  if (!text && !/#/.test(m[2]!)) return null;
  return { type: "heading", level: m[1]!.length, content: parseInline(text) };
}

/** Splits a table row into trimmed cells; "\|" is a literal bar. */
export function splitCells(line: string): string[] {
  let s = line.trim();
  if (s.startsWith("|")) s = s.slice(1);
  if (s.endsWith("|") && !s.endsWith("\\|")) s = s.slice(0, -1);
  const cells: string[] = [];
  let start = 0;
  for (let k = 0; k < s.length; k++) {
    if (s[k] === "|" && s[k - 1] !== "\\") {
      cells.push(s.slice(start, k));
      start = k + 1;
    }
  }
  cells.push(s.slice(start));
  return cells.map((c) => c.trim().replaceAll("\\|", "|"));
}

function separatorAlign(line: string | undefined, count: number): TableAlign[] | null {
  if (line === undefined || !line.includes("-")) return null;
  const cells = splitCells(line);
  if (cells.length !== count || !cells.every((c) => SEPARATOR_CELL.test(c))) return null;
  return cells.map((c) =>
    c.startsWith(":") && c.endsWith(":") ? "center" : c.endsWith(":") ? "right" : "left",
  );
}

function calloutOpener(line: string): { kind: CalloutKind; rest: string } | null {
  const t = line.trim();
  const m = CALLOUT_BRACKET.exec(t) ?? CALLOUT_BOLD.exec(t);
  if (!m) return null;
  return { kind: m[1]!.toLowerCase() as CalloutKind, rest: m[2]!.trim() };
}

interface FlatItem {
  indent: number;
  ordered: boolean;
  number: number;
  text: string;
}

function indentWidth(ws: string): number {
  let n = 0;
  for (const ch of ws) n += ch === "\t" ? 4 : 1;
  return n;
}

function itemOf(line: string): FlatItem | null {
  const m = ITEM.exec(line);
  if (!m) return null;
  const marker = m[2]!;
  const ordered = /\d/.test(marker);
  return {
    indent: indentWidth(m[1]!),
    ordered,
    number: ordered ? Number.parseInt(marker, 10) : 1,
    text: m[3]!.trimEnd(),
  };
}

function listItem(flat: FlatItem): ListItem {
  const task = TASK.exec(flat.text);
  if (task) {
    return { content: parseInline(task[2]!), checked: task[1] !== " ", children: [] };
  }
  return { content: parseInline(flat.text), children: [] };
}

/** Builds one level of a list from `items[start]` on; returns the list and the next index. */
function buildLevel(items: FlatItem[], start: number): { list: MarkdownBlock; next: number } {
  const first = items[start]!;
  const out: ListItem[] = [];
  let i = start;
  while (i < items.length) {
    const it = items[i]!;
    if (it.indent < first.indent) break;
    const last = out[out.length - 1];
    if (last && it.indent >= first.indent + 2) {
      const nested = buildLevel(items, i);
      last.children.push(nested.list);
      i = nested.next;
      continue;
    }
    out.push(listItem(it));
    i++;
  }
  return { list: { type: "list", ordered: first.ordered, start: first.number, items: out }, next: i };
}

class BlockParser {
  private readonly blocks: MarkdownBlock[] = [];
  private i = 0;
  /** For each closer, the index of the first line at or after k that ends with it. */
  private readonly closerLines = new Map<string, Int32Array>();

  constructor(private readonly lines: string[]) {}

  parse(): MarkdownBlock[] {
    const lines = this.lines;
    while (this.i < lines.length) this.step(lines[this.i]!);
    const last = this.blocks[this.blocks.length - 1];
    if (last?.type === "rule") this.blocks.pop();
    return this.blocks;
  }

  private step(line: string): void {
    if (BLANK.test(line)) {
      this.i++;
      return;
    }
    const fence = fenceOf(line);
    if (fence) return this.fence(fence);
    const math = this.displayMath(this.i);
    if (math) {
      this.blocks.push({ type: "math", tex: math.tex });
      this.i = math.next;
      return;
    }
    if (isRule(line)) {
      const last = this.blocks[this.blocks.length - 1];
      if (last && last.type !== "rule") this.blocks.push({ type: "rule" });
      this.i++;
      return;
    }
    const heading = headingOf(line);
    if (heading) {
      this.blocks.push(heading);
      this.i++;
      return;
    }
    if (isItemStart(line)) return this.list();
    if (this.tableAt(this.i)) return this.table();
    if (QUOTE.test(line)) return this.quote();
    this.paragraph();
  }

  private fence(fence: Fence): void {
    const lines = this.lines;
    const body: string[] = [];
    let k = this.i + 1;
    let closed = false;
    for (; k < lines.length; k++) {
      if (lines[k]!.trim() === fence.marker) {
        closed = true;
        break;
      }
      body.push(lines[k]!);
    }
    this.i = closed ? k + 1 : lines.length;
    const text = body.join("\n");
    if (fence.language.toLowerCase() === "math") {
      this.blocks.push({ type: "math", tex: text });
    } else if (closed) {
      this.blocks.push({ type: "code", language: fence.language, text });
    } else {
      this.blocks.push({ type: "code", language: fence.language, text, open: true });
    }
  }

  private closerIndex(closer: string, from: number): number {
    let table = this.closerLines.get(closer);
    if (!table) {
      const n = this.lines.length;
      table = new Int32Array(n + 1);
      table[n] = -1;
      for (let k = n - 1; k >= 0; k--) {
        table[k] = this.lines[k]!.trimEnd().endsWith(closer) ? k : table[k + 1]!;
      }
      this.closerLines.set(closer, table);
    }
    return from < table.length ? table[from]! : -1;
  }

  /** Display math starting at line k, or null when the line is not a complete math block. */
  private displayMath(k: number): { tex: string; next: number } | null {
    const trimmed = this.lines[k]!.trim();
    const opener = trimmed.startsWith("$$") ? "$$" : trimmed.startsWith("\\[") ? "\\[" : null;
    if (!opener) return null;
    const closer = opener === "$$" ? "$$" : "\\]";
    const rest = trimmed.slice(2);
    if (rest.endsWith(closer) && rest.length > closer.length) {
      const tex = rest.slice(0, -closer.length).trim();
      return tex ? { tex, next: k + 1 } : null;
    }
    const end = this.closerIndex(closer, k + 1);
    if (end === -1) return null;
    const last = this.lines[end]!.trimEnd();
    const parts = [rest, ...this.lines.slice(k + 1, end), last.slice(0, -closer.length)];
    const tex = parts.join("\n").trim();
    return tex ? { tex, next: end + 1 } : null;
  }

  private tableAt(k: number): boolean {
    const line = this.lines[k]!;
    if (!line.includes("|")) return false;
    return separatorAlign(this.lines[k + 1], splitCells(line).length) !== null;
  }

  /** Lines that end a list or a paragraph whatever else they are. */
  private isBreaker(k: number): boolean {
    const line = this.lines[k]!;
    return (
      fenceOf(line) !== null ||
      isRule(line) ||
      HEADING.test(line) ||
      QUOTE.test(line) ||
      this.tableAt(k)
    );
  }

  private list(): void {
    const lines = this.lines;
    const items: FlatItem[] = [];
    let k = this.i;
    while (k < lines.length) {
      const line = lines[k]!;
      if (BLANK.test(line)) {
        let ahead = k + 1;
        while (ahead < lines.length && BLANK.test(lines[ahead]!)) ahead++;
        const first = items[0]!;
        const next = ahead < lines.length && !this.isBreaker(ahead) ? itemOf(lines[ahead]!) : null;
        if (next && (next.indent > first.indent || next.ordered === first.ordered)) {
          k = ahead;
          continue;
        }
        break;
      }
      // The first line is an item by the rule that started the list.
      if (k > this.i && this.isBreaker(k)) break;
      const item = itemOf(line);
      if (item) {
        items.push(item);
        k++;
        continue;
      }
      if (items.length > 0 && CONTINUATION.test(line)) {
        const last = items[items.length - 1]!;
        last.text += ` ${line.trim()}`;
        k++;
        continue;
      }
      break;
    }
    this.i = k;
    // An item less indented than the first one closes the list; the rest starts a new list
    // so that nothing the bot wrote is lost.
    let at = 0;
    while (at < items.length) {
      const { list, next } = buildLevel(items, at);
      this.blocks.push(list);
      at = next;
    }
  }

  private table(): void {
    const lines = this.lines;
    const header = splitCells(lines[this.i]!);
    const align = separatorAlign(lines[this.i + 1], header.length)!;
    const rows: InlinePart[][][] = [];
    let k = this.i + 2;
    while (k < lines.length && !BLANK.test(lines[k]!) && lines[k]!.includes("|")) {
      const cells = splitCells(lines[k]!).slice(0, header.length);
      while (cells.length < header.length) cells.push("");
      rows.push(cells.map(parseInline));
      k++;
    }
    this.i = k;
    this.blocks.push({ type: "table", align, header: header.map(parseInline), rows });
  }

  private quote(): void {
    const lines = this.lines;
    const texts: string[] = [];
    let k = this.i;
    for (; k < lines.length; k++) {
      const m = QUOTE.exec(lines[k]!);
      if (!m) break;
      const body = m[1]!;
      texts.push(body.startsWith(" ") ? body.slice(1) : body);
    }
    this.i = k;
    this.pushQuoteLike(texts, "quote");
  }

  private paragraph(): void {
    const lines = this.lines;
    const texts: string[] = [];
    let k = this.i;
    for (; k < lines.length; k++) {
      const line = lines[k]!;
      if (BLANK.test(line)) break;
      if (k > this.i) {
        if (fenceOf(line) || isRule(line) || HEADING.test(line) || isItemStart(line)) break;
        if (QUOTE.test(line) || this.tableAt(k) || this.displayMath(k)) break;
      }
      texts.push(line);
    }
    this.i = k;
    this.pushQuoteLike(texts, "paragraph");
  }

  private pushQuoteLike(texts: string[], type: "quote" | "paragraph"): void {
    const opener = texts.length > 0 ? calloutOpener(texts[0]!) : null;
    // A paragraph becomes a callout only by the bold label ("**Note:** …").
    if (opener && (type === "quote" || !CALLOUT_BRACKET.test(texts[0]!.trim()))) {
      const rest = opener.rest ? [opener.rest] : [];
      const lines = [...rest, ...texts.slice(1)].map(parseInline);
      this.blocks.push({ type: "callout", kind: opener.kind, lines });
      return;
    }
    this.blocks.push({ type, lines: texts.map(parseInline) });
  }
}

/**
 * Parses markdown text into blocks. CR LF and lone CR become LF first. Never fails: any text
 * gives some list of blocks, and unknown syntax is plain text.
 */
export function parseMarkdown(text: string): MarkdownBlock[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  return new BlockParser(lines).parse();
}
