// Cuts a streaming reply into speakable pieces: whole sentences as soon as they end, and pieces
// of at most 600 characters from text that does not end. Speech markup tags are never split, and
// text inside sub, say-as, phoneme and w tags never ends a sentence.

import { atSpeechTagBoundary, speechTagEnd, stripSpeechMarkup } from "../chat/speech.js";

/** The longest piece sent for speech, in UTF-16 code units. */
export const MAX_PIECE = 600;
/** A cut after a clause mark that would leave less than this falls back to the last space. */
const MIN_CLAUSE_CUT = 300;
/**
 * How far text may run past a "<" with no ">", or past an opening sub/say-as/phoneme/w tag
 * without its closing tag, before it is spoken anyway: a stray "<" must not hold speech forever.
 */
export const TAG_WAIT = 200;

const OPENING_VOICE_TAG = /<voice\b[^>]*>/gi;
const REMOVED = /[*#`]/g;
const CONTENT_TAG = /^<(sub|say-as|phoneme|w)(?=[\s/>])[^>]*>$/i;
const CLOSING_TAG = /^<\/[a-z][^>]*>$/i;
const LIST_NUMBER = /^\d{1,3}$/;
const WHITESPACE = /\s/;
const NOTHING_TO_SAY = /^[\s.?!।,;:\-–—_()[\]"'…>|~]*$/;
const SETTLED = /[.?!](?:<\/[a-z][^>]*>)*["')\]]?\s*$/i;

/**
 * Where the tag that begins at `at` ends: the position after its ">", Infinity while it may
 * still be finished by more text, or -1 when it is no tag (a stray "<" long left open).
 */
function tagEnd(text: string, at: number): number {
  const end = speechTagEnd(text, at);
  if (end >= 0) return end;
  return text.length - at - 1 >= TAG_WAIT ? -1 : Infinity;
}

/** The tag a cut at `pos` would fall inside (finished or not), or null. */
function tagAround(text: string, pos: number): { start: number; end: number } | null {
  for (let k = pos - 1; k >= 0; k--) {
    const c = text[k];
    if (c === ">") return null;
    if (c === "<" && atSpeechTagBoundary(text, k)) {
      const end = tagEnd(text, k);
      return end > pos ? { start: k, end } : null;
    }
  }
  return null;
}

function insideTag(text: string, pos: number): boolean {
  return tagAround(text, pos) !== null;
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/**
 * The hard cut at 600 when no space allows a softer one: moved before a finished tag it would
 * split (or after it, when the tag opens the text), and never between the halves of a
 * surrogate pair.
 */
function hardCut(text: string): number {
  const tag = tagAround(text, MAX_PIECE);
  if (tag) return tag.start > 0 ? tag.start : Math.min(tag.end, text.length);
  return isHighSurrogate(text.charCodeAt(MAX_PIECE - 1)) ? MAX_PIECE - 1 : MAX_PIECE;
}

/** The last position below `limit` (and above 0) of a whitespace character outside any tag. */
function lastSpace(text: string, limit: number): number {
  for (let k = Math.min(limit, text.length) - 1; k > 0; k--) {
    if (WHITESPACE.test(text[k]!) && !insideTag(text, k)) return k;
  }
  return -1;
}

/** The cut for a piece longer than 600: after a clause mark, else at a space, else at 600. */
function pieceCut(text: string): number {
  let clause = -1;
  for (let k = MAX_PIECE - 2; k > 0; k--) {
    const c = text[k];
    if ((c === "," || c === ";" || c === ":") && text[k + 1] === " " && !insideTag(text, k)) {
      clause = k + 1;
      break;
    }
  }
  if (clause >= MIN_CLAUSE_CUT) return clause;
  const space = lastSpace(text, MAX_PIECE);
  if (space > 0) return space;
  if (clause > 0) return clause;
  return hardCut(text);
}

/** Folds and trims a part, or gives "" when nothing of it would be heard. */
function tidy(part: string): string {
  const text = part.replace(/\s+/g, " ").trim();
  return NOTHING_TO_SAY.test(stripSpeechMarkup(text)) ? "" : text;
}

/** Cuts one piece into parts of at most 600 characters and adds the sayable ones to `out`. */
function emit(piece: string, out: string[]): void {
  let rest = piece;
  while (rest.length > MAX_PIECE) {
    const cut = pieceCut(rest);
    const part = tidy(rest.slice(0, cut));
    if (part) out.push(part);
    rest = rest.slice(cut);
  }
  const part = tidy(rest);
  if (part) out.push(part);
}

export class SpeechChunker {
  private buffer = "";

  /** Adds reply text; gives the pieces that are ready to be spoken. */
  push(text: string): string[] {
    this.buffer += text.replace(REMOVED, "");
    return this.scan();
  }

  /** The reply is complete: everything left is spoken. */
  flush(): string[] {
    const out = this.scan();
    emit(this.buffer, out);
    this.buffer = "";
    return out;
  }

  /** The text stopped growing: speak what is left when it ends like a sentence. */
  settle(): string[] {
    if (!SETTLED.test(this.buffer)) return [];
    const out: string[] = [];
    emit(this.buffer, out);
    this.buffer = "";
    return out;
  }

  private scan(): string[] {
    const out: string[] = [];
    let text = this.buffer.replace(OPENING_VOICE_TAG, "");
    const spoken = walk(text, out);
    // White space between sentences is never spoken; dropping it keeps the 600-character cut
    // from landing at the very start.
    text = text.slice(spoken).replace(/^\s+/, "");

    // A long text that ends no sentence is spoken in pieces, unless its first 600 characters end
    // inside a tag that has not arrived whole yet.
    while (text.length > MAX_PIECE && tagAround(text, MAX_PIECE)?.end !== Infinity) {
      const space = lastSpace(text, MAX_PIECE);
      const cut = space > 0 ? space : hardCut(text);
      emit(text.slice(0, cut), out);
      text = text.slice(cut);
    }
    this.buffer = text;
    return out;
  }
}

/** Emits the finished sentences at the start of `text`; gives how much of it they took. */
function walk(text: string, out: string[]): number {
  let start = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === "<" && atSpeechTagBoundary(text, i)) {
      const end = tagEnd(text, i);
      if (end === Infinity) return start;
      if (end < 0) {
        i++;
        continue;
      }
      const tag = text.slice(i, end);
      const content = tag.endsWith("/>") ? null : CONTENT_TAG.exec(tag);
      i = end;
      if (content) {
        // Its content is read as one unit ("Dr." inside a sub tag ends no sentence).
        const closing = new RegExp(`</${content[1]}\\s*>`, "gi");
        closing.lastIndex = end;
        const found = closing.exec(text);
        if (found) i = found.index + found[0].length;
        else if (text.length - end < TAG_WAIT) return start;
      }
      continue;
    }
    if (c === "\n" || c === "\r" || c === "।") {
      emit(text.slice(start, i + 1), out);
      start = i = i + 1;
      continue;
    }
    if (c === "." || c === "?" || c === "!") {
      let j = i + 1;
      while (j < text.length && text[j] === "<" && (j + 1 === text.length || text[j + 1] === "/")) {
        const end = speechTagEnd(text, j);
        if (end < 0) return start;
        if (!CLOSING_TAG.test(text.slice(j, end))) break;
        j = end;
      }
      if (j >= text.length) return start;
      const listNumber = c === "." && LIST_NUMBER.test(stripSpeechMarkup(text.slice(start, i)).trim());
      if (WHITESPACE.test(text[j]!) && !listNumber) {
        emit(text.slice(start, j), out);
        start = i = j;
        continue;
      }
      i++;
      continue;
    }
    i++;
  }
  return start;
}
