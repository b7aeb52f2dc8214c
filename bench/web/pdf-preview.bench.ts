// The PDF preview in Chromium against the stand-in service, one run, ratios:
//
// 1. Time to the first page shown: from the click on a 60-page PDF's "Open" until its first
//    page holds ink, against pdf.js alone rendering that one page at the same scale in another
//    tab of the same browser (load the document from a local address, get page 1, render it).
//    Median of 7 after one warm-up each, alternating. Target: at most 1.5 x.
// 2. Peak memory: the proportional set size of all the browser's processes, sampled every
//    100 ms while the preview opens and is scrolled from the first page to the last and back,
//    for the 60-page PDF against a 5-page one, each in a fresh browser. Target: at most 1.5 x.
//
// A script, not a test: run it and read the numbers.
//
//   cd e2e && node --import tsx ../bench/web/pdf-preview.bench.ts
import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { descendantsMemory } from "../../e2e/lib/processes.ts";
import { launchChromium, ROOT } from "../../e2e/lib/browser.ts";
import { messageBox, openCrewChat } from "../../e2e/lib/chat-page.ts";
import { pdfOf } from "../../e2e/lib/file-fixtures.ts";

const ROUNDS = 7;
const LONG = { name: "manual.pdf", pages: 60 };
const SHORT = { name: "short.pdf", pages: 5 };
const PDFJS = resolve(ROOT, "web/node_modules/pdfjs-dist/build");

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

// In the page: whether a canvas holds ink (a dark pixel in a small copy of it).
const INKED = `(canvas) => {
  if (!canvas || canvas.width === 0) return false;
  const copy = document.createElement("canvas");
  copy.width = 160; copy.height = 200;
  const context = copy.getContext("2d", { willReadFrequently: true });
  context.drawImage(canvas, 0, 0, copy.width, copy.height);
  const data = context.getImageData(0, 0, copy.width, copy.height).data;
  for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i] < 200) return true;
  return false;
}`;

/** pdf.js alone: its own build files and the same PDF, served from one local address. */
async function servePdfjsAlone(pdf: Buffer) {
  const page = `<!doctype html><meta charset="utf-8"><body style="margin:0">
<script type="module">
import * as pdfjs from "/pdfjs/pdf.min.mjs";
pdfjs.GlobalWorkerOptions.workerSrc = "/pdfjs/pdf.worker.min.mjs";
const inked = ${INKED};
window.renderAlone = async (scale) => {
  document.body.replaceChildren();
  const started = performance.now();
  const doc = await pdfjs.getDocument({ url: "/file.pdf?" + Math.random(), isEvalSupported: false }).promise;
  const page = await doc.getPage(1);
  const viewport = page.getViewport({ scale });
  const canvas = document.createElement("canvas");
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.floor(viewport.width * ratio);
  canvas.height = Math.floor(viewport.height * ratio);
  canvas.style.width = viewport.width + "px";
  document.body.append(canvas);
  await page.render({ canvas, viewport, transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0] }).promise;
  await new Promise((done) => { const tick = () => (inked(canvas) ? done() : requestAnimationFrame(tick)); tick(); });
  const took = performance.now() - started;
  await doc.destroy();
  return took;
};
window.ready = true;
</script>`;
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    if (path === "/") return res.writeHead(200, { "content-type": "text/html" }).end(page);
    if (path === "/file.pdf") return res.writeHead(200, { "content-type": "application/pdf" }).end(pdf);
    const name = path.replace(/^\/pdfjs\//, "");
    if (path.startsWith("/pdfjs/") && readdirSync(PDFJS).includes(name)) {
      return res.writeHead(200, { "content-type": "text/javascript" }).end(readFileSync(resolve(PDFJS, name)));
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return { url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/`, close: () => server.close() };
}

const viewer = (page: Page, name: string) => page.getByRole("dialog", { name });

/** Opens `name` from the last message's cards; the milliseconds until its first page holds ink. */
async function openAndTime(page: Page, name: string, pages: number): Promise<number> {
  const button = await page.locator('[data-chat-role="user"]').last().getByRole("button", { name: `Open ${name}` }).elementHandle();
  await button!.evaluate((target) => {
    document.querySelector("[data-bench-open]")?.removeAttribute("data-bench-open");
    target.setAttribute("data-bench-open", "");
  });
  // Written as text so that the bundler's helpers never reach the page.
  const took = (await page.evaluate(`new Promise((done) => {
    const inked = ${INKED};
    const started = performance.now();
    document.querySelector("[data-bench-open]").click();
    const tick = () => {
      if (inked(document.querySelector('canvas[aria-label="Page 1 of ${pages}"]'))) done(performance.now() - started);
      else requestAnimationFrame(tick);
    };
    tick();
  })`)) as number;
  return took;
}

async function closePreview(page: Page, name: string) {
  await viewer(page, name).getByRole("button", { name: "Close preview" }).click();
  await viewer(page, name).waitFor({ state: "detached" });
}

/** The scale of the preview's first page (its canvas's CSS width against the page's 612 points). */
const shownScale = (page: Page, pages: number) =>
  page.evaluate((label) => document.querySelector<HTMLCanvasElement>(`canvas[aria-label="${label}"]`)!.getBoundingClientRect().width / 612, `Page 1 of ${pages}`);

// ---- memory ----

/** PSS in KiB of every process below this one whose command is the browser's. */
const browserPss = () => descendantsMemory(process.pid, /chrom/i, "pss");

/** Attaches `files` in the open chat, waits for their uploads, sends them and waits for the message. */
async function sendFiles(page: Page, files: { name: string; pages: number }[]) {
  await page.getByLabel("Choose files to attach").setInputFiles(
    files.map((file) => ({ name: file.name, mimeType: "application/pdf", buffer: pdfOf(file.pages) })),
  );
  await page.getByRole("list", { name: "Attached files" }).getByText(files[0]!.name).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[role="progressbar"]').length === 0);
  await page.getByRole("button", { name: "Send" }).click();
  await page.locator('[data-chat-role="user"]').last().getByRole("button", { name: `Open ${files.at(-1)!.name}` }).waitFor();
}

async function peakMemory(serviceUrl: string, file: { name: string; pages: number }) {
  const browser: Browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 700 } });
    await page.goto(`${serviceUrl}/pages/crew-chat.html`);
    await messageBox(page).waitFor();
    await sendFiles(page, [file]);
    await sleep(1500);
    const before = browserPss();
    let peak = before;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, browserPss());
        await sleep(100);
      }
    })();
    await openAndTime(page, file.name, file.pages);
    const pages = viewer(page, file.name).locator(".vesko-pdf-pages");
    const height = await pages.evaluate((box) => box.scrollHeight);
    await pages.hover();
    for (let y = 0; y < height; y += 700) {
      await page.mouse.wheel(0, 700);
      await sleep(60);
    }
    await sleep(500);
    for (let y = height; y > 0; y -= 1400) {
      await page.mouse.wheel(0, -1400);
      await sleep(60);
    }
    await sleep(500);
    sampling = false;
    await sampler;
    return { before, peak };
  } finally {
    await browser.close();
  }
}

async function main() {
  const { service, browser, page } = await openCrewChat();
  const long = pdfOf(LONG.pages);
  const alone = await servePdfjsAlone(long);
  try {
    await page.setViewportSize({ width: 1400, height: 700 });
    await sendFiles(page, [LONG]);

    const other = await browser.newPage({ viewport: { width: 1400, height: 700 } });
    await other.goto(alone.url);
    await other.waitForFunction(() => (window as { ready?: boolean }).ready === true);

    const ours: number[] = [];
    const baseline: number[] = [];
    let scale = 1;
    for (let round = 0; round <= ROUNDS; round++) {
      const took = await openAndTime(page, LONG.name, LONG.pages);
      scale = await shownScale(page, LONG.pages);
      await closePreview(page, LONG.name);
      const base = (await other.evaluate((s) => (window as unknown as { renderAlone(scale: number): Promise<number> }).renderAlone(s), scale)) as number;
      if (round === 0) continue; // warm-up: modules and workers loaded once
      ours.push(took);
      baseline.push(base);
    }
    const a = median(ours);
    const b = median(baseline);
    console.log(
      `pdf: first page of ${LONG.pages} shown ${a.toFixed(0)} ms, pdf.js alone on that page ${b.toFixed(0)} ms ` +
        `(scale ${scale.toFixed(2)}, median of ${ROUNDS}), ratio ${(a / b).toFixed(2)} (target <= 1.5)`,
    );
  } finally {
    await browser.close();
    alone.close();
  }

  try {
    const short = await peakMemory(service.url, SHORT);
    const longer = await peakMemory(service.url, LONG);
    const mib = (kib: number) => (kib / 1024).toFixed(1);
    console.log(`pdf memory: ${SHORT.pages} pages: before ${mib(short.before)} MiB, peak ${mib(short.peak)} MiB (+${mib(short.peak - short.before)})`);
    console.log(`pdf memory: ${LONG.pages} pages: before ${mib(longer.before)} MiB, peak ${mib(longer.peak)} MiB (+${mib(longer.peak - longer.before)})`);
    console.log(
      `pdf memory: peak ratio ${LONG.pages}/${SHORT.pages} pages ${(longer.peak / short.peak).toFixed(2)} (target <= 1.5); ` +
        `growth over the open chat ${((longer.peak - longer.before) / Math.max(1, short.peak - short.before)).toFixed(2)}`,
    );
  } finally {
    await service.close();
  }
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
