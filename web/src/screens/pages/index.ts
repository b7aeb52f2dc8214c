import "./pages.css";
export { LineEditor, type LineEditorProps } from "./LineEditor.js";
export { MarkdownDocument, PageEditor, type PageEditorProps } from "./PageEditor.js";
export { PageOverlay, PagesOverlayHost, type PageOverlayProps, type PagesOverlayHostProps } from "./PageOverlay.js";
export { PagesList, type PagesListProps } from "./PagesList.js";
