// A worksheet's rows read straight from its XML text. A preview needs only the rows, their cells
// and each cell's value; building a whole DOM of the sheet first costs most of the reading time,
// so the text is scanned once instead. The scan still insists on well-formed XML (every tag
// closed in order, one root, known entities, nothing but markup outside the root), so a damaged
// part is refused as the parser would refuse it rather than shown partly.

/** One cell as written: its attributes and its value, or its inline string's text. */
export interface SheetCell {
  ref: string | null;
  type: string | null;
  style: string | null;
  /** The text of its `v` element, or null without one. */
  value: string | null;
  /** The text of every `t` inside its `is` element, or null without one. */
  inline: string | null;
}

export interface SheetRow {
  ref: string | null;
  cells: SheetCell[];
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
// the declaration, a document type.
const MARKUP = /<(?:(\/?)([A-Za-z_][\w.:-]*)((?:[^>"'<]|"[^"<]*"|'[^'<]*')*?)(\/?)>|!--([\s\S]*?)-->|!\[CDATA\[([\s\S]*?)\]\]>|\?[\s\S]*?\?>|!DOCTYPE[^>[]*(?:\[[^\]]*\])?\s*>)/y;

/**
 * The rows of a worksheet part, in document order, each with its cells. Raises SheetXmlError for
 * text that is not well-formed XML.
 */
export function scanSheet(xml: string): SheetRow[] {
  const rows: SheetRow[] = [];
  // The qualified names of the elements open now; an element's depth is its index here.
  const open: string[] = [];
  let rootSeen = false;
  // Where the scan is: the row and the cell it is in (with their depths), and whether text now
  // belongs to the cell's value (inside its v) or to its inline string (inside a t of its is).
  let row: SheetRow | null = null;
  let rowDepth = -1;
  let cell: SheetCell | null = null;
  let cellDepth = -1;
  let inlineDepth = -1;
  let into: { to: "value" | "inline"; depth: number } | null = null;

  const addText = (text: string) => {
    if (open.length === 0) {
      if (text.trim() !== "") throw new SheetXmlError("text outside the root element");
      return;
    }
    if (!cell || !into) return;
    if (into.to === "value") cell.value = (cell.value ?? "") + text;
    else cell.inline = (cell.inline ?? "") + text;
  };

  const start = (local: string, attributes: Map<string, string>, depth: number) => {
    if (local === "row" && !row) {
      row = { ref: attributes.get("r") ?? null, cells: [] };
      rowDepth = depth;
    } else if (local === "c" && row && !cell && depth === rowDepth + 1) {
      cell = { ref: attributes.get("r") ?? null, type: attributes.get("t") ?? null, style: attributes.get("s") ?? null, value: null, inline: null };
      cellDepth = depth;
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
  };

  const finish = (local: string, depth: number) => {
    if (into && depth === into.depth) into = null;
    else if (local === "is" && depth === inlineDepth) inlineDepth = -1;
    else if (cell && depth === cellDepth) cell = null;
    else if (row && depth === rowDepth) {
      rows.push(row);
      row = null;
    }
  };

  let at = 0;
  while (at < xml.length) {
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
      finish(localName(name), open.length);
      continue;
    }
    if (open.length === 0) {
      if (rootSeen) throw new SheetXmlError("a second root element");
      rootSeen = true;
    }
    const depth = open.length;
    start(localName(name), attributesOf(match[3]!), depth);
    if (match[4] === "/") finish(localName(name), depth);
    else open.push(name);
  }
  if (open.length > 0) throw new SheetXmlError(`<${open[open.length - 1]}> is never closed`);
  if (!rootSeen) throw new SheetXmlError("no root element");
  return rows;
}
