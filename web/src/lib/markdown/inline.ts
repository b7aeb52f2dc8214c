// Inline parsing: one line of text into text, code, math, bold, italic and link parts.
//
// The scanner walks the line once. Every "find the closer" question goes through a cached
// forward search, so a line full of unmatched openers (a hostile or merely broken reply) still
// costs linear time instead of rescanning the rest of the line at every opener.

import type { InlinePart, MathSegment } from "./types";

/** Bold and italic runs nest; past this depth their inside is kept as plain text. */
const MAX_DEPTH = 16;

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const WHITESPACE = /\s/;

function isSpace(ch: string | undefined): boolean {
  return ch !== undefined && WHITESPACE.test(ch);
}

function isLetterOrDigit(ch: string | undefined): boolean {
  return ch !== undefined && LETTER_OR_DIGIT.test(ch);
}

/**
 * A forward search whose last answer is reused: when the first match at or after `from` was
 * `at`, every later query between `from` and `at` has the same answer. Scans that fail once
 * are never repeated for later positions.
 */
function cachedSearch(search: (from: number) => number): (from: number) => number {
  let lastFrom = -1;
  let lastAt = -1;
  return (from) => {
    if (lastFrom >= 0 && from >= lastFrom && (lastAt === -1 || lastAt >= from)) return lastAt;
    lastFrom = from;
    lastAt = search(from);
    return lastAt;
  };
}

function indexSearch(s: string, needle: string): (from: number) => number {
  return cachedSearch((from) => s.indexOf(needle, from));
}

function scanSearch(s: string, test: (k: number) => boolean): (from: number) => number {
  return cachedSearch((from) => {
    for (let k = from; k < s.length; k++) if (test(k)) return k;
    return -1;
  });
}

const SAFE_URL = /^(?:https?:\/\/[^\s<>"]+|mailto:[^\s<>"]+)$/i;

/** Whether an address may become a link: http, https and mailto only. */
export function isSafeHref(href: string): boolean {
  return SAFE_URL.test(href);
}

const URL_STOP = /[\s<>"')\]]/;
const URL_TRAILING = /[.,;:!?]/;

/** The searches one scan of a line needs, made on first use. */
class Finders {
  private made = new Map<string, (from: number) => number>();
  constructor(private readonly s: string) {}

  get(key: string, make: () => (from: number) => number): (from: number) => number {
    let f = this.made.get(key);
    if (!f) {
      f = make();
      this.made.set(key, f);
    }
    return f;
  }

  index(needle: string): (from: number) => number {
    return this.get(`i:${needle}`, () => indexSearch(this.s, needle));
  }
}

class InlineScanner {
  private readonly parts: InlinePart[] = [];
  /** Text collected so far, not counting the plain run that starts at `runStart`. */
  private text = "";
  private runStart = 0;
  private pos = 0;
  private readonly find: Finders;

  constructor(
    private readonly s: string,
    private readonly depth: number,
  ) {
    this.find = new Finders(s);
  }

  /** Moves the pending plain run into `text`. */
  private settle(): void {
    if (this.pos > this.runStart) this.text += this.s.slice(this.runStart, this.pos);
    this.runStart = this.pos;
  }

  private addText(t: string): void {
    this.settle();
    this.text += t;
  }

  private lastTextChar(): string | undefined {
    return this.pos > this.runStart ? this.s[this.pos - 1] : this.text[this.text.length - 1];
  }

  private flush(): void {
    this.settle();
    if (this.text) {
      this.parts.push({ type: "text", text: this.text });
      this.text = "";
    }
  }

  private push(part: InlinePart): void {
    this.flush();
    this.parts.push(part);
  }

  private nested(inner: string): InlinePart[] {
    if (this.depth >= MAX_DEPTH) return inner ? [{ type: "text", text: inner }] : [];
    return new InlineScanner(inner, this.depth + 1).run();
  }

  run(): InlinePart[] {
    const s = this.s;
    while (this.pos < s.length) {
      const i = this.pos;
      const next = this.at(i);
      if (next > i) {
        this.pos = next;
        this.runStart = next;
      } else {
        this.pos = i + 1;
      }
    }
    this.flush();
    return this.parts;
  }

  /** Tries every rule at position i; returns the position after what it consumed, or i. */
  private at(i: number): number {
    const s = this.s;
    const ch = s[i];
    switch (ch) {
      case "`": {
        const close = this.find.index("`")(i + 1);
        if (close > i + 1) {
          this.push({ type: "code", text: s.slice(i + 1, close) });
          return close + 1;
        }
        return i;
      }
      case "\\": {
        if (s[i + 1] === "$") {
          this.addText("$");
          return i + 2;
        }
        if (s[i + 1] === "(") {
          const close = this.find.index("\\)")(i + 2);
          if (close !== -1) {
            const tex = s.slice(i + 2, close).trim();
            if (tex) {
              this.push({ type: "math", tex });
              return close + 2;
            }
          }
        }
        return i;
      }
      case "$":
        return this.dollarMath(i);
      case "*":
      case "_":
        return this.emphasis(i, ch);
      case "[":
        return this.link(i);
      case "h":
      case "H":
        return this.bareUrl(i);
      default:
        return i;
    }
  }

  private dollarMath(i: number): number {
    const s = this.s;
    const after = s[i + 1];
    if (after === undefined || after === "$" || isSpace(after)) return i;
    const close = this.find.get("$close", () =>
      scanSearch(s, (k) => s[k] === "$" && s[k - 1] !== "\\"),
    )(i + 1);
    if (close === -1) return i;
    if (isSpace(s[close - 1]) || /[0-9]/.test(s[close + 1] ?? "")) return i;
    this.push({ type: "math", tex: s.slice(i + 1, close) });
    return close + 1;
  }

  private emphasis(i: number, ch: "*" | "_"): number {
    const s = this.s;
    if (s[i + 1] === ch) {
      const end = this.bold(i, ch);
      if (end > i) return end;
    }
    return this.italic(i, ch);
  }

  private bold(i: number, ch: "*" | "_"): number {
    const s = this.s;
    if (s[i + 2] === undefined || isSpace(s[i + 2])) return i;
    const pair = ch + ch;
    // A closer is the pair right after a non-space character.
    const close = this.find.get(`bold${ch}`, () =>
      scanSearch(s, (k) => s[k] === ch && s[k + 1] === ch && k > 0 && !isSpace(s[k - 1])),
    )(i + 3);
    if (close === -1 || s.slice(close, close + 2) !== pair) return i;
    this.push({ type: "bold", children: this.nested(s.slice(i + 2, close)) });
    return close + 2;
  }

  private italic(i: number, ch: "*" | "_"): number {
    const s = this.s;
    if (ch === "_" && isLetterOrDigit(this.lastTextChar())) return i;
    const first = s[i + 1];
    if (first === undefined || first === ch || isSpace(first)) return i;
    const close = this.find.index(ch)(i + 1);
    if (close === -1) return i;
    if (isSpace(s[close - 1])) return i;
    const after = s[close + 1];
    if (ch === "*" ? after === "*" : isLetterOrDigit(after)) return i;
    this.push({ type: "italic", children: this.nested(s.slice(i + 1, close)) });
    return close + 1;
  }

  private link(i: number): number {
    const s = this.s;
    const close = this.find.index("]")(i + 1);
    if (close <= i + 1 || s[close + 1] !== "(") return i;
    const start = close + 2;
    const end = this.find.index(")")(start);
    if (end <= start) return i;
    const space = this.find.get("space", () => scanSearch(s, (k) => isSpace(s[k])))(start);
    if (space !== -1 && space < end) return i;
    const label = s.slice(i + 1, close);
    const href = s.slice(start, end);
    if (isSafeHref(href)) this.push({ type: "link", text: label, href });
    else this.addText(label);
    return end + 1;
  }

  private bareUrl(i: number): number {
    const s = this.s;
    if (isLetterOrDigit(this.lastTextChar())) return i;
    const head = s.slice(i, i + 8).toLowerCase();
    const scheme = head.startsWith("https://") ? 8 : head.startsWith("http://") ? 7 : 0;
    if (!scheme) return i;
    let end = i + scheme;
    while (end < s.length && !URL_STOP.test(s[end]!)) end++;
    while (end > i + scheme && URL_TRAILING.test(s[end - 1]!)) end--;
    if (end === i + scheme) return i;
    const url = s.slice(i, end);
    this.push({ type: "link", text: url, href: url });
    return end;
  }
}

/** Parses one line into inline parts. Never fails; unknown syntax stays text. */
export function parseInline(line: string): InlinePart[] {
  return new InlineScanner(line, 0).run();
}

/** The two-character openers of bracketed math in plain user text, with their closers. */
const MATH_BRACKETS: ReadonlyMap<string, { closer: string; display: boolean }> = new Map([
  ["$$", { closer: "$$", display: true }],
  ["\\[", { closer: "\\]", display: true }],
  ["\\(", { closer: "\\)", display: false }],
]);

/**
 * Splits plain user text into text and math. Display math opens at "$$" or "\[" and closes
 * at the matching "$$" or "\]"; inline math follows the inline rules, except that a "$" right
 * after a letter or digit never opens math ("US$5").
 */
export function splitMath(text: string): MathSegment[] {
  const out: MathSegment[] = [];
  let buf = "";
  const flush = () => {
    if (buf) out.push({ type: "text", text: buf });
    buf = "";
  };
  const find = new Finders(text);
  let i = 0;
  while (i < text.length) {
    const two = text.slice(i, i + 2);
    const bracket = MATH_BRACKETS.get(two);
    if (bracket) {
      const close = find.index(bracket.closer)(i + 2);
      if (close !== -1) {
        const tex = text.slice(i + 2, close).trim();
        if (tex) {
          flush();
          out.push({ type: "math", tex, display: bracket.display });
          i = close + 2;
          continue;
        }
      }
    }
    if (two === "\\$") {
      buf += two;
      i += 2;
      continue;
    }
    if (text[i] === "$" && !isLetterOrDigit(text[i - 1])) {
      const after = text[i + 1];
      if (after !== undefined && after !== "$" && !isSpace(after)) {
        const close = find.get("$close", () =>
          scanSearch(text, (k) => text[k] === "$" && text[k - 1] !== "\\"),
        )(i + 1);
        if (close !== -1 && !isSpace(text[close - 1]) && !/[0-9]/.test(text[close + 1] ?? "")) {
          flush();
          out.push({ type: "math", tex: text.slice(i + 1, close), display: false });
          i = close + 1;
          continue;
        }
      }
    }
    buf += text[i];
    i++;
  }
  flush();
  return out;
}
