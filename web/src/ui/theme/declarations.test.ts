import { describe, expect, it } from "vitest";
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";

// A custom property that holds several values (a `font` shorthand such as "400 13px/18px serif")
// makes every longhand that reads it invalid at computed-value time: the browser then silently
// falls back to the inherited value, so nothing looks broken until someone measures it.
// This check reads every style sheet of the page and refuses such declarations.

const root = resolve(process.cwd(), "src");

function styleSheets(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return styleSheets(path);
    return entry.name.endsWith(".css") ? [path] : [];
  });
}

const stripComments = (css: string) => css.replace(/\/\*[\s\S]*?\*\//g, "");

/** Splits a value at top-level blanks and commas, leaving parentheses and quotes whole. */
function topLevelParts(value: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote = "";
  let current = "";
  for (const ch of value.trim()) {
    if (quote) {
      current += ch;
      if (ch === quote) quote = "";
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      current += ch;
    } else if (ch === "(") {
      depth += 1;
      current += ch;
    } else if (ch === ")") {
      depth -= 1;
      current += ch;
    } else if (depth === 0 && (/\s/.test(ch) || ch === "," || ch === "/")) {
      if (current) parts.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  if (current) parts.push(current);
  return parts;
}

/** Longhands that take exactly one value; a multi-part custom property can never fit them. */
const SINGLE_VALUE = new Set([
  "font-size", "font-weight", "font-style", "line-height", "letter-spacing",
  "color", "background-color", "border-color", "border-radius", "opacity",
  "width", "height", "min-width", "max-width", "min-height", "max-height", "z-index",
]);

interface Declaration { file: string; property: string; value: string }

function declarations(files: string[]): Declaration[] {
  return files.flatMap((path) => {
    const css = stripComments(readFileSync(path, "utf8"));
    const file = relative(root, path);
    return [...css.matchAll(/(?:^|[{;\s])(-{0,2}[a-z][\w-]*)\s*:\s*([^;{}]+)/g)].map((m) => ({
      file,
      property: m[1]!,
      value: m[2]!.trim(),
    }));
  });
}

/** Declarations that feed a multi-part custom property into a single-value longhand. */
function invalidLonghands(all: Declaration[]): string[] {
  const multiPart = new Set(
    all.filter((d) => d.property.startsWith("--") && topLevelParts(d.value).length > 1).map((d) => d.property),
  );
  return all
    .filter((d) => SINGLE_VALUE.has(d.property))
    .flatMap((d) => {
      const only = /^var\(\s*(--[\w-]+)\s*\)$/.exec(d.value);
      return only && multiPart.has(only[1]!) ? [`${d.file}: ${d.property}: ${d.value}`] : [];
    });
}

describe("style sheet declarations", () => {
  const files = styleSheets(root);

  it("finds the page's style sheets", () => {
    expect(files.map((f) => relative(root, f))).toEqual(expect.arrayContaining(["ui/theme/tokens.css", "screens/chat/chat.css"]));
  });

  it("never feeds a shorthand custom property into a longhand", () => {
    expect(invalidLonghands(declarations(files))).toEqual([]);
  });

  it("catches a type token used as a font size", () => {
    const fixture: Declaration[] = [
      { file: "a.css", property: "--vesko-type-small", value: "400 13px/18px var(--vesko-font-sans)" },
      { file: "a.css", property: "--vesko-size", value: "13px" },
      { file: "b.css", property: "font-size", value: "var(--vesko-type-small)" },
      { file: "b.css", property: "font", value: "var(--vesko-type-small)" },
      { file: "b.css", property: "font-size", value: "var(--vesko-size)" },
    ];
    expect(invalidLonghands(fixture)).toEqual(["b.css: font-size: var(--vesko-type-small)"]);
  });

  it("uses every type token as a whole font", () => {
    const misuse = declarations(files).filter((d) => /var\(--vesko-type-/.test(d.value) && d.property !== "font" && !d.property.startsWith("--"));
    expect(misuse).toEqual([]);
  });
});
