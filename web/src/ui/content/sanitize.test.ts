import { describe, expect, it } from "vitest";
import { cleanStyleSheet, fetchesResource, offlineDiagramSource, sanitizeMath, sanitizeSvg } from "./sanitize";

const svg = (inner: string) => `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">${inner}</svg>`;

describe("engine markup is inert and offline", () => {
  it.each([
    ["an SVG link", `<a href="https://evil.test/a"><text>go</text></a>`],
    ["an xlink link", `<a xlink:href="https://evil.test/a"><text>go</text></a>`],
    ["a link to a fragment", `<a href="#top"><text>go</text></a>`],
    ["a link in an HTML label", `<foreignObject><div><a href="https://evil.test/a" target="_blank">go</a></div></foreignObject>`],
    ["an image", `<image href="https://evil.test/i.png"/>`],
    ["an xlink image", `<image xlink:href="https://evil.test/i.png"/>`],
    ["a label image", `<foreignObject><div><img src="https://evil.test/i.png"></div></foreignObject>`],
    ["a srcset", `<foreignObject><div><img srcset="https://evil.test/i.png 2x"></div></foreignObject>`],
    ["a video poster", `<foreignObject><div><video poster="https://evil.test/p.png"></video></div></foreignObject>`],
    ["a filter image", `<filter id="f"><feImage href="https://evil.test/i.png"/></filter>`],
    ["an outside use", `<use href="https://evil.test/s.svg#x"/>`],
    ["an animated address", `<a><set attributeName="href" to="https://evil.test/a"/><text>x</text></a>`],
    ["a style address", `<rect style="fill: url(https://evil.test/f)"/>`],
    ["a background in a label", `<foreignObject><span style="color: red; background: url('https://evil.test/b')">x</span></foreignObject>`],
    ["a presentation address", `<rect mask="url(https://evil.test/m.svg#m)"/>`],
    ["an escaped address", `<rect fill="u\\72l(https://evil.test/e)"/>`],
    ["an image set", `<rect style="background-image: image-set('https://evil.test/s.png' 1x)"/>`],
    ["a sheet import", `<style>@import url(https://evil.test/i.css);</style>`],
    ["a sheet background", `<style>.n { color: red; background: url(https://evil.test/b) }</style>`],
    ["a sheet font", `<style>@font-face { font-family: x; src: url(https://evil.test/f.woff) }</style>`],
    ["a sheet escape", `<style>.n { background: \\75rl(https://evil.test/e) }</style>`],
    ["a nested sheet rule", `<style>@media screen { .n { background: url(https://evil.test/m) } }</style>`],
  ])("%s is removed from diagram SVG", async (_, inner) => {
    const out = await sanitizeSvg(svg(inner));
    expect(out).not.toMatch(/evil\.test/);
    expect(out).not.toMatch(/\shref=|xlink:href=/);
  });

  it("keeps what a drawing needs: references inside it, colours, styles and labels", async () => {
    const out = await sanitizeSvg(
      svg(
        `<defs><marker id="m"><path d="M0 0"/></marker><linearGradient id="g"/></defs>` +
          `<style>.n { fill: #f1f0ec; stroke-width: 1px } .e { marker-end: url(#m) }</style>` +
          `<path marker-end="url(#m)" fill="url(#g)" style="stroke: #333"/>` +
          `<foreignObject><div><span class="nodeLabel">Label</span></div></foreignObject>`,
      ),
    );
    expect(out).toContain('marker-end="url(#m)"');
    expect(out).toContain('fill="url(#g)"');
    expect(out).toMatch(/stroke:\s*#333|stroke:\s*rgb\(51, 51, 51\)/);
    expect(out).toMatch(/\.n\s*\{[^}]*fill/);
    expect(out).toContain("Label");
  });

  it("math markup loses remote images and style addresses but keeps its own styles", async () => {
    const out = await sanitizeMath(
      `<span class="katex"><img src="https://evil.test/m.png"><span style="height: 1em; background: url(https://evil.test/b)">x</span></span>`,
    );
    expect(out).not.toMatch(/evil\.test|<img/);
    expect(out).toMatch(/height:\s*1em/);
  });

  it.each([
    ["url(#marker)", false],
    ["url( '#g' )", false],
    ["#fff", false],
    ["url(https://x)", true],
    ["URL(//x)", true],
    ["-webkit-image-set('x' 1x)", true],
    ["cross-fade(url(a), url(b))", true],
    ["u\\72l(x)", true],
    ["@import 'x'", true],
  ])("fetchesResource(%s) is %s", (css, fetches) => {
    expect(fetchesResource(css)).toBe(fetches);
  });

  it("a style sheet keeps its harmless rules", () => {
    const out = cleanStyleSheet(".a { color: red }");
    expect(out).toMatch(/\.a\s*\{\s*color:\s*red;?\s*\}/);
  });
});

describe("diagram source before drawing", () => {
  it.each([
    ["a node style", "flowchart TD\n  A --> B\n  style A fill:url(https://evil.test/s)", "flowchart TD\n  A --> B"],
    ["a class definition", "flowchart TD\n  classDef c background:url(//evil.test/c)\n  A:::c", "flowchart TD\n  A:::c"],
    ["an edge style", "flowchart TD\n  A --> B\n  linkStyle 0 stroke:u\\72l(x)", "flowchart TD\n  A --> B"],
    ["a C4 style update", "C4Context\n  UpdateElementStyle(a, $bgColor=\"url(https://evil.test)\")", "C4Context"],
    ["a directive", '%%{init: {"themeCSS": ".n { background: url(https://evil.test) }"}}%%\nflowchart TD\n  A', "flowchart TD\n  A"],
    ["front matter", "---\nconfig:\n  themeCSS: '@import \"https://evil.test\"'\n---\nflowchart TD\n  A", "flowchart TD\n  A"],
    ["an image shape", 'flowchart TD\n  I@{ img: "https://evil.test/i.png", label: "pic" }', 'flowchart TD\n  I@{  label: "pic" }'],
  ])("%s that could fetch is removed", (_, text, expected) => {
    expect(offlineDiagramSource(text)).toBe(expected);
  });

  it.each([
    ["flowchart TD\n  A[\"see url(x)\"] --> B\n  style A fill:#f9f,stroke:#333"],
    ['%%{init: {"theme": "forest"}}%%\nflowchart TD\n  A'],
    ["---\ntitle: Plan\n---\nflowchart TD\n  A"],
  ])("harmless source stays as it is: %s", (text) => {
    expect(offlineDiagramSource(text)).toBe(text);
  });
});
