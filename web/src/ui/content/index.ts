// The content renderer: markdown blocks and inline parts, code, callouts, diagrams, math and
// charts. Importing it pulls in none of the heavy engines; they load on first use. Charts and
// diagrams load the first time a reply holds one: import them from their own modules
// (ChartBlock, DiagramBlock), never through here, or they would be part of the page's start.
import "./content.css";

export { BlockView, Callout, MarkdownView, type BlockViewProps, type MarkdownViewProps } from "./BlockView";
export { InlineView } from "./InlineView";
export { CodeBlock, diffCounts, type CodeBlockProps } from "./CodeBlock";
export { CopyButton, type CopyButtonProps } from "./CopyButton";
export { MathBlock, type MathBlockProps } from "./MathBlock";
export { highlightCode, renderDiagram, renderMath, diagramTheme, type CodeToken } from "./engines";
export { setLinkOpener, openContentLink } from "./links";
export { loadOnce } from "./lazy";
