// A bot's live browser tab in Chromium against the stand-in, one run: 1280 x 800 JPEG frames
// (busy pictures of about 100 KB, made here with ImageMagick) at 30 per second into the
// `ScreenView` of the tab shown beside the chat for 60 s, against the same page idle with the tab shown at one frame a second.
// Prints the longest task of each (target: under 50 ms; the browser reports only tasks of 50 ms
// and more, so 0 means none), the most object URLs alive at once (sampled every animation frame;
// target: never above 1), the frames the page received, and the JavaScript heap after a
// collection at the end against the start (target: within 1.2 x).
//
// A script, not a test: run it and read the numbers.
//
//   cd e2e && node --import tsx ../bench/web/computer-frames.bench.ts [seconds, default 60]
import { execFileSync } from "node:child_process";
import type { CDPSession, Page } from "playwright-core";
import { openSignedInPage } from "../../e2e/lib/seeded-page.ts";
import { SEED_MIRA_ID } from "../../e2e/service/seed.ts";

const SECONDS = Number(process.argv[2] ?? 60);
const IDLE_SECONDS = 10;

/** Three different busy 1280 x 800 pictures, as base64 JPEG. */
function busyFrames(): string[] {
  return [1, 2, 3].map((seed) =>
    execFileSync("convert", ["-seed", String(seed), "-size", "1280x800", "plasma:fractal", "-blur", "0x1", "-quality", "80", "jpg:-"]).toString("base64"),
  );
}

/** Counts live object URLs and the most alive at once, checked every animation frame. */
const COUNT_URLS = `(() => {
  const live = new Set();
  const state = { most: 0, created: 0 };
  window.__urls = state;
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (blob) => { const url = create(blob); live.add(url); state.created += 1; return url; };
  URL.revokeObjectURL = (url) => { live.delete(url); revoke(url); };
  const tick = () => { state.most = Math.max(state.most, live.size); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
})()`;

interface Watched {
  longest: number;
  most: number;
  frames: number;
}

const startWatch = (page: Page) =>
  page.evaluate(`(() => {
    const watch = { longest: 0 };
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) watch.longest = Math.max(watch.longest, entry.duration);
    });
    observer.observe({ type: "longtask", buffered: false });
    window.__urls.most = 0;
    const created = window.__urls.created;
    window.__benchStop = () => {
      observer.disconnect();
      return { longest: watch.longest, most: window.__urls.most, frames: window.__urls.created - created };
    };
  })()`);
const stopWatch = (page: Page) => page.evaluate("window.__benchStop()") as Promise<Watched>;

async function heapAfterCollection(cdp: CDPSession): Promise<number> {
  await cdp.send("HeapProfiler.collectGarbage");
  const { metrics } = (await cdp.send("Performance.getMetrics")) as { metrics: Array<{ name: string; value: number }> };
  return metrics.find((metric) => metric.name === "JSHeapUsedSize")!.value;
}

const mb = (bytes: number) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;
const longest = (ms: number) => (ms === 0 ? "no task over 50 ms" : `longest task ${ms.toFixed(0)} ms`);

async function main() {
  const opened = await openSignedInPage({ width: 1400, height: 700 });
  const { page } = opened;
  try {
    const org = ((await opened.api("GET", "/api/v1/organizations")) as Array<{ id: string }>)[0]!.id;
    const control = (path: string, body: unknown) => opened.api("POST", `/__test/computer/${path}`, body);
    await page.addInitScript(COUNT_URLS);
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");

    await opened.api("POST", `/api/v1/computers/${org}`, {});
    await control("frames", { every_ms: 1000, jpeg_base64: busyFrames() });
    await control("tabs", { org, tab: { id: "tab-bench", owner: SEED_MIRA_ID, label: "Mira", url: "https://flights.example/", title: "Flights" } });
    // Beside the chat the tab view is the page's only screen (the Computers grid keeps a live
    // card of the tab as well).
    await page.getByRole("button", { name: /^Mira Research assistant/ }).click();
    const openBeside = async () => {
      await page.getByRole("button", { name: "Show computer (live)" }).click({ timeout: 15_000 });
      await page.locator(".vesko-agent-panel .vk-panel-screen").click();
      await page.locator(".vk-tab-view img").waitFor();
    };
    await openBeside();

    await startWatch(page);
    await page.waitForTimeout(IDLE_SECONDS * 1000);
    const idle = await stopWatch(page);

    // The running screen socket keeps its rate; a fresh one picks up 30 per second.
    await control("frames", { every_ms: 33 });
    await page.getByRole("button", { name: "Close browser" }).click();
    const start = await heapAfterCollection(cdp);
    await openBeside();
    await startWatch(page);
    await page.waitForTimeout(SECONDS * 1000);
    const busy = await stopWatch(page);
    const end = await heapAfterCollection(cdp);

    console.log(`computer frames: idle ${IDLE_SECONDS} s: ${longest(idle.longest)}, ${idle.frames} frames`);
    console.log(
      `computer frames: 30/s for ${SECONDS} s: ${busy.frames} frames (${(busy.frames / SECONDS).toFixed(1)}/s), ${longest(busy.longest)} (target: under 50 ms), ` +
        `most object URLs alive ${busy.most} (target: at most 1), heap ${mb(start)} -> ${mb(end)}, ratio ${(end / start).toFixed(2)} (target: at most 1.2)`,
    );
  } finally {
    await opened.browser.close();
    await opened.service.close();
  }
}

void main();
