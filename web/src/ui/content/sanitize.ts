// The one sanitiser of engine output (diagram SVG, math markup). Besides the usual cleaning
// (scripts, event handlers, script addresses) it makes the markup inert and offline: no link
// that a click could follow, and nothing that makes the page fetch a resource, neither an
// element with a source (images, media, frames, style sheets) nor a style with an address.
// Only references inside the same document ("#id", "url(#id)") stay, which diagrams use for
// their arrow heads, gradients and clip paths.

import type { DOMPurify } from "dompurify";
import { loadOnce } from "./lazy";

/** Elements that load something, submit or navigate, or animate an attribute into an address. */
const DROPPED_TAGS = [
  "img", "image", "feImage", "feimage", "picture", "source", "track", "video", "audio",
  "iframe", "frame", "frameset", "object", "embed", "portal", "link", "meta", "base",
  "form", "input", "button", "textarea", "select", "script", "animate", "set",
];

/** Attributes whose value is an address the engine would fetch or follow. */
const ADDRESS_ATTRIBUTES = new Set([
  "src", "srcset", "lowsrc", "dynsrc", "poster", "background", "action", "formaction",
  "data", "codebase", "ping", "target", "download",
]);

// A reference to an element of the same document, which fetches nothing.
const LOCAL_URL = /url\(\s*(["']?)#[^"'()\s]*\1\s*\)/gi;
// A function that takes an address, an import, or a CSS escape that could spell one.
const FETCHING = /(?:^|[^\w-])(?:-webkit-|-moz-)?(?:url|src|image|image-set|cross-fade|element)\s*\(|@import|@font-face|\\/i;

/** Whether a CSS value or text may make the page fetch something. */
export function fetchesResource(css: string): boolean {
  return FETCHING.test(css.replace(LOCAL_URL, ""));
}

/** Removes every declaration whose value may fetch something. */
function cleanDeclarations(style: CSSStyleDeclaration): void {
  for (let i = style.length - 1; i >= 0; i--) {
    const name = style.item(i);
    if (fetchesResource(style.getPropertyValue(name))) style.removeProperty(name);
  }
}

interface RuleOwner {
  readonly cssRules: CSSRuleList;
  deleteRule(index: number): void;
}

function cleanRules(owner: RuleOwner): void {
  const rules = owner.cssRules;
  for (let i = rules.length - 1; i >= 0; i--) {
    const rule = rules.item(i);
    if (!rule) continue;
    const text = rule.cssText.trimStart().toLowerCase();
    if (text.startsWith("@import") || text.startsWith("@font-face")) {
      owner.deleteRule(i);
    } else if (text.startsWith("@keyframes") || text.startsWith("@-webkit-keyframes")) {
      // Frames are deleted by key, not by index; cleaning their declarations is enough.
      for (const frame of Array.from((rule as CSSKeyframesRule).cssRules)) cleanDeclarationsOf(frame);
    } else {
      cleanDeclarationsOf(rule);
      // Media, supports and layer blocks, and nested style rules.
      if ("cssRules" in rule && "deleteRule" in rule) cleanRules(rule as unknown as RuleOwner);
    }
  }
}

function cleanDeclarationsOf(rule: CSSRule): void {
  const style = (rule as Partial<CSSStyleRule>).style;
  if (style && typeof style.removeProperty === "function") cleanDeclarations(style);
}

/**
 * A style sheet's text without imports, font faces and fetching declarations. The engine's own
 * CSS parser reads it first, so escapes and odd spellings are resolved before the check; where
 * no parser is at hand the whole sheet is dropped when anything in it could fetch.
 */
export function cleanStyleSheet(css: string): string {
  if (typeof CSSStyleSheet === "function" && "replaceSync" in CSSStyleSheet.prototype) {
    try {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      cleanRules(sheet);
      return Array.from(sheet.cssRules, (rule) => rule.cssText).join("\n");
    } catch {
      // Fall through to the whole-sheet check.
    }
  }
  return fetchesResource(css) ? "" : css;
}

/** A style attribute's value without fetching declarations, or null when nothing is left. */
function cleanStyleAttribute(node: Element, value: string): string | null {
  const probe = node.ownerDocument.createElement("div");
  probe.setAttribute("style", value);
  cleanDeclarations(probe.style);
  // The parser's own serialisation: what it could not read is gone, escapes are resolved.
  const cleaned = probe.style.cssText;
  return cleaned.trim() === "" || fetchesResource(cleaned) ? null : cleaned;
}

/** Whether an attribute's value is only text that no engine fetches or follows. */
function isPlainText(name: string): boolean {
  return name.startsWith("aria-") || name.startsWith("data-") || name === "title" || name === "alt";
}

function configure(purify: DOMPurify): DOMPurify {
  purify.addHook("uponSanitizeElement", (node, data) => {
    if (data.tagName === "style" && node.textContent) node.textContent = cleanStyleSheet(node.textContent);
  });
  purify.addHook("uponSanitizeAttribute", (node, data) => {
    const name = data.attrName.toLowerCase();
    const value = data.attrValue;
    if (name === "href" || name === "xlink:href") {
      // Links are dropped; a reference to a marker or gradient of the same drawing stays.
      data.keepAttr = node.nodeName.toLowerCase() !== "a" && value.trim().startsWith("#");
    } else if (ADDRESS_ATTRIBUTES.has(name)) {
      data.keepAttr = false;
    } else if (name === "style") {
      const cleaned = cleanStyleAttribute(node, value);
      if (cleaned === null) data.keepAttr = false;
      else data.attrValue = cleaned;
    } else if (!isPlainText(name) && fetchesResource(value)) {
      // Presentation attributes such as fill, mask or filter take CSS values with addresses.
      data.keepAttr = false;
    }
  });
  return purify;
}

// The shared instance: the diagram engine cleans its HTML labels with it before it lays them
// out in the page, so the hooks already keep a label's image or styled address from loading
// while the diagram is being drawn, not only in the markup that is finally shown.
const loadPurify = loadOnce(async () => configure((await import("dompurify")).default));

/** Sets up the sanitiser before the diagram engine first uses it. */
export const prepareSanitizer = (): Promise<unknown> => loadPurify();

/** What the diagram engine drops from HTML labels, on top of its own rules. */
export const LABEL_FORBIDDEN_TAGS: readonly string[] = [...DROPPED_TAGS, "style"];

// Diagram statements and settings whose text becomes CSS: node and edge styles, class
// definitions, the C4 style updates, and configuration in directives or front matter.
const STYLE_STATEMENT = /^\s*(?:style|classDef|linkStyle|Update\w*Style|Add\w*Tag)\b/i;
// An image shape's address ("img: ..." inside "@{ ... }").
const IMAGE_KEY = /(@\{[^}]*?)\bimg\s*:\s*(?:"[^"]*"|'[^']*'|[^,}\s]+)\s*,?/gi;

/**
 * Diagram source with every way of naming a remote resource outside labels removed: style
 * statements and configuration blocks that could fetch something, and image-shape addresses.
 * The engine lays a diagram out in the page itself, so this must happen before it draws.
 */
export function offlineDiagramSource(text: string): string {
  const lines = text.split("\n");
  const kept: string[] = [];
  let block: { end: RegExp; lines: string[] } | null = null;
  for (const [index, line] of lines.entries()) {
    if (block) {
      block.lines.push(line);
      if (block.end.test(line)) {
        if (!fetchesResource(block.lines.join("\n"))) kept.push(...block.lines);
        block = null;
      }
      continue;
    }
    const trimmed = line.trim();
    const frontMatter = index === 0 && trimmed === "---";
    if (frontMatter || trimmed.startsWith("%%{")) {
      block = { end: frontMatter ? /^\s*---\s*$/ : /\}%%\s*$/, lines: [line] };
      if (!frontMatter && block.end.test(line)) {
        if (!fetchesResource(line)) kept.push(line);
        block = null;
      }
      continue;
    }
    if (STYLE_STATEMENT.test(line) && fetchesResource(line)) continue;
    kept.push(line.replace(IMAGE_KEY, "$1"));
  }
  // An unclosed block is not configuration; the engine reads it as it is.
  if (block && !fetchesResource(block.lines.join("\n"))) kept.push(...block.lines);
  return kept.join("\n");
}

/** Diagram SVG: scripts, handlers, links and every remote resource removed. */
export async function sanitizeSvg(svg: string): Promise<string> {
  const purify = await loadPurify();
  return purify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    // Diagram labels are HTML inside foreignObject; let them through as HTML, still cleaned.
    ADD_TAGS: ["foreignObject"],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    FORBID_TAGS: DROPPED_TAGS,
  });
}

/** Math markup (HTML and MathML) with anything active or remote removed. */
export async function sanitizeMath(html: string): Promise<string> {
  const purify = await loadPurify();
  return purify.sanitize(html, { USE_PROFILES: { html: true, mathMl: true, svg: true }, FORBID_TAGS: DROPPED_TAGS });
}
