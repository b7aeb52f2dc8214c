export * from "./kinds.js";
export * from "./delimited.js";
export * from "./readers.js";
export type { DocBlock, Slide, Sheet } from "./officeFiles.js";
export * from "./upload.js";
export * from "./useUploads.js";
export * from "./preview.js";
export * from "./imageCache.js";
