import { describe, expect, it } from "vitest";
import { insertMention, mentionAt, quoteReply, rankMentions, splitQuote } from "./compose.js";

describe("quoteReply and splitQuote", () => {
  it("quotes every line and squeezes blank lines", () => {
    expect(quoteReply("  one\n\n\ntwo  ", "my answer")).toBe("> one\n> two\n\nmy answer");
  });

  it("an empty quote gives the body alone", () => {
    expect(quoteReply("   \n ", "body")).toBe("body");
  });

  it("cuts a long quote to max characters and an ellipsis", () => {
    const quoted = quoteReply("x".repeat(300), "b");
    expect(quoted).toBe(`> ${"x".repeat(280)}…\n\nb`);
    expect(quoteReply(`${"y".repeat(9)}  z`, "b", 10)).toBe(`> ${"y".repeat(9)}…\n\nb`);
  });

  it("never cuts inside a surrogate pair", () => {
    const quoted = quoteReply("😀".repeat(5), "b", 3);
    expect(quoted).toBe("> 😀😀😀…\n\nb");
    expect(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/.test(quoted)).toBe(false);
  });

  it.each([
    { text: "> one\n>two\n\nbody\nmore", quote: "one\ntwo", body: "body\nmore" },
    { text: "> only a quote\n\n", quote: null, body: "> only a quote\n\n" },
    { text: "> no blank line\nbody", quote: null, body: "> no blank line\nbody" },
    { text: "plain > text", quote: null, body: "plain > text" },
    { text: ">", quote: null, body: ">" },
  ])("splitQuote of $text", ({ text, quote, body }) => {
    expect(splitQuote(text)).toEqual({ quote, body });
  });

  it("splitQuote reads back what quoteReply wrote", () => {
    expect(splitQuote(quoteReply("line a\nline b", "reply"))).toEqual({ quote: "line a\nline b", body: "reply" });
  });
});

describe("mentions", () => {
  it.each([
    { text: "hi @jo", caret: undefined, expected: { start: 3, query: "jo" } },
    { text: "@", caret: undefined, expected: { start: 0, query: "" } },
    { text: "hi @jo and", caret: 6, expected: { start: 3, query: "jo" } },
    { text: "line\n@ann", caret: undefined, expected: { start: 5, query: "ann" } },
    { text: "hi @jo smith", caret: undefined, expected: { start: 3, query: "jo smith" } },
    { text: "mail@jo", caret: undefined, expected: null },
    { text: "hi @ jo", caret: undefined, expected: null },
    { text: "hi @jo  x", caret: undefined, expected: null },
    { text: `@${"a".repeat(31)}`, caret: undefined, expected: null },
    { text: `@${"a".repeat(30)}`, caret: undefined, expected: { start: 0, query: "a".repeat(30) } },
    { text: "no at", caret: undefined, expected: null },
  ])("mentionAt($text, $caret)", ({ text, caret, expected }) => {
    expect(mentionAt(text, caret)).toEqual(expected);
  });

  it("ranks names that start with the query before those that contain it", () => {
    const people = [{ name: "Benjo" }, { name: "Jo" }, { name: "Majo" }, { name: "joanna" }, { name: "Kim" }];
    expect(rankMentions(people, "jo").map((p) => p.name)).toEqual(["Jo", "joanna", "Benjo", "Majo"]);
    expect(rankMentions(people, " ")).toEqual(people);
  });

  it("inserts the mention with one blank and puts the caret after it", () => {
    const text = "hi @jo there";
    expect(insertMention(text, { start: 3, query: "jo" }, "Joanna")).toEqual({ text: "hi @Joanna there", caret: 11 });
    expect(insertMention("@j", { start: 0, query: "j" }, "Jo")).toEqual({ text: "@Jo ", caret: 4 });
  });
});
