// CSV and TSV text into rows of cells, and the order in which table columns sort. Bad input
// still gives rows: an unclosed quote runs to the end of the text.

export const MAX_DELIMITED_ROWS = 5000;
/** Columns of a table read from text; cells past them are left out. */
export const MAX_DELIMITED_COLUMNS = 100;
/** Characters of one cell; a longer cell is cut and ends in an ellipsis. */
export const MAX_DELIMITED_CELL_CHARS = 2000;

export function parseDelimited(text: string, separator = ",", maxRows = MAX_DELIMITED_ROWS): string[][] {
  return readDelimited(text, separator, { maxRows }).rows;
}

export interface DelimitedLimits {
  maxRows: number;
  maxCols: number;
  maxCellChars: number;
}

/** A table read from text as far as a preview shows it, and what was left out. */
export interface DelimitedTable {
  rows: string[][];
  /** Rows after the last one read were left out. */
  more: boolean;
  /** Cells past the last column read were left out. */
  wide: boolean;
  /** A cell's text was cut. */
  long: boolean;
}

const ALL: DelimitedLimits = { maxRows: MAX_DELIMITED_ROWS, maxCols: Number.POSITIVE_INFINITY, maxCellChars: Number.POSITIVE_INFINITY };

/**
 * CSV or TSV text into rows of cells, at most `maxRows` rows, `maxCols` cells a row and
 * `maxCellChars` characters a cell. The whole text is still read through, so a quote opened in
 * a left-out cell keeps its meaning, but nothing of what is left out is kept.
 */
export function readDelimited(text: string, separator = ",", limits: Partial<DelimitedLimits> = {}): DelimitedTable {
  const { maxRows, maxCols, maxCellChars } = { ...ALL, ...limits };
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  // Characters that joined the current cell, kept or not: a quote opens only an empty cell.
  let count = 0;
  let cut = false;
  let quoted = false;
  let wide = false;
  let long = false;
  const add = (ch: string) => {
    count++;
    if (row.length >= maxCols) return;
    if (cell.length < maxCellChars) cell += ch;
    else cut = long = true;
  };
  const endCell = () => {
    if (row.length < maxCols) row.push(cut ? `${cell}…` : cell);
    else wide = true;
    cell = "";
    count = 0;
    cut = false;
  };
  const endRow = () => {
    endCell();
    rows.push(row);
    row = [];
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch !== '"') add(ch);
      else if (text[i + 1] === '"') {
        add('"');
        i++;
      } else quoted = false;
      continue;
    }
    if (ch === '"' && count === 0) quoted = true;
    else if (ch === separator) endCell();
    else if (ch === "\n" || ch === "\r") {
      if (ch === "\r" && text[i + 1] === "\n") i++;
      endRow();
      if (rows.length >= maxRows) return { rows, more: i + 1 < text.length, wide, long };
    } else add(ch);
  }
  if (count > 0 || row.length > 0) endRow();
  return { rows, more: false, wide, long };
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

function asNumber(text: string): number | null {
  if (text.trim() === "") return null;
  const bare = text.replace(/[,\s]/g, "");
  if (bare === "") return null;
  const value = Number(bare);
  return Number.isNaN(value) ? null : value;
}

/** Numbers by value (commas ignored), everything else as text with numbers inside in order. */
export function naturalCompare(a: string, b: string): number {
  const x = asNumber(a);
  const y = asNumber(b);
  if (x !== null && y !== null) return x - y;
  return collator.compare(a, b);
}
