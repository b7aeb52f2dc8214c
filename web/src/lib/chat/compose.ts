// Text helpers of the composer: quoting a reply and @mentions.

const ELLIPSIS = "…";

/**
 * The message that quotes `quoted` above `body`. A long quote is cut to `max` characters —
 * whole characters, so an emoji or another surrogate pair is never split in half.
 */
export function quoteReply(quoted: string, body: string, max = 280): string {
  let quote = quoted.trim().replace(/(?:\r?\n){2,}/g, "\n");
  const chars = Array.from(quote);
  if (chars.length > max) quote = chars.slice(0, max).join("").trimEnd() + ELLIPSIS;
  if (quote === "") return body;
  const lines = quote.split("\n").map((line) => `> ${line}`);
  return `${lines.join("\n")}\n\n${body}`;
}

/** Splits a message written by `quoteReply` back into its quote and its body. */
export function splitQuote(text: string): { quote: string | null; body: string } {
  const lines = text.split("\n");
  let count = 0;
  while (count < lines.length && lines[count]!.startsWith(">")) count++;
  const rest = lines.slice(count + 1).join("\n");
  if (count === 0 || count >= lines.length || lines[count]!.trim() !== "" || rest.trim() === "") {
    return { quote: null, body: text };
  }
  const quote = lines
    .slice(0, count)
    .map((line) => line.slice(1).replace(/^ /, ""))
    .join("\n");
  return { quote, body: rest };
}

export interface Mention {
  start: number;
  query: string;
}

const MAX_MENTION_QUERY = 30;

/** The @mention being typed before the caret, if any. */
export function mentionAt(text: string, caret = text.length): Mention | null {
  const before = text.slice(0, caret);
  const start = before.lastIndexOf("@");
  if (start < 0) return null;
  if (start > 0 && !/\s/.test(before[start - 1]!)) return null;
  const query = before.slice(start + 1);
  if (query.length > MAX_MENTION_QUERY || query.includes("\n") || query.startsWith(" ") || query.includes("  ")) {
    return null;
  }
  return { start, query };
}

/** Candidates whose name starts with the query first, then those that contain it. */
export function rankMentions<T extends { name: string }>(candidates: readonly T[], query: string): T[] {
  if (query.trim() === "") return [...candidates];
  const q = query.toLowerCase();
  const starts: T[] = [];
  const contains: T[] = [];
  for (const candidate of candidates) {
    const name = candidate.name.toLowerCase();
    if (name.startsWith(q)) starts.push(candidate);
    else if (name.includes(q)) contains.push(candidate);
  }
  return [...starts, ...contains];
}

/** The text with the mention replaced by "@{name} ", and the caret placed after that blank. */
export function insertMention(
  text: string,
  mention: Mention,
  name: string,
  end = mention.start + 1 + mention.query.length,
): { text: string; caret: number } {
  const before = text.slice(0, mention.start);
  const inserted = `@${name} `;
  const after = text.slice(end).replace(/^ /, "");
  return { text: before + inserted + after, caret: before.length + inserted.length };
}
