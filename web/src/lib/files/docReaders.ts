// The document and slide readers bound to the page's own XML parser; loaded on first use.
import { readDocx as readDocxWith, readDocxDocument as readDocxDocumentWith, readPptx as readPptxWith, readPptxDeck as readPptxDeckWith } from "./officeFiles.js";

export const readDocx = (bytes: Uint8Array) => readDocxWith(bytes, new DOMParser());
export const readPptx = (bytes: Uint8Array) => readPptxWith(bytes, new DOMParser());
export const readDocxDocument = (bytes: Uint8Array) => readDocxDocumentWith(bytes, new DOMParser());
export const readPptxDeck = (bytes: Uint8Array) => readPptxDeckWith(bytes, new DOMParser());
