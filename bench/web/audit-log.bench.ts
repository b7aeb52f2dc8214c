// The audit log in Chromium against the seeded stand-in, one run, ratios: a log of 10,000 events
// against one of 500, each opened and then scrolled to its end (every older page shown in turn
// and the oldest event drawn):
//
// 1. Opened: the time from choosing the section until its first rows show.
// 2. Scrolled to the end: the time from pressing "Show older" until that page's rows show, the
//    slowest of them, and the time from scrolling to the bottom until the oldest event is drawn.
//    Target: the 10,000's at most 3 x the 500's, since the table draws only the rows near the
//    view and rows are made once per event.
// 3. The longest task while opening and scrolling. Target: none over 50 ms.
//
// Uses the built page (web/dist; built when missing). A script, not a test: run it and read the numbers.
//
//   cd /work/main/e2e && VESKO_ROOT=/work/main node --import tsx ../bench/web/audit-log.bench.ts
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { ROOT } from "../../e2e/lib/browser.ts";
import { openSeededPage, signInAsSeed } from "../../e2e/lib/seeded-page.ts";
import { recordAudit } from "../../e2e/service/routes-audit.ts";
import { SEED_MIRA_ID } from "../../e2e/service/seed.ts";

const ROUNDS = Number(process.env.ROUNDS ?? 3);

if (!existsSync(resolve(ROOT, "web/dist/index.html"))) {
  execFileSync("npx", ["vite", "build"], { cwd: resolve(ROOT, "web"), stdio: "inherit" });
}

/** Starts collecting the page's long tasks; the answer reads and resets the longest so far. */
async function watchLongTasks(page: Page) {
  await page.evaluate(`(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
    }).observe({ type: "longtask", buffered: false });
  })()`);
  return async () => {
    const longest = (await page.evaluate("window.__longest")) as number;
    await page.evaluate("window.__longest = 0");
    return longest;
  };
}

async function main() {
  const { page, service, browser } = await openSeededPage();
  const store = service.store;
  const org = store.agents.get(SEED_MIRA_ID)!.org_id;
  const tools = ["web_search", "mcp__mail__send_email", "read_sheet", "mcp__crm__find_contact", "draft_page"];
  const decisions = ["allowed", "allowed", "approved", "denied", "blocked", "granted"] as const;

  /** The workspace's log holds `count` events from now on; event i is "Record i". */
  const fill = (count: number) => {
    store.audit.clear();
    const began = Date.now() - count * 60_000;
    for (let i = 0; i < count; i += 1) {
      recordAudit(store, {
        org_id: org,
        agent_id: SEED_MIRA_ID,
        tool: tools[i % tools.length]!,
        tool_name: `Record ${i}`,
        decision: decisions[i % decisions.length]!,
        summary: `Look up record ${i}`,
        input: { query: `record ${i}`, limit: 10 },
        created_at: new Date(began + i * 60_000).toISOString(),
        duration_ms: (i * 37) % 20_000,
      });
    }
  };

  const rowShown = (name: string) => page.getByRole("table", { name: "Audit events" }).getByRole("row", { name: new RegExp(`${name}\\b`) });

  const run = async (count: number) => {
    fill(count);
    // A fresh page, so nothing is cached.
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    // The dashboard's own start is not the log's.
    await page.waitForTimeout(1_500);
    const longest = await watchLongTasks(page);
    const opened = Date.now();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^Audit/ }).click();
    await rowShown(`Record ${count - 1}`).waitFor();
    const open = Date.now() - opened;
    const openLongest = await longest();

    const more = page.getByRole("button", { name: "Show older" });
    const pages: number[] = [];
    for (let shown = Math.min(50, count); shown < count; shown += 50) {
      const asked = Date.now();
      await more.click();
      // The newest event of the page asked for, once it is in the table's rows.
      await page.waitForFunction(`document.querySelector('[aria-label="Audit events"]').getAttribute("aria-rowcount") === "${Math.min(count, shown + 50) + 1}"`, undefined, { polling: "raf" });
      pages.push(Date.now() - asked);
    }
    const scrolled = Date.now();
    await page.locator(".vk-section-page").evaluate((scroller) => scroller.scrollTo({ top: scroller.scrollHeight }));
    await rowShown("Record 0").waitFor();
    const toEnd = Date.now() - scrolled;
    return { open, slowest: Math.max(...pages), median: median(pages), toEnd, pages: pages.length, openLongest, longest: await longest() };
  };

  const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? 0;
  try {
    await signInAsSeed(page);
    await page.setViewportSize({ width: 1400, height: 700 });
    const small: Awaited<ReturnType<typeof run>>[] = [];
    const large: Awaited<ReturnType<typeof run>>[] = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      small.push(await run(500));
      large.push(await run(10_000));
    }
    const of = (runs: typeof small, pick: (r: (typeof small)[number]) => number) => median(runs.map(pick));
    const ratio = (a: number, b: number) => (a / Math.max(1, b)).toFixed(2);
    const longestText = (ms: number) => (ms === 0 ? "no task over 50 ms" : `longest task ${ms.toFixed(0)} ms`);
    const [so, lo] = [of(small, (r) => r.open), of(large, (r) => r.open)];
    console.log(`audit: opened, first rows shown: 500 events ${so} ms, 10,000 events ${lo} ms (median of ${ROUNDS}), ratio ${ratio(lo, so)}`);
    const [ss, ls] = [of(small, (r) => r.slowest), of(large, (r) => r.slowest)];
    const [sm, lm] = [of(small, (r) => r.median), of(large, (r) => r.median)];
    console.log(`audit: "Show older" until the end, slowest page shown: 500 events ${ss} ms over ${small[0]!.pages} pages, 10,000 events ${ls} ms over ${large[0]!.pages} pages, ratio ${ratio(ls, ss)} (target: at most 3); median page ${sm} ms and ${lm} ms`);
    const [se, le] = [of(small, (r) => r.toEnd), of(large, (r) => r.toEnd)];
    console.log(`audit: scrolled to the bottom, oldest event drawn: 500 events ${se} ms, 10,000 events ${le} ms, ratio ${ratio(le, se)} (target: at most 3)`);
    const [sl, ll] = [Math.max(...small.map((r) => r.longest)), Math.max(...large.map((r) => r.longest))];
    const [sol, lol] = [Math.max(...small.map((r) => r.openLongest)), Math.max(...large.map((r) => r.openLongest))];
    console.log(`audit: opening, 500 events ${longestText(sol)}, 10,000 events ${longestText(lol)}; scrolling to the end, 500 events ${longestText(sl)}, 10,000 events ${longestText(ll)} (target: no task over 50 ms)`);
  } finally {
    await browser.close();
    await service.close();
  }
}

void main();
