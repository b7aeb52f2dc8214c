// Plain-text views of parsed markdown, and the small questions the renderer asks of blocks.

import type { InlinePart, ListItem, MarkdownBlock } from "./types";

export type FenceKind = "diagram" | "chart" | "code";

/** What draws a fenced block: the diagram figure, the chart figure or the code view. */
export function fenceKind(language: string): FenceKind {
  const word = language.trim().toLowerCase();
  return word === "mermaid" ? "diagram" : word === "chart" ? "chart" : "code";
}

/** Blocks that want the full width of the reply (code, diagrams, charts and tables). */
export function isWideBlock(block: MarkdownBlock): boolean {
  return block.type === "code" || block.type === "table";
}

/** The text of inline parts: a link gives its label, math its TeX. */
export function inlineText(parts: readonly InlinePart[]): string {
  let out = "";
  for (const p of parts) {
    switch (p.type) {
      case "bold":
      case "italic":
        out += inlineText(p.children);
        break;
      case "math":
        out += p.tex;
        break;
      default:
        out += p.text;
    }
  }
  return out;
}

function linesText(lines: readonly InlinePart[][]): string {
  return lines.map(inlineText).join("\n");
}

function listText(block: Extract<MarkdownBlock, { type: "list" }>, indent: string): string[] {
  const out: string[] = [];
  block.items.forEach((item: ListItem, position) => {
    const marker = block.ordered ? `${block.start + position}.` : "-";
    const task = item.checked === undefined ? "" : item.checked ? "[x] " : "[ ] ";
    out.push(`${indent}${marker} ${task}${inlineText(item.content)}`);
    for (const child of item.children) {
      if (child.type === "list") out.push(...listText(child, `${indent}  `));
    }
  });
  return out;
}

function blockText(block: MarkdownBlock): string {
  switch (block.type) {
    case "heading":
      return inlineText(block.content);
    case "code":
      return block.text;
    case "math":
      return block.tex;
    case "rule":
      return "---";
    case "table":
      return [block.header, ...block.rows]
        .map((row) => row.map(inlineText).join("\t"))
        .join("\n");
    case "paragraph":
    case "quote":
    case "callout":
      return linesText(block.lines);
    case "list":
      return listText(block, "").join("\n");
  }
}

/** Plain text of whole blocks (what "copy reply" copies), blocks joined by a blank line. */
export function blocksToText(blocks: readonly MarkdownBlock[]): string {
  return blocks.map(blockText).join("\n\n");
}
