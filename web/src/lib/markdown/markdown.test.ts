import { describe, expect, it } from "vitest";
import {
  blocksToText,
  fenceKind,
  highlighterLanguage,
  inlineText,
  languageLabel,
  parseInline,
  parseMarkdown,
  splitMath,
  type InlinePart,
  type MarkdownBlock,
} from "./index";

const t = (text: string): InlinePart => ({ type: "text", text });
const line = (text: string): InlinePart[] => [t(text)];

describe("parseMarkdown blocks", () => {
  const cases: Array<[string, string, MarkdownBlock[]]> = [
    ["empty text", "", []],
    ["heading", "## Hello", [{ type: "heading", level: 2, content: line("Hello") }]],
    ["heading drops a closing run after a blank", "# Title ##", [{ type: "heading", level: 1, content: line("Title") }]],
    ["heading keeps a # that ends a word", "## Learn C#", [{ type: "heading", level: 2, content: line("Learn C#") }]],
    ["# without a space is no heading", "#tag", [{ type: "paragraph", lines: [line("#tag")] }]],
    ["seven # is no heading", "####### x", [{ type: "paragraph", lines: [line("####### x")] }]],
    ["paragraph keeps its lines", "one\ntwo", [{ type: "paragraph", lines: [line("one"), line("two")] }]],
    ["CR LF and lone CR", "a\r\nb\rc", [{ type: "paragraph", lines: [line("a"), line("b"), line("c")] }]],
    ["closed fence", "```js\nlet a;\n```", [{ type: "code", language: "js", text: "let a;" }]],
    ["unclosed fence is open", "```js\nlet a;", [{ type: "code", language: "js", text: "let a;", open: true }]],
    ["info string: first word is the language", "```python main.py\nx = 1\n```", [{ type: "code", language: "python", text: "x = 1" }]],
    ["tilde fence", "~~~\nplain\n~~~", [{ type: "code", language: "", text: "plain" }]],
    ["a backtick fence closes only on backticks", "```\na\n~~~\n```", [{ type: "code", language: "", text: "a\n~~~" }]],
    ["four backticks are no fence", "````\nx", [{ type: "paragraph", lines: [line("````"), line("x")] }]],
    ["a fence word with # is no fence", "```#\nx", [{ type: "paragraph", lines: [line("```#"), line("x")] }]],
    ["math fence", "```math\nx^2\n```", [{ type: "math", tex: "x^2" }]],
    ["display math over lines", "$$\nx+1\n$$", [{ type: "math", tex: "x+1" }]],
    ["display math on one line", "$$x+1$$", [{ type: "math", tex: "x+1" }]],
    ["bracket display math", "\\[\na\n\\]", [{ type: "math", tex: "a" }]],
    ["four dollar signs are a paragraph", "$$$$", [{ type: "paragraph", lines: [line("$$$$")] }]],
    ["unclosed display math is a paragraph", "$$\nx", [{ type: "paragraph", lines: [line("$$"), line("x")] }]],
    ["only a rule gives nothing", "---", []],
    ["a trailing rule is removed", "text\n\n---\n***", [{ type: "paragraph", lines: [line("text")] }]],
    ["a rule between blocks stays, once", "a\n\n- - -\n___\n\nb", [
      { type: "paragraph", lines: [line("a")] },
      { type: "rule" },
      { type: "paragraph", lines: [line("b")] },
    ]],
    ["bullet list with task items", "- [x] done\n- [ ] todo\n* plain", [{
      type: "list", ordered: false, start: 1, items: [
        { content: line("done"), checked: true, children: [] },
        { content: line("todo"), checked: false, children: [] },
        { content: line("plain"), children: [] },
      ],
    }]],
    ["list numbers of one to three digits make one list", "1. one\n42. two\n999. three", [{
      type: "list", ordered: true, start: 1, items: [
        { content: line("one"), children: [] },
        { content: line("two"), children: [] },
        { content: line("three"), children: [] },
      ],
    }]],
    ["a three-digit number starts a list at it", "999) last", [{
      type: "list", ordered: true, start: 999, items: [{ content: line("last"), children: [] }],
    }]],
    ["four digits are no list number", "1000. big", [{ type: "paragraph", lines: [line("1000. big")] }]],
    ["four digits end a list and start a paragraph", "1. one\n1000. thousand", [
      { type: "list", ordered: true, start: 1, items: [{ content: line("one"), children: [] }] },
      { type: "paragraph", lines: [line("1000. thousand")] },
    ]],
    ["ordered list keeps its start; ) works like .", "7) seven\n8. eight", [{
      type: "list", ordered: true, start: 7, items: [
        { content: line("seven"), children: [] },
        { content: line("eight"), children: [] },
      ],
    }]],
    ["continuation line joins the item", "- one\n  more", [{
      type: "list", ordered: false, start: 1, items: [{ content: line("one more"), children: [] }],
    }]],
    ["blank then more indented item nests", "- a\n\n  - b", [{
      type: "list", ordered: false, start: 1, items: [{
        content: line("a"),
        children: [{ type: "list", ordered: false, start: 1, items: [{ content: line("b"), children: [] }] }],
      }],
    }]],
    ["blank then another kind ends the list", "- a\n\n1. b", [
      { type: "list", ordered: false, start: 1, items: [{ content: line("a"), children: [] }] },
      { type: "list", ordered: true, start: 1, items: [{ content: line("b"), children: [] }] },
    ]],
    ["tab indent counts four", "- a\n\t- b", [{
      type: "list", ordered: false, start: 1, items: [{
        content: line("a"),
        children: [{ type: "list", ordered: false, start: 1, items: [{ content: line("b"), children: [] }] }],
      }],
    }]],
    ["a less indented item starts a new list instead of being lost", "  - a\n- b", [
      { type: "list", ordered: false, start: 1, items: [{ content: line("a"), children: [] }] },
      { type: "list", ordered: false, start: 1, items: [{ content: line("b"), children: [] }] },
    ]],
    ["table with alignment and padding", "| a | b |\n|---|:--:|\n| 1 |", [{
      type: "table", align: ["left", "center"], header: [line("a"), line("b")], rows: [[line("1"), []]],
    }]],
    ["table cells with escaped bars, right alignment, cut rows", "a|b\n--|--:\nx\\|y|z|extra", [{
      type: "table", align: ["left", "right"], header: [line("a"), line("b")], rows: [[line("x|y"), line("z")]],
    }]],
    ["a header without a separator is a paragraph", "| a | b |\n| c | d |", [
      { type: "paragraph", lines: [line("| a | b |"), line("| c | d |")] },
    ]],
    ["quote", "> one\n>two", [{ type: "quote", lines: [line("one"), line("two")] }]],
    ["bracket callout", "> [!WARNING] Careful\n> now", [{ type: "callout", kind: "warning", lines: [line("Careful"), line("now")] }]],
    ["bold label callout in a quote, plural, blank rest", "> **Tips**\n> a", [{ type: "callout", kind: "tip", lines: [line("a")] }]],
    ["bold label callout in a paragraph", "**Note:** read this", [{ type: "callout", kind: "note", lines: [line("read this")] }]],
    ["bold label with a colon after", "**Caution** : hot", [{ type: "callout", kind: "caution", lines: [line("hot")] }]],
    ["paragraph ends at a list, heading, quote, fence", "p\n- i\n# h\n> q\n```\nc\n```", [
      { type: "paragraph", lines: [line("p")] },
      { type: "list", ordered: false, start: 1, items: [{ content: line("i"), children: [] }] },
      { type: "heading", level: 1, content: line("h") },
      { type: "quote", lines: [line("q")] },
      { type: "code", language: "", text: "c" },
    ]],
    ["paragraph ends at a table or display math after its first line", "p\n|a|\n|--|\n\nq\n$$x$$", [
      { type: "paragraph", lines: [line("p")] },
      { type: "table", align: ["left"], header: [line("a")], rows: [] },
      { type: "paragraph", lines: [line("q")] },
      { type: "math", tex: "x" },
    ]],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(parseMarkdown(input)).toEqual(expected);
  });
});

describe("parseInline", () => {
  const code = (text: string): InlinePart => ({ type: "code", text });
  const math = (tex: string): InlinePart => ({ type: "math", tex });
  const bold = (...children: InlinePart[]): InlinePart => ({ type: "bold", children });
  const italic = (...children: InlinePart[]): InlinePart => ({ type: "italic", children });
  const link = (text: string, href: string): InlinePart => ({ type: "link", text, href });
  const cases: Array<[string, string, InlinePart[]]> = [
    ["plain text", "hello", [t("hello")]],
    ["inline code", "a `b` c", [t("a "), code("b"), t(" c")]],
    ["empty backticks are text", "a `` b", [t("a `` b")]],
    ["escaped dollar", "costs \\$5", [t("costs $5")]],
    ["two prices are not math", "from $5 to $10 today", [t("from $5 to $10 today")]],
    ["a letter between dollars is math", "let $x$ be", [t("let "), math("x"), t(" be")]],
    ["paren math", "so \\( a+b \\)", [t("so "), math("a+b")]],
    ["bold", "**b**", [bold(t("b"))]],
    ["underscore bold", "__b__", [bold(t("b"))]],
    ["italic", "*i* and _j_", [italic(t("i")), t(" and "), italic(t("j"))]],
    ["italic nested in bold", "**a *b* c**", [bold(t("a "), italic(t("b")), t(" c"))]],
    ["bold closes at the first two of three", "**bold***", [bold(t("bold")), t("*")]],
    ["snake_case stays text", "snake_case_name", [t("snake_case_name")]],
    ["lone stars are text", "a * b * c", [t("a * b * c")]],
    ["link", "[site](https://x.io/a)", [link("site", "https://x.io/a")]],
    ["mailto link", "[mail](mailto:a@b.c)", [link("mail", "mailto:a@b.c")]],
    ["javascript target shows the label only", "[x](javascript:alert(1))", [t("x)")]],
    ["data target shows the label only", "[x](data:text/html,hi)", [t("x")]],
    ["link target with a space is no link", "[x](ftp://a b)", [t("[x](ftp://a b)")]],
    ["bare URL without the period", "see https://a.io/x.", [t("see "), link("https://a.io/x", "https://a.io/x"), t(".")]],
    ["bare URL after a letter is text", "xhttps://a.io", [t("xhttps://a.io")]],
    ["bare URL stops at a quote", "'http://a.io'", [t("'"), link("http://a.io", "http://a.io"), t("'")]],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(parseInline(input)).toEqual(expected);
  });
});

describe("text helpers", () => {
  it("blocksToText lists, tables, tasks and nesting", () => {
    const blocks = parseMarkdown("# T\n\n3. three\n   - sub\n\n- [x] done\n\n|a|b|\n|--|--|\n|1|2|\n\n> **Note:** n");
    expect(blocksToText(blocks)).toBe("T\n\n3. three\n  - sub\n\n- [x] done\n\na\tb\n1\t2\n\nn");
  });
  it("inlineText takes labels and TeX", () => {
    expect(inlineText(parseInline("**a** [b](https://c.d) $x$"))).toBe("a b x");
  });
  it.each([
    ["mermaid", "diagram"],
    [" Chart ", "chart"],
    ["js", "code"],
  ] as const)("fenceKind %s", (word, kind) => expect(fenceKind(word)).toBe(kind));
  it.each([
    ["py", "python", "Python"],
    ["PostgreSQL", "sql", "postgresql"],
    ["txt", undefined, "Code"],
    ["", undefined, "Code"],
    ["c++", "cpp", "C++"],
    ["typescript", "typescript", "TypeScript"],
    ["Elixir", undefined, "elixir"],
  ] as const)("language %s", (word, grammar, label) => {
    expect(highlighterLanguage(word)).toBe(grammar);
    expect(languageLabel(word)).toBe(label);
  });
});

describe("splitMath", () => {
  it.each([
    ["a $$x$$ b", [{ type: "text", text: "a " }, { type: "math", tex: "x", display: true }, { type: "text", text: " b" }]],
    ["\\[y\\]", [{ type: "math", tex: "y", display: true }]],
    ["US$5 and $6", [{ type: "text", text: "US$5 and $6" }]],
    ["$a$", [{ type: "math", tex: "a", display: false }]],
    ["\\(b\\)", [{ type: "math", tex: "b", display: false }]],
  ] as const)("%s", (input, expected) => expect(splitMath(input)).toEqual(expected));
});

describe("streaming and hostile input", () => {
  const reply = [
    "# Plan", "", "Here is **the plan** with `code` and $x^2$:", "",
    "1. First [link](https://a.io)", "   - nested *item*", "2. Second", "",
    "> [!TIP] Remember", "> this", "", "| a | b |", "|:--|--:|", "| 1 | 2 |", "",
    "```python main.py", "print('hi')", "```", "", "$$", "e = mc^2", "$$", "", "---", "", "Done.",
  ].join("\n");

  it("every prefix parses and the last one equals the whole", () => {
    for (let n = 0; n <= reply.length; n++) {
      const blocks = parseMarkdown(reply.slice(0, n));
      expect(Array.isArray(blocks)).toBe(true);
    }
    expect(parseMarkdown(reply.slice(0, reply.length))).toEqual(parseMarkdown(reply));
  });

  it("a prefix ending at a blank line agrees with the whole parse on all but its last block", () => {
    const full = parseMarkdown(reply);
    let at = reply.indexOf("\n\n");
    while (at !== -1) {
      const blocks = parseMarkdown(reply.slice(0, at + 2));
      expect(full.slice(0, blocks.length - 1)).toEqual(blocks.slice(0, -1));
      at = reply.indexOf("\n\n", at + 1);
    }
  });

  it("an open fence closes once its closing line arrives", () => {
    expect(parseMarkdown("```js\na")).toEqual([{ type: "code", language: "js", text: "a", open: true }]);
    expect(parseMarkdown("```js\na\n```")).toEqual([{ type: "code", language: "js", text: "a" }]);
  });

  // Each input would take seconds or worse with a parser that rescans per opener; the test
  // only asserts that parsing returns, so a regression shows as a hang, not a flaky timing.
  const big = 1 << 20;
  it.each([
    ["1 MB line", "a".repeat(big)],
    ["unmatched bold openers", "**a ".repeat(big / 4)],
    ["unmatched link openers", "[a](x".repeat(big / 5)],
    ["unmatched brackets", "[".repeat(big)],
    ["unmatched paren math", "\\(".repeat(big / 2)],
    ["unmatched dollars", "$a ".repeat(big / 3)],
    ["unmatched italics", "_a ".repeat(big / 3)],
    ["backticks", "`".repeat(big)],
    ["deep bold nesting", "**a ".repeat(5000) + "b" + "** ".repeat(5000)],
    ["deep list nesting", Array.from({ length: 3000 }, (_, k) => `${" ".repeat(k * 2)}- x`).join("\n")],
    ["many unclosed display math", "$$ a\n".repeat(50000)],
    ["many quote lines", "> a\n".repeat(50000)],
    ["unclosed fence", "```\n" + "x\n".repeat(100000)],
  ])("%s returns", (_name, input) => {
    const blocks = parseMarkdown(input);
    expect(blocks.length).toBeGreaterThan(0);
  });
});
