// The page side of xlsx-reader.bench.ts: the program's workbook reader and SheetJS, side by side
// in one page, each timed on the same bytes.
import * as XLSX from "xlsx";
import { readXlsx } from "../../web/src/lib/files/officeFiles.ts";

const ROWS = 2000;

async function time(run: () => Promise<unknown> | unknown): Promise<number> {
  const started = performance.now();
  await run();
  return performance.now() - started;
}

async function load(): Promise<Uint8Array> {
  return new Uint8Array(await (await fetch("/book.xlsx")).arrayBuffer());
}

Object.assign(window, {
  benchReady: true,
  /** Rows read by each side, so both are seen to read the same cells. */
  async benchCheck() {
    const bytes = await load();
    const ours = await readXlsx(bytes, new DOMParser(), ROWS);
    const book = XLSX.read(bytes, { type: "array", sheetRows: ROWS, dense: true });
    const theirs = XLSX.utils.sheet_to_json<unknown[]>(book.Sheets[book.SheetNames[0]!]!, { header: 1, raw: false });
    return { ours: ours[0]!.rows.length, theirs: theirs.length, oursFirst: ours[0]!.rows[1], theirsFirst: theirs[1] };
  },
  async benchRound(side: "ours" | "limited" | "whole") {
    const bytes = await load();
    if (side === "ours") return time(() => readXlsx(bytes, new DOMParser(), ROWS));
    if (side === "limited") {
      return time(() => {
        const book = XLSX.read(bytes, { type: "array", sheetRows: ROWS, dense: true });
        for (const name of book.SheetNames) XLSX.utils.sheet_to_json(book.Sheets[name]!, { header: 1, raw: false });
      });
    }
    return time(() => {
      const book = XLSX.read(bytes, { type: "array", dense: true });
      for (const name of book.SheetNames) XLSX.utils.sheet_to_json(book.Sheets[name]!, { header: 1, raw: false, range: { s: { r: 0, c: 0 }, e: { r: ROWS - 1, c: 99 } } });
    });
  },
});
