// The markdown dialect of bot replies and pages: parser, plain-text helpers and the code
// language names the renderer shows.
export type { CalloutKind, InlinePart, ListItem, MarkdownBlock, MathSegment, TableAlign } from "./types";
export { parseMarkdown, splitCells } from "./blocks";
export { isSafeHref, parseInline, splitMath } from "./inline";
export { blocksToText, fenceKind, inlineText, isWideBlock, type FenceKind } from "./text";
export { highlighterLanguage, languageLabel, GRAMMARS, type Grammar } from "./languages";
