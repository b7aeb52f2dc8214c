// The marketplace's Bots tab in Chromium against the stand-in, one run: a community of 2,000
// templates against one of 200. For each, the time from choosing "Community" until its count
// and cards show, and from choosing a category until the filtered count shows (median of 5
// rounds each), their ratios (target: at most 3), and the longest task while it all ran
// (target: under 50 ms; the browser reports only tasks of 50 ms and more, so 0 means none).
//
// Builds the test pages when they are missing. A script, not a test: run it and read the numbers.
//
//   cd e2e && node --import tsx ../bench/web/market.bench.ts
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchChromium, ROOT } from "../../e2e/lib/browser.ts";
import { startService } from "../../e2e/service/main.ts";
import { SEED_EMAIL } from "../../e2e/service/seed.ts";
import type { Store } from "../../e2e/service/store.ts";

const PAGES = resolve(ROOT, "web/dist-pages");
const ROUNDS = 5;
const SIZES = [200, 2_000] as const;

if (!existsSync(resolve(PAGES, "pages/market.html"))) {
  execFileSync("npm", ["run", "build:pages"], { cwd: resolve(ROOT, "web"), stdio: "inherit" });
}

/** `count` public templates, half of them in each category, published from the seeded workspace. */
function fill(store: Store, count: number): void {
  const user = store.userByEmail(SEED_EMAIL)!;
  const orgId = [...store.workspaces.values()][0]!.id;
  store.templates.clear();
  for (let i = 0; i < count; i += 1) {
    const name = `Template ${i}`;
    store.templates.set(`tpl-bench-${i}`, {
      id: `tpl-bench-${i}`,
      org_id: orgId,
      publisher_id: user.id,
      publisher: "Dana Demo",
      source_agent_id: null,
      description: `Does job number ${i} for you, every day, and writes down what it did.`,
      category_id: i % 2 === 0 ? "cat-sales" : "cat-research",
      visibility: "PUBLIC",
      status: "ACTIVE",
      base_installs: (i * 7919) % 20_000,
      created_at: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
      versions: [{ version: 1, changelog: "", published_at: "2026-01-01T00:00:00.000Z", name, title: "A helper", instruction: "Help.", icon: "research:teal", model: "auto", tools: [], mcp_servers: [] }],
    });
  }
}

const startWatch = (page: Page) =>
  // Written as text so that the bundler's helpers never reach the page.
  page.evaluate(`(() => {
    const watch = { longest: 0 };
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) watch.longest = Math.max(watch.longest, entry.duration);
    });
    observer.observe({ type: "longtask", buffered: false });
    window.__benchStop = () => { observer.disconnect(); return watch.longest; };
  })()`);
const stopWatch = (page: Page) => page.evaluate("window.__benchStop()") as Promise<number>;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function timed(action: () => Promise<void>): Promise<number> {
  const start = performance.now();
  await action();
  return performance.now() - start;
}

async function measure(browser: Browser, url: string, count: number) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 700 } });
  await page.goto(`${url}/pages/market.html?view=catalog`);
  await page.getByRole("button", { name: "Lead Finder" }).waitFor();
  await startWatch(page);
  const shown: number[] = [];
  const filtered: number[] = [];
  // Clicks and waits through plain selectors: the test driver's text queries walk the whole page
  // and would show up as long tasks of their own.
  const scope = (name: string) => page.click(`[role=tablist][aria-label="Where from"] >> css=[role=tab] >> text="${name}"`);
  const category = (name: string) => page.click(`[aria-label="Filter by category"] >> css=button >> text="${name}"`);
  const showing = (text: string, cards: number) =>
    page.waitForFunction(
      `document.querySelector(".vesko-mk-results > p")?.textContent === ${JSON.stringify(text)} && document.querySelectorAll(".vesko-mk-grid > button").length === ${cards}`,
      undefined,
      { polling: "raf" },
    );
  for (let round = 0; round < ROUNDS; round += 1) {
    // Each round asks anew: another scope and category are other cache keys, read again.
    await scope("Official");
    await category("All");
    await showing("4 bots", 4);
    shown.push(await timed(async () => {
      await scope("Community");
      await showing(`${count} bots`, 24);
    }));
    filtered.push(await timed(async () => {
      await category("Research");
      await showing(`${count / 2} bots`, 24);
    }));
  }
  const longest = await stopWatch(page);
  await page.close();
  return { shown: median(shown), filtered: median(filtered), longest };
}

async function main() {
  const service = await startService({ port: 0, testMode: true, seed: true, webDist: PAGES });
  const browser = await launchChromium();
  try {
    const results: Record<number, Awaited<ReturnType<typeof measure>>> = {};
    for (const count of SIZES) {
      fill(service.store, count);
      results[count] = await measure(browser, service.url, count);
    }
    const small = results[200]!;
    const large = results[2_000]!;
    const longest = (ms: number) => (ms === 0 ? "no task over 50 ms" : `longest task ${ms.toFixed(0)} ms`);
    for (const count of SIZES) {
      const r = results[count]!;
      console.log(`market ${count} templates: shown ${r.shown.toFixed(0)} ms, category filter ${r.filtered.toFixed(0)} ms (median of ${ROUNDS}), ${longest(r.longest)}`);
    }
    console.log(
      `market 2000 vs 200: shown ratio ${(large.shown / small.shown).toFixed(2)}, category filter ratio ${(large.filtered / small.filtered).toFixed(2)} ` +
        `(target: at most 3), ${longest(Math.max(small.longest, large.longest))} (target: under 50 ms)`,
    );
  } finally {
    await browser.close();
    await service.close();
  }
}

void main();
