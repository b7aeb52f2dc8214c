// Checks and cuts made on an XML part's raw text before any parser sees it. The engine's own
// XML parser expands internal entities (some engines without any limit), so a part that
// declares a document type or entities is refused here, from its text; and a part is cut to
// what a preview shows, so the parser never builds more than that.

import { DAMAGED_ARCHIVE_TEXT } from "./zip.js";

/** Office parts never declare a document type or entities; one that does is taken as hostile. */
const DECLARATION = /<!(?:DOCTYPE|ENTITY)/i;

/** Raises the damaged-file sentence for a part that declares a document type or entities. */
export function refuseDeclarations(text: string): void {
  if (DECLARATION.test(text)) throw new Error(DAMAGED_ARCHIVE_TEXT);
}

const TAG = /<(\/?)([A-Za-z_][\w.:-]*)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g;

/** Names of the elements still open at the end of `text` (a start of an XML document). */
export function openElements(text: string): string[] {
  const open: string[] = [];
  for (const tag of text.matchAll(TAG)) {
    if (tag[1]) open.pop();
    else if (!tag[3]) open.push(tag[2]!);
  }
  return open;
}

export interface XmlCut {
  text: string;
  /** True when something of the part was left out. */
  cut: boolean;
}

/**
 * The part's text with everything from the (maxCount + 1)-th element that begins as `start`
 * matches on, or from the last tag start at or before `maxChars`, left out, whichever comes
 * first, and the elements open at that point closed, so what remains is well-formed again.
 * A `truncated` text (only the start of its part) is cut at its last tag start at the latest.
 */
export function cutXml(xml: string, maxChars: number, start?: RegExp, maxCount = Number.POSITIVE_INFINITY, truncated = false): XmlCut {
  let at = xml.length;
  if (start && Number.isFinite(maxCount)) {
    let index = 0;
    const matcher = new RegExp(start.source, start.flags.includes("g") ? start.flags : `${start.flags}g`);
    for (let match = matcher.exec(xml); match; match = matcher.exec(xml)) {
      if (match.index >= maxChars) break;
      if (index++ === maxCount) {
        at = match.index;
        break;
      }
    }
  }
  if (at === xml.length && xml.length > maxChars) at = Math.max(0, xml.lastIndexOf("<", maxChars));
  else if (at === xml.length && truncated) at = Math.max(0, xml.lastIndexOf("<"));
  if (at >= xml.length) return { text: xml, cut: false };
  const head = xml.slice(0, at);
  const closers = openElements(head)
    .reverse()
    .map((name) => `</${name}>`)
    .join("");
  return { text: head + closers, cut: true };
}

/**
 * Where to cut a text for a scan that closes what is open at its end itself: the last tag start
 * at or before `maxChars`, or of a truncated text; its whole length when no cut is needed.
 */
export function scanEnd(xml: string, maxChars: number, truncated: boolean): number {
  if (xml.length > maxChars) return Math.max(0, xml.lastIndexOf("<", maxChars));
  return truncated ? Math.max(0, xml.lastIndexOf("<")) : xml.length;
}

/** A test for the unpacker that is met once a part has unpacked `count` bytes. */
export function bytesSeen(count: number): (slice: Uint8Array) => boolean {
  let seen = 0;
  return (slice) => (seen += slice.length) >= count;
}
