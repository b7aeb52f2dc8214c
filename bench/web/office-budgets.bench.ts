// Small hostile files against ordinary ones of the same kind, in the file preview of the chat in
// Chromium against the stand-in service, one run each in a fresh browser:
//
// - an 800 KB CSV of 400,001 columns against a CSV of 1,000 rows and 10 columns;
// - a DOCX of 714,000 paragraphs (about 130 KB) against a document of 300 paragraphs;
// - a PPTX of 1,399 slides (about 100 KB) against a deck of 20 slides;
// - an XLSX of 2,000 rows of 1,000 cells each (about 60 KB) against 2,000 rows of 10 columns.
//
// For each file: the time from the click on "Open" to the first frame after the preview's
// content is there, the longest task the page ran meanwhile (long-task entries, which Chromium
// reports from 50 ms on), and the peak PSS of all the browser's processes sampled every 100 ms
// from before the click until a second after the content appeared. Targets: no task over
// 200 ms, and a hostile file's peak memory at most 2x the ordinary file's.
//
// A script, not a test: run it and read the numbers.
//
//   cd e2e && node --import tsx ../bench/web/office-budgets.bench.ts
import type { Browser, Page } from "playwright-core";
import { descendantsMemory } from "../../e2e/lib/processes.ts";
import { launchChromium } from "../../e2e/lib/browser.ts";
import { messageBox, openCrewChat } from "../../e2e/lib/chat-page.ts";
import { hostileFiles } from "../../e2e/lib/file-fixtures.ts";
import {
  cell,
  docx,
  docxParagraph as para,
  pptx,
  row,
  shape,
  styled,
  xlsx,
} from "../../web/src/lib/files/testing/officeFixtures.ts";

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

interface BenchFile {
  name: string;
  mimeType: string;
  buffer: Buffer;
  /** A selector that is in the preview once its content is shown. */
  shown: string;
}

const CSV = "text/csv";
const DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const PPTX = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
const XLSX = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

function pairs(): [BenchFile, BenchFile][] {
  const csvRows = ["id,day,region,state,amount,rate,count,city,note,total", ...Array.from({ length: 1000 }, (_, i) => `${i},2024-01-${(i % 28) + 1},north,open,${i * 7},${i % 100}.5,${i % 13},Oslo,note ${i},${i * 3}`)];
  const normalCsv: BenchFile = { name: "normal.csv", mimeType: CSV, buffer: Buffer.from(csvRows.join("\n")), shown: "table" };

  const normalDocBody = Array.from({ length: 300 }, (_, i) =>
    i % 30 === 0 ? para(`Section ${i / 30 + 1}`, styled("Heading1")) : para(`Paragraph ${i}: the quarter went as planned, with the usual notes on what changed and why.`),
  ).join("");
  const normalDocx: BenchFile = { name: "normal.docx", mimeType: DOCX, buffer: Buffer.from(docx(normalDocBody)), shown: ".vesko-doc" };

  const deck = (count: number, lines: number) =>
    pptx(Object.fromEntries(Array.from({ length: count }, (_, i) => [i + 1, shape([`Slide ${i + 1}`], "title") + shape(Array.from({ length: lines }, (_, l) => `Point ${l + 1}`))])));
  const normalPptx: BenchFile = { name: "normal.pptx", mimeType: PPTX, buffer: Buffer.from(deck(20, 5)), shown: ".vesko-slide" };

  const normalRows = Array.from({ length: 2000 }, (_, r) => row(r + 1, Array.from({ length: 10 }, (_, c) => cell(`${String.fromCharCode(65 + c)}${r + 1}`, String(r * 10 + c))).join(""))).join("");
  const normalXlsx: BenchFile = { name: "normal.xlsx", mimeType: XLSX, buffer: Buffer.from(xlsx({ sheets: [{ name: "Data", rows: normalRows }] })), shown: "table" };
  // The hostile files of the browser tests.
  const hostile = (name: string, shown: string): BenchFile => ({ ...hostileFiles().find((file) => file.name === name)!, shown });
  const wideCsv = hostile("wide.csv", "table");
  const longDocx = hostile("long.docx", ".vesko-doc");
  const manyPptx = hostile("many.pptx", ".vesko-slide");
  const wideXlsx = hostile("wide.xlsx", "table");
  return [
    [normalCsv, wideCsv],
    [normalDocx, longDocx],
    [normalPptx, manyPptx],
    [normalXlsx, wideXlsx],
  ];
}

// ---- memory ----

/** PSS in KiB of every process below this one whose command is the browser's. */
const browserPss = () => descendantsMemory(process.pid, /chrom/i, "pss");

// ---- one file ----

async function sendFile(page: Page, file: BenchFile) {
  await page.getByLabel("Choose files to attach").setInputFiles([{ name: file.name, mimeType: file.mimeType, buffer: file.buffer }]);
  await page.getByRole("list", { name: "Attached files" }).getByText(file.name).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[role="progressbar"]').length === 0);
  await page.getByRole("button", { name: "Send" }).click();
  await page.locator('[data-chat-role="user"]').last().getByRole("button", { name: `Open ${file.name}` }).waitFor();
}

interface Measured {
  firstPaintMs: number;
  longestTaskMs: number;
  peakKiB: number;
  elements: number;
  notes: string[];
}

async function measure(serviceUrl: string, file: BenchFile): Promise<Measured> {
  const browser: Browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 700 } });
    await page.goto(`${serviceUrl}/pages/crew-chat.html`);
    await messageBox(page).waitFor();
    await sendFile(page, file);
    const button = await page.locator('[data-chat-role="user"]').last().getByRole("button", { name: `Open ${file.name}` }).elementHandle();
    await button!.evaluate((target) => target.setAttribute("data-bench-open", ""));
    await sleep(1000);
    let peak = browserPss();
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, browserPss());
        await sleep(100);
      }
    })();
    // Written as text so that the bundler's helpers never reach the page.
    const firstPaintMs = (await page.evaluate(`new Promise((done) => {
      window.benchLongest = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.benchLongest = Math.max(window.benchLongest, entry.duration);
      }).observe({ type: "longtask" });
      const started = performance.now();
      document.querySelector("[data-bench-open]").click();
      const tick = () => {
        const dialog = document.querySelector('[role="dialog"]');
        const shown = dialog && (dialog.querySelector(${JSON.stringify(file.shown)}) || dialog.querySelector('[role="alert"]'));
        if (shown) requestAnimationFrame(() => done(performance.now() - started));
        else requestAnimationFrame(tick);
      };
      tick();
    })`)) as number;
    await sleep(1000);
    sampling = false;
    await sampler;
    const { longest, elements, notes } = (await page.evaluate(`({
      longest: window.benchLongest,
      elements: document.querySelector('[role="dialog"]').querySelectorAll("*").length,
      notes: [...document.querySelectorAll('[role="dialog"] .vesko-preview-note, [role="dialog"] .vesko-doc-more, [role="dialog"] [role="alert"]')].map((n) => n.textContent),
    })`)) as { longest: number; elements: number; notes: string[] };
    return { firstPaintMs, longestTaskMs: longest, peakKiB: peak, elements, notes };
  } finally {
    await browser.close();
  }
}

async function main() {
  const { service, browser } = await openCrewChat();
  await browser.close();
  const mib = (kib: number) => (kib / 1024).toFixed(0);
  try {
    for (const [normal, hostile] of pairs()) {
      const a = await measure(service.url, normal);
      const b = await measure(service.url, hostile);
      for (const [file, m] of [[normal, a], [hostile, b]] as const) {
        console.log(
          `office: ${file.name} (${(file.buffer.length / 1024).toFixed(0)} KB): first paint ${m.firstPaintMs.toFixed(0)} ms, ` +
            `longest task ${m.longestTaskMs.toFixed(0)} ms, peak ${mib(m.peakKiB)} MiB, ${m.elements} elements` +
            (m.notes.length > 0 ? `; ${m.notes.join(" ")}` : ""),
        );
      }
      console.log(
        `office: ${hostile.name} against ${normal.name}: longest task ${b.longestTaskMs.toFixed(0)} ms (target <= 200), ` +
          `peak memory ratio ${(b.peakKiB / a.peakKiB).toFixed(2)} (target <= 2), first paint ratio ${(b.firstPaintMs / a.firstPaintMs).toFixed(2)}`,
      );
    }
  } finally {
    await service.close();
  }
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
