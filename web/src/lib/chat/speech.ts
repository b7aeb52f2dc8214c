// Replies meant to be spoken carry speech markup tags. The chat shows them without the tags;
// the voice engine reads the raw text with these same helpers.

const OPENING = "<voice";

/** How many characters (after leading blanks) decide whether a reply is speech markup. */
export const SPEECH_DECISION_LENGTH = OPENING.length;

/** The first six characters after leading white space, in lower case (a stream grows long). */
function head(text: string): string {
  let start = 0;
  while (start < text.length && /\s/.test(text[start]!)) start++;
  return text.slice(start, start + SPEECH_DECISION_LENGTH).toLowerCase();
}

/** True when the text begins with an opening voice tag, or with a beginning of one. */
export function looksLikeSpeechMarkup(text: string): boolean {
  const start = head(text);
  return start !== "" && (start.startsWith(OPENING) || OPENING.startsWith(start));
}

/**
 * True when too little of the text has arrived to tell speech markup from a plain reply that
 * merely starts with "<": fewer than six characters that are a beginning of "<voice".
 */
export function speechUndecided(text: string): boolean {
  const start = head(text);
  return start.length < SPEECH_DECISION_LENGTH && looksLikeSpeechMarkup(text);
}

const TAG =
  /<\/?(?:voice|speak|break|prosody|say-as|sub|lang|phoneme|emphasis|p|s|w|mark|amazon:[a-z-]+)(?=[\s/>])[^>]*>/gi;
const UNFINISHED_TAG = /<\/?(?:[a-z][^>]*)?$/i;

/** The text without its speech markup, with the spacing the tags left behind tidied. */
export function stripSpeechMarkup(text: string): string {
  return text
    .replace(TAG, "")
    .replace(UNFINISHED_TAG, "")
    .replace(/[ \t]{2,}/g, " ")
    .replace(/[ \t]+([,.?!।])/g, "$1")
    .trimStart();
}

const VOICE_TAG = /<voice\b([^>]*)>/gi;
const LANG_ATTRIBUTE = /\blang\s*=\s*["']?([^"'\s>]*)/i;
const LANGUAGE = /^[a-z]{2,3}(?:-[a-z]{2,4})?$/i;

/** The language named by the first voice tag that names one, when it is a language code. */
export function speechLanguage(text: string): string | undefined {
  for (const match of text.matchAll(VOICE_TAG)) {
    const lang = LANG_ATTRIBUTE.exec(match[1] ?? "");
    if (lang) return LANGUAGE.test(lang[1] ?? "") ? lang[1] : undefined;
  }
  return undefined;
}

/** The position after the next ">" from `from`, or -1 when the tag is not finished yet. */
export function speechTagEnd(text: string, from: number): number {
  const end = text.indexOf(">", from);
  return end < 0 ? -1 : end + 1;
}

/** True when a tag begins at `i`, or a "<" there is the last character and may begin one. */
export function atSpeechTagBoundary(text: string, i: number): boolean {
  if (text[i] !== "<") return false;
  const rest = text.slice(i + 1, i + 3);
  return rest === "" || /^[a-z]/i.test(rest) || /^\/(?:[a-z]|$)/i.test(rest);
}
