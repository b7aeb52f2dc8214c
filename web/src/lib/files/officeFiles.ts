// Readers of word-processor documents, slide decks and workbooks (ZIP archives of XML parts)
// into small models that the previews draw as plain text and tables. Only the parts named in
// each reader are unpacked. Elements are matched by local name in any namespace, so w:p, a:p
// and p are all "p". The XML parser is handed in so the readers run wherever one exists; a
// workbook's sheets are the exception, scanned from their text (sheetXml.ts) for speed.

import { columnIndex, scanSharedStrings, scanSheet, SheetXmlError, type SheetCell, type SheetRow } from "./sheetXml.js";
import { bytesSeen, cutXml, openElements, refuseDeclarations, scanEnd } from "./xmlText.js";
import { checkDeclaredSizes, Clock, isPartial, listZip, readZipParts, type Enough } from "./zip.js";

export { columnIndex };

export interface XmlParser {
  parseFromString(text: string, type: "application/xml"): Document;
}

export type DocBlock =
  | { type: "heading"; level: number; text: string }
  | { type: "item"; ordered: boolean; depth: number; text: string }
  | { type: "paragraph"; text: string }
  | { type: "table"; rows: string[][] };

export interface Slide {
  title: string;
  lines: { text: string; depth: number }[];
}

export interface Sheet {
  name: string;
  rows: string[][];
  /** True when reading stopped before the sheet's last row. */
  more: boolean;
  /** Set when columns past the shown ones were left out. */
  wide?: true;
  /** Set when the text of a cell was cut. */
  long?: true;
}

/** A document as far as a preview shows it; `more` when the rest was left out. */
export interface DocxDocument {
  blocks: DocBlock[];
  more: boolean;
}

/** The first slides of a deck; `total` is how many the deck has. */
export interface PptxDeck {
  slides: Slide[];
  total: number;
  /** True when slides, or lines of a slide, were left out. */
  more: boolean;
}

/** The first sheets of a workbook; `total` is how many the workbook has. */
export interface XlsxBook {
  sheets: Sheet[];
  total: number;
}

/**
 * What a preview builds from one file at most. The archive limits (zip.ts) cap the bytes a file
 * unpacks to; these cap what is made of them, so a small file that unpacks to a great many
 * elements still gives a preview of bounded size, with what was left out said.
 */
export const BUILD_LIMITS = {
  /** Characters of one part's XML handed to the XML parser. */
  parsedChars: 2_000_000,
  /** Blocks (paragraphs, headings, items, tables) of a document. */
  docBlocks: 2_000,
  /** Table cells of a document, all its tables together. */
  docCells: 10_000,
  /** Characters of one paragraph, heading, item or slide line. */
  textChars: 20_000,
  /** Characters of one table or sheet cell. */
  cellChars: 2_000,
  /** Slides of a deck. */
  slides: 200,
  /** Lines of all the slides of a deck together. */
  slideLines: 5_000,
  /** Characters of XML of all the slides of a deck together. */
  deckChars: 8_000_000,
  /** Sheets of a workbook. */
  sheets: 50,
  /** Cells of all the sheets of a workbook together. */
  bookCells: 400_000,
  /** Characters of XML scanned of one sheet part, and of the shared strings. */
  sheetChars: 4_000_000,
  stringsChars: 8_000_000,
};

/** A text cut to `max` characters, marked with an ellipsis when it was longer. */
export function capText(text: string, max: number): string {
  return text.length <= max ? text : `${text.slice(0, max)}…`;
}

/** Both tests see every slice; met when either is. */
function either(a: Enough, b: Enough): Enough {
  return (slice) => {
    const first = a(slice);
    const second = b(slice);
    return first || second;
  };
}

export const NOT_A_WORD_DOCUMENT_TEXT = "This isn't a Word document.";
export const NO_XML_PARSER_TEXT = "No XML parser was given.";

/** How long one stretch of walking the parsed parts may run before the page gets its turn. */
const SLICE_MS = 20;

// ---- XML helpers ---------------------------------------------------------------------------

const utf8 = new TextDecoder();

function parserOrFail(parser: XmlParser | undefined): XmlParser {
  if (!parser) throw new Error(NO_XML_PARSER_TEXT);
  return parser;
}

/** A part that is present but does not parse is an error: reading it as empty would hide data. */
function parsePart(parser: XmlParser, parts: Map<string, Uint8Array>, name: string): Document | null {
  const bytes = parts.get(name);
  return bytes ? parseText(parser, utf8.decode(bytes), name) : null;
}

/**
 * Parses a part's text, refusing one that declares a document type or entities before the
 * parser sees it, and cut to the parser's budget (so only its start is read when it is longer).
 */
function parseText(parser: XmlParser, raw: string, name: string): Document {
  return parseCut(parser, raw, name).doc;
}

function parseCut(parser: XmlParser, raw: string, name: string, start?: RegExp, maxCount?: number, truncated = false): { doc: Document; cut: boolean } {
  refuseDeclarations(raw);
  const { text, cut } = cutXml(raw, BUILD_LIMITS.parsedChars, start, maxCount, truncated);
  return { doc: parseChecked(parser, text, name), cut };
}

function parseChecked(parser: XmlParser, text: string, name: string): Document {
  const doc = parser.parseFromString(text, "application/xml");
  if (doc.getElementsByTagNameNS("*", "parsererror").length > 0 || !doc.documentElement) {
    throw new Error(`This file is damaged: its part ${name} is not valid XML.`);
  }
  return doc;
}

function all(root: Document | Element, localName: string): Element[] {
  return Array.from(root.getElementsByTagNameNS("*", localName));
}

function first(root: Document | Element, localName: string): Element | null {
  return root.getElementsByTagNameNS("*", localName)[0] ?? null;
}

function children(el: Element, localName: string): Element[] {
  return Array.from(el.children).filter((child) => child.localName === localName);
}

function child(el: Element, localName: string): Element | null {
  for (const c of Array.from(el.children)) if (c.localName === localName) return c;
  return null;
}

/** An attribute by its prefixed name (w:val) or its plain name (val). */
function attr(el: Element | null, prefixed: string): string | null {
  if (!el) return null;
  const plain = prefixed.slice(prefixed.indexOf(":") + 1);
  return el.getAttribute(prefixed) ?? el.getAttribute(plain);
}

function joinedTexts(el: Element): string {
  return all(el, "t")
    .map((t) => t.textContent ?? "")
    .join("");
}

function wholeNumber(text: string | null): number | null {
  if (text === null || !/^\s*\d+\s*$/.test(text)) return null;
  return Number(text);
}

// ---- word-processor documents ----------------------------------------------------------------

function orderedNumberings(numbering: Document | null): Set<string> {
  const ordered = new Set<string>();
  if (!numbering) return ordered;
  const orderedAbstract = new Set<string>();
  for (const abstract of all(numbering, "abstractNum")) {
    const level = first(abstract, "lvl");
    const format = level ? attr(child(level, "numFmt"), "w:val") : null;
    const id = attr(abstract, "w:abstractNumId");
    if (id !== null && format !== null && format !== "bullet") orderedAbstract.add(id);
  }
  for (const num of all(numbering, "num")) {
    const id = attr(num, "w:numId");
    const abstractId = attr(child(num, "abstractNumId"), "w:val");
    if (id !== null && abstractId !== null && orderedAbstract.has(abstractId)) ordered.add(id);
  }
  return ordered;
}

/** The paragraph's text in document order; properties (tab stops and the like) are not text. */
function paragraphText(p: Element): string {
  let text = "";
  const walk = (el: Element) => {
    for (const c of Array.from(el.children)) {
      switch (c.localName) {
        case "pPr":
        case "rPr":
          break;
        case "t":
          text += c.textContent ?? "";
          break;
        case "tab":
          text += "\t";
          break;
        case "br":
        case "cr":
          text += "\n";
          break;
        default:
          walk(c);
      }
    }
  };
  walk(p);
  return text.trim();
}

function paragraphBlock(p: Element, ordered: Set<string>): DocBlock | null {
  const text = capText(paragraphText(p), BUILD_LIMITS.textChars);
  if (text === "") return null;
  const props = child(p, "pPr");
  const style = ((props && attr(child(props, "pStyle"), "w:val")) ?? "").toLowerCase();
  const numPr = props ? child(props, "numPr") : null;
  const heading = /^(heading|title)(\d)?$/.exec(style.replace(/\s+/g, ""));
  if (heading) {
    const digit = heading[2];
    const level = heading[1] === "title" || digit === undefined ? 1 : Math.max(1, Math.min(4, Number(digit)));
    return { type: "heading", level, text };
  }
  if (numPr || style.startsWith("list")) {
    const numId = numPr ? attr(child(numPr, "numId"), "w:val") : null;
    const depth = numPr ? (wholeNumber(attr(child(numPr, "ilvl"), "w:val")) ?? 0) : 0;
    return { type: "item", ordered: (numId !== null && ordered.has(numId)) || style.includes("number"), depth, text };
  }
  return { type: "paragraph", text };
}

/** A table's rows with at most `cells` cells in all; `cut` when cells were left out. */
function tableBlock(tbl: Element, cells: number): { block: DocBlock | null; used: number; cut: boolean } {
  const rows: string[][] = [];
  let used = 0;
  let cut = false;
  for (const tr of all(tbl, "tr")) {
    const row: string[] = [];
    for (const tc of children(tr, "tc")) {
      if (used >= cells) {
        cut = true;
        break;
      }
      used++;
      row.push(capText(all(tc, "p").map(paragraphText).join("\n").trim(), BUILD_LIMITS.cellChars));
    }
    if (cut && row.length === 0) break;
    rows.push(row);
    if (cut) break;
  }
  return { block: rows.length > 0 ? { type: "table", rows } : null, used, cut };
}

/** The start of a paragraph element (p, w:p), not pPr and the like. */
const P_START = /<(?:[A-Za-z_][\w.-]*:)?p(?=[\s>/])/g;

export async function readDocx(bytes: Uint8Array, parser?: XmlParser): Promise<DocBlock[]> {
  return (await readDocxDocument(bytes, parser)).blocks;
}

/**
 * The document's blocks as far as a preview shows them: its first paragraphs, at most
 * `docBlocks` blocks and `docCells` table cells.
 */
export async function readDocxDocument(bytes: Uint8Array, parser?: XmlParser): Promise<DocxDocument> {
  const xml = parserOrFail(parser);
  const limits = BUILD_LIMITS;
  // Only as much of the document part is unpacked as its first paragraphs need.
  const parts = await readZipParts(
    bytes,
    (name) => name === "word/document.xml" || name === "word/numbering.xml",
    {},
    (name) => (name === "word/document.xml" ? either(elementsSeen(P_START, limits.docBlocks + 1), bytesSeen(limits.parsedChars + 1)) : undefined),
  );
  const packed = parts.get("word/document.xml");
  if (!packed) throw new Error(NOT_A_WORD_DOCUMENT_TEXT);
  const { doc, cut } = parseCut(xml, utf8.decode(packed), "word/document.xml", P_START, limits.docBlocks, isPartial(packed));
  const ordered = orderedNumberings(parsePart(xml, parts, "word/numbering.xml"));
  const body = first(doc, "body");
  const blocks: DocBlock[] = [];
  if (!body) return { blocks, more: cut };
  const clock = new Clock(SLICE_MS);
  let cells = limits.docCells;
  let more = cut;
  for (const el of Array.from(body.children)) {
    await clock.maybeYield();
    if (blocks.length >= limits.docBlocks || cells <= 0) {
      more ||= el.localName === "p" || el.localName === "tbl";
      if (more) break;
      continue;
    }
    if (el.localName === "p") {
      const block = paragraphBlock(el, ordered);
      if (block) blocks.push(block);
    } else if (el.localName === "tbl") {
      const table = tableBlock(el, cells);
      cells -= table.used;
      if (table.block) blocks.push(table.block);
      if (table.cut) {
        more = true;
        break;
      }
    }
  }
  return { blocks, more };
}

// ---- slide decks ------------------------------------------------------------------------------

const SLIDE_PART = /^ppt\/slides\/slide(\d+)\.xml$/;

/** Relationship id -> target part, with the target resolved against the folder of `base`. */
function relationships(rels: Document | null, baseFolder: string): Map<string, string> {
  const targets = new Map<string, string>();
  if (!rels) return targets;
  for (const rel of all(rels, "Relationship")) {
    const id = rel.getAttribute("Id");
    const target = rel.getAttribute("Target");
    if (id === null || target === null) continue;
    targets.set(id, target.startsWith("/") ? target.slice(1) : resolvePath(baseFolder, target));
  }
  return targets;
}

function resolvePath(folder: string, relative: string): string {
  const segments = folder.split("/").filter(Boolean);
  for (const segment of relative.split("/")) {
    if (segment === "..") segments.pop();
    else if (segment !== "." && segment !== "") segments.push(segment);
  }
  return segments.join("/");
}

/**
 * Slide parts in the order the presentation lists them; when the list is missing or names none of
 * the parts, in the order of the numbers in their names (slide2 before slide10).
 */
function slideOrder(xml: XmlParser, names: ReadonlySet<string>, parts: Map<string, Uint8Array>): string[] {
  const byNumber = [...names]
    .filter((name) => SLIDE_PART.test(name))
    .sort((a, b) => Number(SLIDE_PART.exec(a)![1]) - Number(SLIDE_PART.exec(b)![1]));
  const presentation = parsePart(xml, parts, "ppt/presentation.xml");
  if (!presentation) return byNumber;
  const targets = relationships(parsePart(xml, parts, "ppt/_rels/presentation.xml.rels"), "ppt");
  const listed = all(presentation, "sldId")
    .map((id) => targets.get(attr(id, "r:id") ?? ""))
    .filter((name): name is string => name !== undefined && names.has(name));
  return listed.length > 0 ? [...new Set(listed)] : byNumber;
}

/** A slide with at most `maxLines` lines (its title aside); `cut` when lines were left out. */
function readSlide(doc: Document, maxLines: number): { slide: Slide; cut: boolean } {
  let title: string | null = null;
  const lines: Slide["lines"] = [];
  let cut = false;
  for (const shape of all(doc, "sp")) {
    const placeholder = attr(first(shape, "ph"), "type") ?? "";
    const paragraphs = all(shape, "p")
      .map((p) => ({ text: capText(joinedTexts(p).trim(), BUILD_LIMITS.textChars), depth: wholeNumber(attr(child(p, "pPr"), "lvl")) ?? 0 }))
      .filter((line) => line.text !== "");
    if (paragraphs.length === 0) continue;
    if (title === null && (placeholder === "title" || placeholder === "ctrTitle")) {
      title = capText(paragraphs.map((line) => line.text).join(" "), BUILD_LIMITS.textChars);
    } else {
      // One line more than allowed may become the title below.
      const room = maxLines + (title === null ? 1 : 0) - lines.length;
      if (paragraphs.length > room) cut = true;
      lines.push(...paragraphs.slice(0, Math.max(0, room)));
      if (cut) break;
    }
  }
  if (title === null && lines.length > 0) title = lines.shift()!.text;
  if (lines.length > maxLines) {
    lines.length = maxLines;
    cut = true;
  }
  return { slide: { title: title ?? "", lines }, cut };
}

export async function readPptx(bytes: Uint8Array, parser?: XmlParser): Promise<Slide[]> {
  return (await readPptxDeck(bytes, parser)).slides;
}

/**
 * The deck's first slides as far as a preview shows them: at most `slides` slides and
 * `slideLines` lines in all, each slide part unpacked and parsed one at a time and only as far
 * as the deck's budget of XML reaches.
 */
export async function readPptxDeck(bytes: Uint8Array, parser?: XmlParser): Promise<PptxDeck> {
  const xml = parserOrFail(parser);
  const limits = BUILD_LIMITS;
  const entries = listZip(bytes);
  const names = new Set(entries.map((entry) => entry.name));
  const index = await readZipParts(bytes, (name) => name === "ppt/presentation.xml" || name === "ppt/_rels/presentation.xml.rels");
  const order = slideOrder(xml, names, index);
  checkDeclaredSizes(entries, new Set([...index.keys(), ...order.slice(0, limits.slides)]));
  const clock = new Clock(SLICE_MS);
  const slides: Slide[] = [];
  let chars = limits.deckChars;
  let lines = limits.slideLines;
  let more = false;
  for (const name of order.slice(0, limits.slides)) {
    await clock.maybeYield();
    if (chars <= 0 || lines <= 0) {
      more = true;
      break;
    }
    const budget = Math.min(chars, limits.parsedChars);
    const parts = await readZipParts(bytes, (part) => part === name, {}, () => bytesSeen(budget + 1));
    const packed = parts.get(name)!;
    const raw = utf8.decode(packed);
    refuseDeclarations(raw);
    const { text, cut } = cutXml(raw, budget, undefined, undefined, isPartial(packed));
    chars -= text.length;
    const read = readSlide(parseChecked(xml, text, name), lines);
    lines -= read.slide.lines.length;
    slides.push(read.slide);
    // A slide that was cut is shown as far as it was read, and is the last one.
    if (cut || read.cut) {
      more = true;
      break;
    }
  }
  more ||= slides.length < order.length;
  return { slides, total: Math.max(order.length, slides.length), more };
}

// ---- workbooks --------------------------------------------------------------------------------

const DAY_MS = 86_400_000;
/** Days from the spreadsheet epoch (serial 0) to 1970-01-01. */
const EPOCH_1900 = 25_569;
/** The 1904 date system counts from 1904-01-01, 1,462 days later than the 1900 system. */
const SYSTEM_1904_OFFSET = 1_462;

/**
 * A date serial as YYYY-MM-DD (whole serial) or YYYY-MM-DD HH:MM (fractional, seconds cut off),
 * read as UTC; null when the value is not a serial that names a date.
 */
export function excelSerialToText(serial: number | string, date1904 = false): string | null {
  const value = typeof serial === "number" ? serial : serial.trim() === "" ? Number.NaN : Number(serial);
  if (!Number.isFinite(value)) return null;
  const ms = Math.round((value + (date1904 ? SYSTEM_1904_OFFSET : 0) - EPOCH_1900) * DAY_MS);
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return null;
  const iso = date.toISOString();
  const day = iso.slice(0, iso.indexOf("T"));
  return Number.isInteger(value) ? day : `${day} ${iso.slice(iso.indexOf("T") + 1, iso.indexOf("T") + 6)}`;
}

const BUILT_IN_DATE_FORMATS = new Set([14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47]);

function isDateFormatCode(code: string): boolean {
  const bare = code.replace(/"[^"]*"/g, "").replace(/\[[^\]]*\]/g, "");
  return /[dmy]/i.test(bare) && !/^[#0.,%\s]*$/.test(bare);
}

/** For each cell style (xf of cellXfs, from 0): whether it shows a date. */
function dateStyles(styles: Document | null): boolean[] {
  if (!styles) return [];
  const codes = new Map<number, string>();
  for (const format of all(styles, "numFmt")) {
    const id = wholeNumber(attr(format, "numFmtId"));
    if (id !== null) codes.set(id, format.getAttribute("formatCode") ?? "");
  }
  const cellXfs = first(styles, "cellXfs");
  if (!cellXfs) return [];
  return children(cellXfs, "xf").map((xf) => {
    const id = wholeNumber(attr(xf, "numFmtId")) ?? 0;
    if (BUILT_IN_DATE_FORMATS.has(id)) return true;
    const code = codes.get(id);
    return code !== undefined && isDateFormatCode(code);
  });
}

interface Workbook {
  strings: string[];
  /** Indexes of shared strings that were cut. */
  longStrings: Set<number>;
  dates: boolean[];
  date1904: boolean;
}

function cellText(c: SheetCell, book: Workbook): string {
  const v = c.value ?? "";
  if (c.type === "s") {
    // A shared-string cell without an index (no v, or an empty one) is empty, not string 0.
    const index = wholeNumber(v);
    return index === null ? "" : (book.strings[index] ?? "");
  }
  if (c.type === "inlineStr") return c.inline ?? "";
  if (c.type === "b") return v === "1" ? "TRUE" : "FALSE";
  if (v !== "" && c.type !== "str" && c.type !== "e") {
    const style = wholeNumber(c.style);
    // A date-styled cell that holds no convertible serial shows its value as written.
    if (style !== null && book.dates[style]) return excelSerialToText(v, book.date1904) ?? v;
  }
  return v;
}

/** A sheet's rows, with at most `maxCells` cells in all (the workbook's budget still left). */
async function readSheet(sheetRows: readonly SheetRow[], book: Workbook, maxRows: number, maxCols: number, maxCells: number, clock: Clock) {
  const rows: string[][] = [];
  let more = false;
  let wide = false;
  let long = false;
  let used = 0;
  for (let i = 0; i < sheetRows.length; i++) {
    if (i % 256 === 0) await clock.maybeYield();
    const row = sheetRows[i]!;
    const r = row.ref;
    const index = r === null ? rows.length : /^\s*\d+\s*$/.test(r) ? Number(r) - 1 : Number.NaN;
    // Stopping for any reason leaves rows unread, which the preview must say.
    if (i >= maxRows || !Number.isInteger(index) || index < 0 || index >= maxRows || used >= maxCells) {
      more = true;
      break;
    }
    if (row.wide) wide = true;
    const cells: string[] = [];
    for (const c of row.cells) {
      const column = c.ref === null ? cells.length : columnIndex(c.ref);
      if (column < 0) continue;
      if (column >= maxCols) {
        wide = true;
        continue;
      }
      while (cells.length < column) cells.push("");
      const text = cellText(c, book);
      if (c.long || (c.type === "s" && book.longStrings.has(wholeNumber(c.value) ?? -1))) long = true;
      cells[column] = c.long ? `${text}…` : text;
    }
    used += Math.max(1, cells.length);
    while (rows.length < index) rows.push([]);
    rows[index] = cells;
  }
  while (rows.length > 0 && rows[rows.length - 1]!.every((cell) => cell === "")) rows.pop();
  return { rows, more, wide, long, used };
}

/** The start of a row element, in any namespace (row, x:row), not rowBreaks and the like. */
const ROW_START = /<(?:[A-Za-z_][\w.-]*:)?row(?=[\s>/])/g;

/** The start of a shared string element (si, x:si). */
const SI_START = /<(?:[A-Za-z_][\w.-]*:)?si(?=[\s>/])/g;

/**
 * A test that is met once a part has shown `count` elements that begin as `start` matches:
 * what follows is never unpacked. Tags cut between two slices are still seen.
 */
function elementsSeen(start: RegExp, count: number): (slice: Uint8Array) => boolean {
  const decoder = new TextDecoder();
  let carry = "";
  let seen = 0;
  return (slice) => {
    const text = carry + decoder.decode(slice, { stream: true });
    for (const match of text.matchAll(start)) if (match.index + match[0].length > carry.length) seen++;
    carry = text.slice(-64);
    return seen >= count;
  };
}

/** A test that is met once a sheet part has shown `count` row elements. */
export const rowsSeen = (count: number) => elementsSeen(ROW_START, count);

/**
 * An XML part with every element that begins as `start` matches, from the (max + 1)-th on, left
 * out and its open elements closed, so only what is shown is parsed; null when there are no more.
 */
function firstElementsOf(xml: string, start: RegExp, max: number): string | null {
  let index = 0;
  let firstOne = -1;
  for (const match of xml.matchAll(start)) {
    if (firstOne < 0) firstOne = match.index;
    if (index++ === max) {
      const closers = openElements(xml.slice(0, firstOne)).reverse().map((name) => `</${name}>`);
      return xml.slice(0, match.index) + closers.join("");
    }
  }
  return null;
}

/** A sheet's XML with its first maxRows rows only; null when the sheet has no more rows. */
export const firstRowsOf = (xml: string, maxRows: number) => firstElementsOf(xml, ROW_START, maxRows);

/** The highest shared-string index a cell of these sheets uses; -1 for none. */
function lastSharedString(sheets: readonly (readonly SheetRow[])[]): number {
  let last = -1;
  for (const rows of sheets) {
    for (const row of rows) {
      for (const c of row.cells) {
        if (c.type !== "s") continue;
        const index = wholeNumber(c.value);
        if (index !== null && index > last) last = index;
      }
    }
  }
  return last;
}

/** A sheet part's rows, or the sentence for a part that is not well-formed XML. */
async function sheetRowsOf(text: string, name: string, maxCols: number, clock: Clock, partial: boolean): Promise<SheetRow[]> {
  try {
    return await scanSheet(text, { maxCols, maxChars: BUILD_LIMITS.cellChars, partial }, clock);
  } catch (error) {
    if (error instanceof SheetXmlError) throw new Error(`This file is damaged: its part ${name} is not valid XML.`);
    throw error;
  }
}

export async function readXlsx(bytes: Uint8Array, parser?: XmlParser, maxRows = 2000, maxCols = 100): Promise<Sheet[]> {
  return (await readXlsxBook(bytes, parser, maxRows, maxCols)).sheets;
}

/**
 * The workbook's sheets as far as a preview shows them: at most `sheets` sheets, each of at most
 * maxRows rows and maxCols columns, `bookCells` cells in all; each sheet part is unpacked and
 * scanned one at a time, only as far as its shown rows and the budget of XML reach.
 */
export async function readXlsxBook(bytes: Uint8Array, parser?: XmlParser, maxRows = 2000, maxCols = 100): Promise<XlsxBook> {
  const xml = parserOrFail(parser);
  const limits = BUILD_LIMITS;
  const index = await readZipParts(bytes, (name) => name === "xl/workbook.xml" || name === "xl/_rels/workbook.xml.rels");
  const workbook = parsePart(xml, index, "xl/workbook.xml");
  if (!workbook) return { sheets: [], total: 0 };
  const targets = new Map<string, string>();
  const rels = parsePart(xml, index, "xl/_rels/workbook.xml.rels");
  for (const rel of rels ? all(rels, "Relationship") : []) {
    const id = rel.getAttribute("Id");
    const target = rel.getAttribute("Target");
    if (id !== null && target !== null) targets.set(id, `xl/${target.replace(/^(\/xl\/|xl\/|\/)/, "")}`);
  }
  const listed = all(workbook, "sheet");
  const sheets = listed.slice(0, limits.sheets).map((sheet, i) => ({
    name: capText(sheet.getAttribute("name") ?? `Sheet ${i + 1}`, 200),
    part: targets.get(attr(sheet, "r:id") ?? "") ?? `xl/worksheets/sheet${i + 1}.xml`,
  }));
  checkDeclaredSizes(listZip(bytes), new Set([...index.keys(), "xl/styles.xml", ...sheets.map((sheet) => sheet.part)]));
  const clock = new Clock(SLICE_MS);
  // A sheet part is unpacked only as far as its first maxRows + 1 rows, and no further than
  // the budget of XML: that is all a preview shows. One part at a time, so only one is held.
  const shown: Array<{ rows: SheetRow[]; cut: boolean }> = [];
  for (const sheet of sheets) {
    await clock.maybeYield();
    const parts = await readZipParts(bytes, (name) => name === sheet.part, {}, () => either(rowsSeen(maxRows + 1), bytesSeen(limits.sheetChars + 1)));
    const packed = parts.get(sheet.part);
    if (!packed) {
      shown.push({ rows: [], cut: false });
      continue;
    }
    const text = utf8.decode(packed);
    refuseDeclarations(text);
    const byRows = firstRowsOf(text, maxRows);
    if (byRows !== null && byRows.length <= limits.sheetChars) {
      shown.push({ rows: await sheetRowsOf(byRows, sheet.part, maxCols, clock, false), cut: true });
    } else {
      // Cut between two tags; the scan closes what is open there.
      const end = scanEnd(text, limits.sheetChars, isPartial(packed));
      shown.push({ rows: await sheetRowsOf(text.slice(0, end), sheet.part, maxCols, clock, end < text.length), cut: end < text.length });
    }
  }
  // Of the shared strings, only as many as the shown cells reach are unpacked and scanned.
  const lastString = lastSharedString(shown.map((sheet) => sheet.rows));
  let strings: string[] = [];
  let longStrings = new Set<number>();
  if (lastString >= 0) {
    const name = "xl/sharedStrings.xml";
    const stringPart = await readZipParts(bytes, (part) => part === name, {}, () => either(elementsSeen(SI_START, lastString + 2), bytesSeen(limits.stringsChars + 1)));
    const packed = stringPart.get(name);
    if (packed) {
      const text = utf8.decode(packed);
      refuseDeclarations(text);
      const byCount = firstElementsOf(text, SI_START, lastString + 1);
      const end = byCount !== null && byCount.length <= limits.stringsChars ? -1 : scanEnd(text, limits.stringsChars, isPartial(packed));
      const scanned = end < 0 ? byCount! : text.slice(0, end);
      try {
        ({ strings, long: longStrings } = await scanSharedStrings(scanned, lastString + 1, limits.cellChars, clock, end >= 0 && end < text.length));
      } catch (error) {
        if (error instanceof SheetXmlError) throw new Error(`This file is damaged: its part ${name} is not valid XML.`);
        throw error;
      }
    }
  }
  const flag = attr(first(workbook, "workbookPr"), "date1904");
  const book: Workbook = {
    strings,
    longStrings,
    dates: dateStyles(parsePart(xml, await readZipParts(bytes, (name) => name === "xl/styles.xml"), "xl/styles.xml")),
    date1904: flag === "1" || flag === "true",
  };
  const result: Sheet[] = [];
  let cells = limits.bookCells;
  for (const [i, sheet] of sheets.entries()) {
    await clock.maybeYield();
    const { rows: sheetRows, cut } = shown[i]!;
    const read = await readSheet(sheetRows, book, maxRows, maxCols, cells, clock);
    cells -= read.used;
    const entry: Sheet = { name: sheet.name, rows: read.rows, more: read.more || cut };
    if (read.wide) entry.wide = true;
    if (read.long) entry.long = true;
    result.push(entry);
  }
  return { sheets: result, total: listed.length };
}
