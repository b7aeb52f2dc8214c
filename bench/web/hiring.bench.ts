// The hiring sequence and its celebrations in Chromium, one run, against the same page idle:
// the longest task and the frame rate while the hiring screen shows its lines, and while a grand
// entry plays the warp finale, each from "Hire" until the chat opens. At both review window
// sizes, with the page's sounds on. Target: no task over 50 ms. The browser reports only tasks of 50 ms and more, so 0
// means none of them.
//
// Builds the test pages when they are missing. A script, not a test: run it and read the numbers.
//
//   cd e2e && node --import tsx ../bench/web/hiring.bench.ts
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { launchChromium, ROOT } from "../../e2e/lib/browser.ts";
import { startService } from "../../e2e/service/main.ts";

const PAGES = resolve(ROOT, "web/dist-pages");
const IDLE_MS = 3_000;
const SIZES = [
  { width: 900, height: 600 },
  { width: 1400, height: 700 },
] as const;

if (!existsSync(resolve(PAGES, "pages/hiring.html"))) {
  execFileSync("npm", ["run", "build:pages"], { cwd: resolve(ROOT, "web"), stdio: "inherit" });
}

interface Watched {
  longest: number;
  /** When the longest task began, in ms after the watch started. */
  at: number;
  fps: number;
  ms: number;
}

/** Starts watching long tasks and frames; `stop()` in the page ends it and gives the numbers. */
const startWatch = (page: Page) =>
  // Written as text so that the bundler's helpers never reach the page.
  page.evaluate(`(() => {
    const watch = { longest: 0, at: 0, frames: 0, start: performance.now(), running: true };
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.duration <= watch.longest) continue;
        watch.longest = entry.duration;
        watch.at = entry.startTime - watch.start;
      }
    });
    observer.observe({ type: "longtask", buffered: false });
    const tick = () => { if (!watch.running) return; watch.frames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    window.__benchStop = () => {
      watch.running = false;
      observer.disconnect();
      const ms = performance.now() - watch.start;
      return { longest: watch.longest, at: watch.at, fps: (watch.frames * 1000) / ms, ms };
    };
  })()`);
const stopWatch = (page: Page) => page.evaluate("window.__benchStop()") as Promise<Watched>;

const longest = ({ longest: ms, at }: Watched) => (ms === 0 ? "no task over 50 ms" : `longest task ${ms.toFixed(0)} ms (${(at / 1000).toFixed(2)} s in)`);

async function main() {
  const service = await startService({ port: 0, testMode: true, webDist: PAGES });
  const browser = await launchChromium();
  try {
    for (const size of SIZES) {
      for (const grand of [false, true]) {
        const page = await browser.newPage({ viewport: size });
        await page.goto(`${service.url}/pages/hiring.html?name=Scout${grand ? "&grand=1" : ""}`);
        await page.getByRole("button", { name: "Hire" }).waitFor();
        // A look is picked first, as on the road to a hire; its sound starts the page's audio,
        // which the page-wide click sounds of the program would have started already.
        await page.getByRole("radio", { name: "Heart" }).click();
        await page.waitForTimeout(300);
        await startWatch(page);
        await page.waitForTimeout(IDLE_MS);
        const idle = await stopWatch(page);

        await startWatch(page);
        await page.getByRole("button", { name: "Hire" }).click();
        await page.getByText("Chat opened").waitFor({ timeout: 15_000 });
        const hiring = await stopWatch(page);
        const what = grand ? "hiring + warp finale" : "hiring lines";
        console.log(
          `hiring ${size.width}x${size.height}: idle ${longest(idle)} at ${idle.fps.toFixed(1)} fps; ` +
            `${what} (${(hiring.ms / 1000).toFixed(1)} s) ${longest(hiring)} at ${hiring.fps.toFixed(1)} fps, ` +
            `frame-rate ratio ${(hiring.fps / idle.fps).toFixed(2)} (target: no task over 50 ms)`,
        );
        await page.close();
      }
    }
  } finally {
    await browser.close();
    await service.close();
  }
}

void main();
