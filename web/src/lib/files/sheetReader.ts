// The workbook reader bound to the page's own XML parser; loaded on first use.
import { readXlsx as readXlsxWith, readXlsxBook as readXlsxBookWith } from "./officeFiles.js";

export const readXlsx = (bytes: Uint8Array, maxRows?: number, maxCols?: number) =>
  readXlsxWith(bytes, new DOMParser(), maxRows, maxCols);
export const readXlsxBook = (bytes: Uint8Array, maxRows?: number, maxCols?: number) =>
  readXlsxBookWith(bytes, new DOMParser(), maxRows, maxCols);
