// The heavy engines behind rich content, each loaded by dynamic import on first use and shared:
// the code highlighter with one chunk per grammar and theme, the diagram engine and the math
// engine. Engine output is sanitised (./sanitize) before any view sees it.

import type { HighlighterCore, LanguageRegistration, ThemedToken } from "shiki/core";
import { highlighterLanguage, type Grammar } from "../../lib/markdown";
import { loadOnce } from "./lazy";
import { LABEL_FORBIDDEN_TAGS, offlineDiagramSource, prepareSanitizer, sanitizeMath, sanitizeSvg } from "./sanitize";

// ---- code highlighting -------------------------------------------------------------------

type GrammarModule = { default: LanguageRegistration[] };

// Literal import paths so that the bundler makes one lazy chunk per grammar.
const GRAMMAR_IMPORTS: Record<Grammar, () => Promise<GrammarModule>> = {
  bash: () => import("shiki/langs/bash.mjs"),
  c: () => import("shiki/langs/c.mjs"),
  cpp: () => import("shiki/langs/cpp.mjs"),
  csharp: () => import("shiki/langs/csharp.mjs"),
  css: () => import("shiki/langs/css.mjs"),
  dart: () => import("shiki/langs/dart.mjs"),
  docker: () => import("shiki/langs/docker.mjs"),
  go: () => import("shiki/langs/go.mjs"),
  graphql: () => import("shiki/langs/graphql.mjs"),
  html: () => import("shiki/langs/html.mjs"),
  java: () => import("shiki/langs/java.mjs"),
  javascript: () => import("shiki/langs/javascript.mjs"),
  json: () => import("shiki/langs/json.mjs"),
  jsx: () => import("shiki/langs/jsx.mjs"),
  kotlin: () => import("shiki/langs/kotlin.mjs"),
  lua: () => import("shiki/langs/lua.mjs"),
  makefile: () => import("shiki/langs/makefile.mjs"),
  markdown: () => import("shiki/langs/markdown.mjs"),
  php: () => import("shiki/langs/php.mjs"),
  python: () => import("shiki/langs/python.mjs"),
  ruby: () => import("shiki/langs/ruby.mjs"),
  rust: () => import("shiki/langs/rust.mjs"),
  scss: () => import("shiki/langs/scss.mjs"),
  sql: () => import("shiki/langs/sql.mjs"),
  swift: () => import("shiki/langs/swift.mjs"),
  toml: () => import("shiki/langs/toml.mjs"),
  tsx: () => import("shiki/langs/tsx.mjs"),
  typescript: () => import("shiki/langs/typescript.mjs"),
  xml: () => import("shiki/langs/xml.mjs"),
  yaml: () => import("shiki/langs/yaml.mjs"),
};

const LIGHT_THEME = "github-light-default";
const DARK_THEME = "github-dark-default";

const loadHighlighter = loadOnce(async (): Promise<HighlighterCore> => {
  const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
    import("shiki/core"),
    import("shiki/engine/javascript"),
  ]);
  return createHighlighterCore({
    themes: [import("shiki/themes/github-light-default.mjs"), import("shiki/themes/github-dark-default.mjs")],
    langs: [],
    engine: createJavaScriptRegexEngine({ forgiving: true }),
  });
});

const grammarLoaders = new Map<Grammar, () => Promise<void>>();

function loadGrammar(highlighter: HighlighterCore, grammar: Grammar): Promise<void> {
  let load = grammarLoaders.get(grammar);
  if (!load) {
    load = loadOnce(async () => {
      const mod = await GRAMMAR_IMPORTS[grammar]();
      await highlighter.loadLanguage(...mod.default);
    });
    grammarLoaders.set(grammar, load);
  }
  return load();
}

export interface CodeToken {
  text: string;
  /** Custom properties with the colour and style for both themes (no default colour). */
  style: Record<string, string>;
}

function tokenStyle(token: ThemedToken): Record<string, string> {
  const style = token.htmlStyle;
  if (style) return { ...style };
  return token.color ? { "--shiki-light": token.color } : {};
}

/** Tokens per line for the code, or undefined when the language has no grammar or loading failed. */
export async function highlightCode(code: string, language: string): Promise<CodeToken[][] | undefined> {
  const grammar = highlighterLanguage(language);
  if (!grammar) return undefined;
  try {
    const highlighter = await loadHighlighter();
    await loadGrammar(highlighter, grammar);
    const result = highlighter.codeToTokens(code, {
      lang: grammar,
      themes: { light: LIGHT_THEME, dark: DARK_THEME },
      defaultColor: false,
    });
    return result.tokens.map((line) => line.map((t) => ({ text: t.content, style: tokenStyle(t) })));
  } catch {
    return undefined;
  }
}

// ---- diagrams ----------------------------------------------------------------------------

type Mermaid = typeof import("mermaid").default;

const loadMermaid = loadOnce(async (): Promise<Mermaid> => (await import("mermaid")).default);

/** The colours a diagram is drawn with, read from the page's palette. */
export interface DiagramPalette {
  bg: string;
  surface: string;
  fill: string;
  line: string;
  text: string;
  text2: string;
  text3: string;
  crew: Record<"cobalt" | "tangerine" | "teal" | "plum" | "saffron" | "rose" | "moss", string>;
}

// Used only when the style sheet has not defined a property (a bare test page).
const FALLBACK: Record<"light" | "dark", Omit<DiagramPalette, "crew">> = {
  light: { bg: "#fafaf8", surface: "#ffffff", fill: "#f1f0ec", line: "#e6e4df", text: "#0b0b0c", text2: "#5e5d59", text3: "#6b6a65" },
  dark: { bg: "#12110f", surface: "#1a1917", fill: "#23211e", line: "#302d29", text: "#f5f2ec", text2: "#aaa49a", text3: "#857f75" },
};
const CREW_FALLBACK: DiagramPalette["crew"] = {
  cobalt: "#3e63dd", tangerine: "#f26b3a", teal: "#12a594", plum: "#8e4ec6", saffron: "#f5b638", rose: "#e54666", moss: "#46a758",
};

/** Whether the page shows its dark palette. */
export function pageIsDark(): boolean {
  return document.documentElement.getAttribute("data-theme") === "dark";
}

/** The palette in force, from the page's custom properties. */
export function readPalette(dark: boolean): DiagramPalette {
  const style = getComputedStyle(document.documentElement);
  const fb = FALLBACK[dark ? "dark" : "light"];
  const read = (name: string, fallback: string) => style.getPropertyValue(`--vesko-${name}`).trim() || fallback;
  const crew = Object.fromEntries(
    Object.entries(CREW_FALLBACK).map(([k, v]) => [k, read(`crew-${k}`, v)]),
  ) as DiagramPalette["crew"];
  return {
    bg: read("bg", fb.bg),
    surface: read("surface", fb.surface),
    fill: read("fill", fb.fill),
    line: read("line", fb.line),
    text: read("text", fb.text),
    text2: read("text-2", fb.text2),
    text3: read("text-3", fb.text3),
    crew,
  };
}

/** The diagram engine's theme variables for a palette. */
export function diagramTheme(p: DiagramPalette, dark: boolean): Record<string, string | boolean> {
  return {
    darkMode: dark,
    background: p.bg,
    fontSize: "14px",
    primaryColor: p.fill,
    primaryTextColor: p.text,
    primaryBorderColor: p.text3,
    secondaryColor: p.surface,
    secondaryTextColor: p.text,
    secondaryBorderColor: p.line,
    tertiaryColor: p.surface,
    tertiaryTextColor: p.text,
    tertiaryBorderColor: p.line,
    mainBkg: p.fill,
    nodeBorder: p.text3,
    nodeTextColor: p.text,
    textColor: p.text,
    titleColor: p.text,
    lineColor: p.text2,
    clusterBkg: p.surface,
    clusterBorder: p.line,
    edgeLabelBackground: p.bg,
    noteBkgColor: p.surface,
    noteTextColor: p.text,
    noteBorderColor: p.line,
    actorBkg: p.fill,
    actorBorder: p.text3,
    actorTextColor: p.text,
    actorLineColor: p.text3,
    signalColor: p.text2,
    signalTextColor: p.text,
    labelBoxBkgColor: p.fill,
    labelBoxBorderColor: p.line,
    labelTextColor: p.text,
    loopTextColor: p.text,
    activationBkgColor: p.surface,
    activationBorderColor: p.text3,
    pieStrokeColor: p.bg,
    pieOuterStrokeColor: p.line,
    pieTitleTextColor: p.text,
    // The light palette's surface in both themes: slice labels sit on saturated crew colours.
    pieSectionTextColor: FALLBACK.light.surface,
    pieLegendTextColor: p.text,
    pie1: p.crew.cobalt,
    pie2: p.crew.tangerine,
    pie3: p.crew.teal,
    pie4: p.crew.plum,
    pie5: p.crew.saffron,
    pie6: p.crew.rose,
    pie7: p.crew.moss,
  };
}

let configuredDark: boolean | null = null;
let diagramCount = 0;

/** Draws a diagram and returns its sanitised SVG; rejects when the text does not parse. */
export async function renderDiagram(text: string): Promise<string> {
  const [mermaid] = await Promise.all([loadMermaid(), prepareSanitizer()]);
  const dark = pageIsDark();
  if (configuredDark !== dark) {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      // A diagram's own settings may not bring CSS of their own.
      secure: ["secure", "securityLevel", "startOnLoad", "maxTextSize", "suppressErrorRendering", "maxEdges", "themeCSS", "fontFamily", "altFontFamily", "dompurifyConfig"],
      dompurifyConfig: { FORBID_TAGS: [...LABEL_FORBIDDEN_TAGS] },
      theme: "base",
      themeVariables: diagramTheme(readPalette(dark), dark),
      fontFamily: getComputedStyle(document.body).fontFamily,
    });
    configuredDark = dark;
  }
  const source = offlineDiagramSource(text);
  await mermaid.parse(source);
  diagramCount += 1;
  const { svg } = await mermaid.render(`vesko-diagram-${diagramCount}`, source);
  return sanitizeSvg(svg);
}

// ---- math --------------------------------------------------------------------------------

type Katex = typeof import("katex").default;

const loadKatex = loadOnce(async (): Promise<Katex> => {
  const [katex] = await Promise.all([import("katex"), import("katex/dist/katex.min.css")]);
  return katex.default;
});

/** Sanitised markup for TeX; errors are drawn in place by the engine, never raised. */
export async function renderMath(tex: string, display: boolean): Promise<string> {
  const katex = await loadKatex();
  const html = katex.renderToString(tex, {
    displayMode: display,
    throwOnError: false,
    trust: false,
    strict: "ignore",
    output: "htmlAndMathml",
  });
  return sanitizeMath(html);
}
