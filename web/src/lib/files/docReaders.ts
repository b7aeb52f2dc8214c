// The document and slide readers bound to the page's own XML parser; loaded on first use.
import { readDocx as readDocxWith, readPptx as readPptxWith } from "./officeFiles.js";

export const readDocx = (bytes: Uint8Array) => readDocxWith(bytes, new DOMParser());
export const readPptx = (bytes: Uint8Array) => readPptxWith(bytes, new DOMParser());
