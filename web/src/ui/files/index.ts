// The file viewer and its previews load the first time a file is opened (FileCard): import
// them from their own modules, never through here, or they would be part of the page's start.
export { FileCard, FileIcon, type FileCardProps } from "./FileCard.js";
export type { FileViewerProps } from "./FileViewer.js";
