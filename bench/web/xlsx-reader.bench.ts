// The workbook reader in Chromium, one run, ratios: `readXlsx` (the rows a preview shows, 2,000
// per sheet) on a workbook of about 10 MB against the `xlsx` package (SheetJS, a devDependency
// of web/ used by nothing but this benchmark) reading the same bytes in the same page, with the
// same row limit and whole. The workbook is written by SheetJS here: 10 columns of numbers,
// dates, repeated words and notes
// (ROWS in the environment changes the 70,000 rows). Median of 5 after a warm-up, alternating; the ratio is SheetJS/ours
// (above 1 is faster than SheetJS). A script, not a test: run it and read the numbers.
//
//   cd e2e && node --import tsx ../bench/web/xlsx-reader.bench.ts
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium, ROOT } from "../../e2e/lib/browser.ts";

const ROUNDS = 5;
const ROWS = Number(process.env.ROWS ?? 70_000);
const require = createRequire(resolve(ROOT, "web/package.json"));
const XLSX = require("xlsx") as typeof import("xlsx");

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function workbook(): Buffer {
  const words = ["north", "south", "east", "west", "open", "closed", "pending", "Oslo, NO", "Bergen", "Tromsø"];
  const rows: unknown[][] = [["id", "day", "region", "state", "amount", "rate", "count", "city", "note", "total"]];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  for (let i = 1; i < ROWS; i++) {
    rows.push([i, new Date(Date.UTC(2020, 0, 1 + (i % 2000))), words[next() % 4], words[4 + (next() % 3)], next() % 100000, (next() % 10000) / 100, next() % 500, words[7 + (next() % 3)], `note ${next().toString(36)}`, next() / 7]);
  }
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows, { cellDates: true }), "Data");
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([["small"], [1], [2]]), "Small");
  return XLSX.write(book, { type: "buffer", bookType: "xlsx", bookSST: true, compression: true }) as Buffer;
}

async function buildPage(out: string) {
  const vite = (await import(pathToFileURL(require.resolve("vite")).href)) as typeof import("vite");
  await vite.build({
    configFile: false,
    logLevel: "error",
    root: out,
    resolve: { alias: { xlsx: resolve(ROOT, "web/node_modules/xlsx/xlsx.mjs") } },
    build: {
      outDir: out,
      emptyOutDir: false,
      minify: true,
      lib: { entry: resolve(import.meta.dirname, "xlsx-reader.page.ts"), formats: ["es"], fileName: () => "bench.js" },
    },
  });
}

async function main() {
  const out = mkdtempSync(join(tmpdir(), "vesko-xlsx-bench-"));
  const book = workbook();
  await buildPage(out);
  const script = readFileSync(join(out, "bench.js"));
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    if (path === "/") return res.writeHead(200, { "content-type": "text/html" }).end('<!doctype html><meta charset="utf-8"><script type="module" src="/bench.js"></script>');
    if (path === "/bench.js") return res.writeHead(200, { "content-type": "text/javascript" }).end(script);
    if (path === "/book.xlsx") return res.writeHead(200, { "content-type": "application/octet-stream" }).end(book);
    res.writeHead(404).end();
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${(server.address() as AddressInfo).port}/`);
    await page.waitForFunction(() => (window as { benchReady?: boolean }).benchReady === true);
    const check = await page.evaluate(() => (window as unknown as { benchCheck(): Promise<unknown> }).benchCheck());
    console.log(`xlsx: workbook ${(book.length / 1048576).toFixed(1)} MB, ${ROWS} rows x 10 columns; rows read ${JSON.stringify(check)}`);
    const times: Record<string, number[]> = { ours: [], limited: [], whole: [] };
    for (let round = 0; round <= ROUNDS; round++) {
      for (const side of ["ours", "limited", "whole"] as const) {
        const took = await page.evaluate((s) => (window as unknown as { benchRound(side: string): Promise<number> }).benchRound(s), side);
        if (round > 0) times[side]!.push(took);
      }
    }
    const [ours, limited, whole] = [median(times.ours!), median(times.limited!), median(times.whole!)];
    console.log(
      `xlsx: readXlsx ${ours.toFixed(0)} ms, SheetJS with the same row limit ${limited.toFixed(0)} ms, SheetJS whole ${whole.toFixed(0)} ms ` +
        `(median of ${ROUNDS}); ratio SheetJS/ours ${(limited / ours).toFixed(2)} limited, ${(whole / ours).toFixed(2)} whole (target >= 1.0)`,
    );
  } finally {
    await browser.close();
    server.close();
    rmSync(out, { recursive: true, force: true });
  }
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
