// CSV and TSV text into rows of cells, and the order in which table columns sort. Bad input
// still gives rows: an unclosed quote runs to the end of the text.

export const MAX_DELIMITED_ROWS = 5000;

export function parseDelimited(text: string, separator = ",", maxRows = MAX_DELIMITED_ROWS): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  const endRow = () => {
    row.push(cell);
    rows.push(row);
    row = [];
    cell = "";
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch !== '"') cell += ch;
      else if (text[i + 1] === '"') {
        cell += '"';
        i++;
      } else quoted = false;
      continue;
    }
    if (ch === '"' && cell === "") quoted = true;
    else if (ch === separator) {
      row.push(cell);
      cell = "";
    } else if (ch === "\n" || ch === "\r") {
      if (ch === "\r" && text[i + 1] === "\n") i++;
      endRow();
      if (rows.length >= maxRows) return rows;
    } else cell += ch;
  }
  if (cell !== "" || row.length > 0) endRow();
  return rows;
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
