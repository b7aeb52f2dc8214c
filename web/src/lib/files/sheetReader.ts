// The workbook reader bound to the page's own XML parser; loaded on first use.
import { readXlsx as readXlsxWith } from "./officeFiles.js";

export const readXlsx = (bytes: Uint8Array, maxRows?: number, maxCols?: number) =>
  readXlsxWith(bytes, new DOMParser(), maxRows, maxCols);
