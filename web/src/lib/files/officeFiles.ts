// Readers of word-processor documents, slide decks and workbooks (ZIP archives of XML parts)
// into small models that the previews draw as plain text and tables. Only the parts named in
// each reader are unpacked. Elements are matched by local name in any namespace, so w:p, a:p
// and p are all "p". The XML parser is handed in so the readers run wherever one exists; a
// workbook's sheets are the exception, scanned from their text (sheetXml.ts) for speed.

import { scanSheet, SheetXmlError, type SheetCell, type SheetRow } from "./sheetXml.js";
import { Clock, readZipParts } from "./zip.js";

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

function parseText(parser: XmlParser, text: string, name: string): Document {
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
  const text = paragraphText(p);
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

function tableBlock(tbl: Element): DocBlock | null {
  const rows = all(tbl, "tr").map((tr) =>
    children(tr, "tc").map((tc) =>
      all(tc, "p")
        .map(paragraphText)
        .join("\n")
        .trim(),
    ),
  );
  return rows.length > 0 ? { type: "table", rows } : null;
}

export async function readDocx(bytes: Uint8Array, parser?: XmlParser): Promise<DocBlock[]> {
  const xml = parserOrFail(parser);
  const parts = await readZipParts(bytes, (name) => name === "word/document.xml" || name === "word/numbering.xml");
  const doc = parsePart(xml, parts, "word/document.xml");
  if (!doc) throw new Error(NOT_A_WORD_DOCUMENT_TEXT);
  const ordered = orderedNumberings(parsePart(xml, parts, "word/numbering.xml"));
  const body = first(doc, "body");
  const blocks: DocBlock[] = [];
  if (!body) return blocks;
  const clock = new Clock(SLICE_MS);
  for (const el of Array.from(body.children)) {
    await clock.maybeYield();
    const block = el.localName === "p" ? paragraphBlock(el, ordered) : el.localName === "tbl" ? tableBlock(el) : null;
    if (block) blocks.push(block);
  }
  return blocks;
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
function slideOrder(xml: XmlParser, parts: Map<string, Uint8Array>): string[] {
  const byNumber = [...parts.keys()]
    .filter((name) => SLIDE_PART.test(name))
    .sort((a, b) => Number(SLIDE_PART.exec(a)![1]) - Number(SLIDE_PART.exec(b)![1]));
  const presentation = parsePart(xml, parts, "ppt/presentation.xml");
  if (!presentation) return byNumber;
  const targets = relationships(parsePart(xml, parts, "ppt/_rels/presentation.xml.rels"), "ppt");
  const listed = all(presentation, "sldId")
    .map((id) => targets.get(attr(id, "r:id") ?? ""))
    .filter((name): name is string => name !== undefined && parts.has(name));
  return listed.length > 0 ? [...new Set(listed)] : byNumber;
}

function readSlide(doc: Document): Slide {
  let title: string | null = null;
  const lines: Slide["lines"] = [];
  for (const shape of all(doc, "sp")) {
    const placeholder = attr(first(shape, "ph"), "type") ?? "";
    const paragraphs = all(shape, "p")
      .map((p) => ({ text: joinedTexts(p).trim(), depth: wholeNumber(attr(child(p, "pPr"), "lvl")) ?? 0 }))
      .filter((line) => line.text !== "");
    if (paragraphs.length === 0) continue;
    if (title === null && (placeholder === "title" || placeholder === "ctrTitle")) {
      title = paragraphs.map((line) => line.text).join(" ");
    } else {
      lines.push(...paragraphs);
    }
  }
  if (title === null && lines.length > 0) title = lines.shift()!.text;
  return { title: title ?? "", lines };
}

export async function readPptx(bytes: Uint8Array, parser?: XmlParser): Promise<Slide[]> {
  const xml = parserOrFail(parser);
  const parts = await readZipParts(
    bytes,
    (name) => SLIDE_PART.test(name) || name === "ppt/presentation.xml" || name === "ppt/_rels/presentation.xml.rels",
  );
  const clock = new Clock(SLICE_MS);
  const slides: Slide[] = [];
  for (const name of slideOrder(xml, parts)) {
    await clock.maybeYield();
    slides.push(readSlide(parsePart(xml, parts, name)!));
  }
  return slides;
}

// ---- workbooks --------------------------------------------------------------------------------

/** A1 -> 0, Z9 -> 25, AA7 -> 26; -1 without a leading capital letter. */
export function columnIndex(reference: string): number {
  let value = 0;
  let i = 0;
  for (; i < reference.length; i++) {
    const code = reference.charCodeAt(i);
    if (code < 65 || code > 90) break;
    value = value * 26 + (code - 64);
  }
  return value - 1;
}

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
  dates: boolean[];
  date1904: boolean;
}

function cellText(c: SheetCell, book: Workbook): string {
  const v = c.value ?? "";
  if (c.type === "s") return book.strings[Number(v)] ?? "";
  if (c.type === "inlineStr") return c.inline ?? "";
  if (c.type === "b") return v === "1" ? "TRUE" : "FALSE";
  if (v !== "" && c.type !== "str" && c.type !== "e") {
    const style = wholeNumber(c.style);
    // A date-styled cell that holds no convertible serial shows its value as written.
    if (style !== null && book.dates[style]) return excelSerialToText(v, book.date1904) ?? v;
  }
  return v;
}

async function readSheet(sheetRows: readonly SheetRow[], book: Workbook, maxRows: number, maxCols: number, clock: Clock) {
  const rows: string[][] = [];
  let more = false;
  for (let i = 0; i < sheetRows.length; i++) {
    if (i % 256 === 0) await clock.maybeYield();
    const row = sheetRows[i]!;
    const r = row.ref;
    const index = r === null ? rows.length : /^\s*\d+\s*$/.test(r) ? Number(r) - 1 : Number.NaN;
    // Stopping for any reason leaves rows unread, which the preview must say.
    if (i >= maxRows || !Number.isInteger(index) || index < 0 || index >= maxRows) {
      more = true;
      break;
    }
    const cells: string[] = [];
    for (const c of row.cells) {
      const column = c.ref === null ? cells.length : columnIndex(c.ref);
      if (column < 0 || column >= maxCols) continue;
      while (cells.length < column) cells.push("");
      cells[column] = cellText(c, book);
    }
    while (rows.length < index) rows.push([]);
    rows[index] = cells;
  }
  while (rows.length > 0 && rows[rows.length - 1]!.every((cell) => cell === "")) rows.pop();
  return { rows, more };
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

/** Names of the elements still open at the end of `text` (a start of an XML document). */
function openElements(text: string): string[] {
  const open: string[] = [];
  for (const tag of text.matchAll(/<(\/?)([A-Za-z_][\w.:-]*)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g)) {
    if (tag[1]) open.pop();
    else if (!tag[3]) open.push(tag[2]!);
  }
  return open;
}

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
function sheetRowsOf(text: string, name: string): SheetRow[] {
  try {
    return scanSheet(text);
  } catch (error) {
    if (error instanceof SheetXmlError) throw new Error(`This file is damaged: its part ${name} is not valid XML.`);
    throw error;
  }
}

export async function readXlsx(bytes: Uint8Array, parser?: XmlParser, maxRows = 2000, maxCols = 100): Promise<Sheet[]> {
  const xml = parserOrFail(parser);
  const index = await readZipParts(bytes, (name) => name === "xl/workbook.xml" || name === "xl/_rels/workbook.xml.rels");
  const workbook = parsePart(xml, index, "xl/workbook.xml");
  if (!workbook) return [];
  const targets = new Map<string, string>();
  const rels = parsePart(xml, index, "xl/_rels/workbook.xml.rels");
  for (const rel of rels ? all(rels, "Relationship") : []) {
    const id = rel.getAttribute("Id");
    const target = rel.getAttribute("Target");
    if (id !== null && target !== null) targets.set(id, `xl/${target.replace(/^(\/xl\/|xl\/|\/)/, "")}`);
  }
  const sheets = all(workbook, "sheet").map((sheet, i) => ({
    name: sheet.getAttribute("name") ?? `Sheet ${i + 1}`,
    part: targets.get(attr(sheet, "r:id") ?? "") ?? `xl/worksheets/sheet${i + 1}.xml`,
  }));
  const wanted = new Set(["xl/styles.xml", ...sheets.map((sheet) => sheet.part)]);
  const sheetParts = new Set(sheets.map((sheet) => sheet.part));
  // A sheet part is unpacked only as far as its first maxRows + 1 rows: that is all a preview shows.
  const parts = await readZipParts(bytes, (name) => wanted.has(name), {}, (name) => (sheetParts.has(name) ? rowsSeen(maxRows + 1) : undefined));
  const clock = new Clock(SLICE_MS);
  const shown: Array<{ rows: SheetRow[]; cut: boolean }> = [];
  for (const sheet of sheets) {
    await clock.maybeYield();
    const packed = parts.get(sheet.part);
    const text = packed ? utf8.decode(packed) : null;
    const cut = text === null ? null : firstRowsOf(text, maxRows);
    shown.push({ rows: text === null ? [] : sheetRowsOf(cut ?? text, sheet.part), cut: cut !== null });
  }
  // Of the shared strings, only as many as the shown cells reach are unpacked and parsed.
  const lastString = lastSharedString(shown.map((sheet) => sheet.rows));
  let strings: string[] = [];
  if (lastString >= 0) {
    const stringPart = await readZipParts(bytes, (name) => name === "xl/sharedStrings.xml", {}, () => elementsSeen(SI_START, lastString + 2));
    const packed = stringPart.get("xl/sharedStrings.xml");
    if (packed) {
      const text = utf8.decode(packed);
      const doc = parseText(xml, firstElementsOf(text, SI_START, lastString + 1) ?? text, "xl/sharedStrings.xml");
      strings = all(doc, "si").map(joinedTexts);
    }
  }
  const flag = attr(first(workbook, "workbookPr"), "date1904");
  const book: Workbook = {
    strings,
    dates: dateStyles(parsePart(xml, parts, "xl/styles.xml")),
    date1904: flag === "1" || flag === "true",
  };
  const result: Sheet[] = [];
  for (const [i, sheet] of sheets.entries()) {
    await clock.maybeYield();
    const { rows: sheetRows, cut } = shown[i]!;
    const { rows, more } = await readSheet(sheetRows, book, maxRows, maxCols, clock);
    result.push({ name: sheet.name, rows, more: more || cut });
  }
  return result;
}
