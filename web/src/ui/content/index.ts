// The content renderer: markdown blocks and inline parts, code, callouts, diagrams, math and
// charts. Importing it pulls in none of the heavy engines; they load on first use.
import "./content.css";

export { BlockView, Callout, MarkdownView, type BlockViewProps, type MarkdownViewProps } from "./BlockView";
export { InlineView } from "./InlineView";
export { CodeBlock, diffCounts, type CodeBlockProps } from "./CodeBlock";
export { CopyButton, type CopyButtonProps } from "./CopyButton";
export { DiagramBlock, DIAGRAM_FAILED, type DiagramBlockProps } from "./DiagramBlock";
export { MathBlock, type MathBlockProps } from "./MathBlock";
export { CartesianChart, ChartBlock, ChartTable, CHART_FAILED, PieChart, type ChartBlockProps } from "./ChartBlock";
export { highlightCode, renderDiagram, renderMath, diagramTheme, type CodeToken } from "./engines";
export { setLinkOpener, openContentLink } from "./links";
export { loadOnce } from "./lazy";
