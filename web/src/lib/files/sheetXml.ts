// A worksheet's rows read straight from its XML text. A preview needs only the rows, their cells
// and each cell's value; building a whole DOM of the sheet first costs most of the reading time,
// so the text is scanned once instead. The scan still insists on well-formed XML (every tag
// closed in order, one root, known entities, nothing but markup outside the root), so a damaged
// part is refused as the parser would refuse it rather than shown partly. The same walk reads
// the shared strings, so no part of a workbook but its small index parts reaches a DOM.

/** One cell as written: its attributes and its value, or its inline string's text. */
export interface SheetCell {
  ref: string | null;
  type: string | null;
  style: string | null;
  /** The text of its `v` element, or null without one. */
  value: string | null;
  /** The text of every `t` inside its `is` element, or null without one. */
  inline: string | null;
  /** Set when its text was cut. */
  long?: true;
}

export interface SheetRow {
  ref: string | null;
  cells: SheetCell[];
  /** Set when cells past the kept columns were left out. */
  wide?: true;
}

export class SheetXmlError extends Error {}

const ENTITIES: Record<string, string> = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };

function decodeEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(/&([^;&\s]*);?/g, (whole, name: string) => {
    if (!whole.endsWith(";")) throw new SheetXmlError("a stray ampersand");
    if (name.startsWith("#x") || name.startsWith("#X")) return codePoint(Number.parseInt(name.slice(2), 16), name);
    if (name.startsWith("#")) return codePoint(Number.parseInt(name.slice(1), 10), name);
    const known = ENTITIES[name];
    if (known === undefined) throw new SheetXmlError(`an unknown entity &${name};`);
    return known;
  });
}

function codePoint(value: number, name: string): string {
  if (!Number.isInteger(value) || value < 0 || value > 0x10ffff) throw new SheetXmlError(`a bad character reference &${name};`);
  return String.fromCodePoint(value);
}

const localName = (qualified: string) => qualified.slice(qualified.indexOf(":") + 1);

const ATTRIBUTE = /([A-Za-z_][\w.:-]*)\s*=\s*(?:"([^"<]*)"|'([^'<]*)')/gy;

/** The attributes of a start tag's inside (after its name), by their names as written. */
function attributesOf(inside: string): Map<string, string> {
  const found = new Map<string, string>();
  let at = 0;
  for (;;) {
    const space = /\s*/y;
    space.lastIndex = at;
    space.exec(inside);
    at = space.lastIndex;
    if (at >= inside.length) return found;
    ATTRIBUTE.lastIndex = at;
    const match = ATTRIBUTE.exec(inside);
    if (!match || (at > 0 && !/\s/.test(inside[at - 1]!))) throw new SheetXmlError("a malformed attribute");
    if (found.has(match[1]!)) throw new SheetXmlError(`the attribute ${match[1]} twice`);
    found.set(match[1]!, decodeEntities(match[2] ?? match[3] ?? ""));
    at = ATTRIBUTE.lastIndex;
  }
}

// Markup, in the order tried: a tag, a comment, a CDATA section, a processing instruction or
// the declaration. A document type is never accepted (see xmlText.ts): it fails as a malformed tag.
const MARKUP = /<(?:(\/?)([A-Za-z_][\w.:-]*)((?:[^>"'<]|"[^"<]*"|'[^'<]*')*?)(\/?)>|!--([\s\S]*?)-->|!\[CDATA\[([\s\S]*?)\]\]>|\?[\s\S]*?\?>)/y;

interface Handlers {
  /** An element starts at `depth` (the root is 0). */
  start(local: string, attributes: Map<string, string>, depth: number): void;
  /** The element that started at `depth` ends. */
  finish(local: string, depth: number): void;
  /** Character data inside the root element. */
  text(text: string): void;
}

/** How often, in tags, a long walk asks whether the page should get its turn. */
const TAGS_PER_CHECK = 2048;

/** Hands the page its event loop back whenever a stretch of work ran long (see zip.ts). */
export interface Yielder {
  maybeYield(): Promise<void>;
}

/** Walks well-formed XML text; raises SheetXmlError for text that is not. */
async function walkXml(xml: string, on: Handlers, clock?: Yielder, partial = false): Promise<void> {
  // The qualified names of the elements open now; an element's depth is its index here.
  const open: string[] = [];
  let rootSeen = false;
  const addText = (text: string) => {
    if (open.length === 0) {
      if (text.trim() !== "") throw new SheetXmlError("text outside the root element");
      return;
    }
    on.text(text);
  };
  let at = 0;
  let tags = 0;
  while (at < xml.length) {
    if (clock && ++tags % TAGS_PER_CHECK === 0) await clock.maybeYield();
    const lt = xml.indexOf("<", at);
    const end = lt < 0 ? xml.length : lt;
    if (end > at) addText(decodeEntities(xml.slice(at, end)));
    if (lt < 0) break;
    MARKUP.lastIndex = lt;
    const match = MARKUP.exec(xml);
    if (!match) throw new SheetXmlError("a malformed tag");
    at = MARKUP.lastIndex;
    if (match[6] !== undefined) {
      if (open.length === 0) throw new SheetXmlError("a CDATA section outside the root element");
      addText(match[6]);
      continue;
    }
    if (match[2] === undefined) {
      if (match[5]?.includes("--")) throw new SheetXmlError("a malformed comment");
      continue;
    }
    const name = match[2];
    if (match[1] === "/") {
      if (match[3]!.trim() !== "" || match[4] === "/") throw new SheetXmlError("a malformed end tag");
      if (open.pop() !== name) throw new SheetXmlError(`an end tag </${name}> that closes nothing open`);
      on.finish(localName(name), open.length);
      continue;
    }
    if (open.length === 0) {
      if (rootSeen) throw new SheetXmlError("a second root element");
      rootSeen = true;
    }
    const depth = open.length;
    on.start(localName(name), attributesOf(match[3]!), depth);
    if (match[4] === "/") on.finish(localName(name), depth);
    else open.push(name);
  }
  // The start of a part that was cut between two tags: what is open ends with the text.
  while (partial && open.length > 0) on.finish(localName(open.pop()!), open.length);
  if (open.length > 0) throw new SheetXmlError(`<${open[open.length - 1]}> is never closed`);
  if (!rootSeen) throw new SheetXmlError("no root element");
}

/** What a sheet scan keeps: cells from maxCols on and text past maxChars are left out. */
export interface SheetScanLimits {
  maxCols: number;
  maxChars: number;
  /** The text is the start of a part, cut between two tags: what is open ends with it. */
  partial?: boolean;
}

const NO_LIMITS: SheetScanLimits = { maxCols: Number.POSITIVE_INFINITY, maxChars: Number.POSITIVE_INFINITY };

/** A1 -> 0, Z9 -> 25, AA7 -> 26; -1 without a leading capital letter. */
export function columnIndex(reference: string): number {
  let value = 0;
  for (let i = 0; i < reference.length; i++) {
    const code = reference.charCodeAt(i);
    if (code < 65 || code > 90) break;
    value = value * 26 + (code - 64);
  }
  return value - 1;
}

/** Appends text to a kept value up to `max` characters; marks the value cut past that. */
function appendCapped(before: string | null, text: string, max: number): { text: string; cut: boolean } {
  const now = before ?? "";
  if (now.length + text.length <= max) return { text: now + text, cut: false };
  return { text: now + text.slice(0, Math.max(0, max - now.length)), cut: true };
}

/**
 * The rows of a worksheet part, in document order, each with its cells. Of a row, only cells
 * that a preview of `limits.maxCols` columns shows are kept (the same column rule as the
 * reader: the r reference, or the next column without one); a row with cells left out is
 * marked `wide`, a cell whose text was cut `long`. Raises SheetXmlError for text that is not
 * well-formed XML.
 */
export async function scanSheet(xml: string, limits: SheetScanLimits = NO_LIMITS, clock?: Yielder): Promise<SheetRow[]> {
  const rows: SheetRow[] = [];
  // Where the scan is: the row and the cell it is in (with their depths), and whether text now
  // belongs to the cell's value (inside its v) or to its inline string (inside a t of its is).
  let row: SheetRow | null = null;
  let rowDepth = -1;
  let width = 0;
  let cell: SheetCell | null = null;
  // A cell that is left out is still walked through, but nothing of it is kept.
  let skipping = false;
  let cellDepth = -1;
  let inlineDepth = -1;
  let into: { to: "value" | "inline"; depth: number } | null = null;

  await walkXml(xml, {
    text(text) {
      if (!cell || !into) return;
      const kept = appendCapped(into.to === "value" ? cell.value : cell.inline, text, limits.maxChars);
      if (into.to === "value") cell.value = kept.text;
      else cell.inline = kept.text;
      if (kept.cut) cell.long = true;
    },
    start(local, attributes, depth) {
      if (local === "row" && !row) {
        row = { ref: attributes.get("r") ?? null, cells: [] };
        rowDepth = depth;
        width = 0;
      } else if (local === "c" && row && !cell && !skipping && depth === rowDepth + 1) {
        const ref = attributes.get("r") ?? null;
        const column = ref === null ? width : columnIndex(ref);
        cellDepth = depth;
        if (column >= limits.maxCols) {
          row.wide = true;
          skipping = true;
          return;
        }
        if (column < 0) {
          skipping = true;
          return;
        }
        width = Math.max(width, column + 1);
        cell = { ref, type: attributes.get("t") ?? null, style: attributes.get("s") ?? null, value: null, inline: null };
        row.cells.push(cell);
      } else if (cell && !into && depth === cellDepth + 1 && local === "v") {
        cell.value ??= "";
        into = { to: "value", depth };
      } else if (cell && depth === cellDepth + 1 && local === "is") {
        cell.inline ??= "";
        inlineDepth = depth;
      } else if (cell && !into && inlineDepth >= 0 && depth > inlineDepth && local === "t") {
        into = { to: "inline", depth };
      }
    },
    finish(local, depth) {
      if (into && depth === into.depth) into = null;
      else if (local === "is" && depth === inlineDepth) inlineDepth = -1;
      else if ((cell || skipping) && depth === cellDepth) {
        cell = null;
        skipping = false;
      } else if (row && depth === rowDepth) {
        rows.push(row);
        row = null;
      }
    },
  }, clock, limits.partial);
  return rows;
}

/**
 * The shared strings of a workbook's strings part, each the joined text of every t inside its
 * si, up to `count` of them and `maxChars` characters each; `long` lists the indexes of strings
 * that were cut. Raises SheetXmlError for text that is not well-formed XML.
 */
export async function scanSharedStrings(xml: string, count: number, maxChars: number, clock?: Yielder, partial = false): Promise<{ strings: string[]; long: Set<number> }> {
  const strings: string[] = [];
  const long = new Set<number>();
  let si = -1;
  let t = -1;
  let current: string | null = null;
  await walkXml(xml, {
    text(text) {
      if (current === null || t < 0) return;
      const kept = appendCapped(current, text, maxChars);
      current = kept.text;
      if (kept.cut) long.add(strings.length);
    },
    start(local, _attributes, depth) {
      if (local === "si" && current === null && strings.length < count) {
        current = "";
        si = depth;
      } else if (local === "t" && current !== null && t < 0) t = depth;
    },
    finish(local, depth) {
      if (depth === t) t = -1;
      else if (current !== null && depth === si && local === "si") {
        strings.push(current);
        current = null;
      }
    },
  }, clock, partial);
  return { strings, long };
}
