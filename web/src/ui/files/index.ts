export { FileCard, FileIcon, FileViewer, type FileCardProps, type FileViewerProps } from "./FileViewer.js";
export { DocxPreview, ImagePreview, PaperFrame, SheetPreview, SlidesPreview, TablePreview, TABLE_ROWS_SHOWN } from "./previews.js";
