// The crew list of a big workspace in Chromium against the stand-in, one run, ratios:
//
// A crew of 300 bots in 20 departments with 30 pins against a crew of 30 bots in 2 departments
// with 3 pins (the seed's own bots are taken out first):
// 1. Shown: from the start of the page's navigation until the list shows its last pin and its
//    last department; and again on coming back to the crew from another section. Target: at
//    most 3 x the small crew's.
// 2. Reorder: from dropping the second pin on the first until the list shows the new order (the
//    drag is dispatched in the page, so the test driver's own element lookups are not counted).
//    Target: at most 3 x the small crew's.
// 3. The longest task of the page while coming back to the crew and while reordering; also the
//    longest task of the first load, which includes starting the page itself. Target: under
//    50 ms.
//
// Uses web/dist; build it first (cd web && npx vite build). A script, not a test: run it and read
// the numbers.
//
//   cd e2e && VESKO_ROOT=$PWD/.. node --import tsx ../bench/web/crew-spaces.bench.ts
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { launchChromium, ROOT } from "../../e2e/lib/browser.ts";
import { openSessionPage } from "../../e2e/lib/seeded-page.ts";
import { startService } from "../../e2e/service/main.ts";
import { SEED_EMAIL } from "../../e2e/service/seed.ts";

const WEB_DIST = resolve(ROOT, "web/dist");
const SIZES = [
  { bots: 30, departments: 2, pins: 3 },
  { bots: 300, departments: 20, pins: 30 },
] as const;

interface Result {
  loadMs: number;
  loadTaskMs: number;
  returnMs: number;
  returnTaskMs: number;
  reorderMs: number;
  reorderTaskMs: number;
}

type Probe = { __longest: number; __dropAt: number };

async function run(size: (typeof SIZES)[number]): Promise<Result> {
  const service = await startService({ port: 0, testMode: true, seed: true, webDist: WEB_DIST });
  const browser = await launchChromium();
  try {
    const store = service.store;
    const user = store.userByEmail(SEED_EMAIL)!;
    const org = [...store.workspaces.values()].find((w) => store.activeMembership(user.id, w.id))!;
    for (const agent of store.agentsOf(org.id)) store.agents.delete(agent.id);
    store.groups.clear();
    store.departments.clear();
    const bots = Array.from({ length: size.bots }, (_, i) => store.createAgent(org.id, user, { name: `Bot ${String(i + 1).padStart(3, "0")}`, title: `Helper ${i + 1}` }));
    // The pinned bots first; the rest spread over the departments.
    const rest = bots.slice(size.pins);
    for (let d = 0; d < size.departments; d += 1) {
      const id = `dep-${d}`;
      store.departments.set(id, { id, org_id: org.id, name: `Department ${String(d + 1).padStart(2, "0")}`, position: d, bot_ids: rest.filter((_, i) => i % size.departments === d).map((b) => b.id), group_ids: [] });
    }
    store.pins.set(org.id, bots.slice(0, size.pins).map((b) => ({ kind: "bot" as const, id: b.id })));
    const wanted = [bots[size.pins - 1]!.name, `Department ${String(size.departments).padStart(2, "0")}`];

    const page = await openSessionPage(browser, service.url, store.issueLogin(user), { width: 1400, height: 700 }, async (context) => {
      await context.addInitScript(() => {
        const w = window as unknown as Probe;
        w.__longest = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) w.__longest = Math.max(w.__longest, entry.duration);
        }).observe({ type: "longtask", buffered: true });
      });
    });
    /** performance.now() at the first frame whose crew list shows every wanted text. */
    const shownAt = async () =>
      (await (
        await page.waitForFunction(
          (texts) => {
            const text = document.querySelector('nav[aria-label="Crew"]')?.textContent ?? "";
            return texts.every((t) => text.includes(t)) ? performance.now() : false;
          },
          wanted,
          { polling: "raf", timeout: 30_000 },
        )
      ).jsonValue()) as number;
    const longest = async () => {
      await page.waitForTimeout(300);
      return page.evaluate(() => {
        const w = window as unknown as Probe;
        const value = w.__longest;
        w.__longest = 0;
        return value;
      });
    };

    const loadMs = await shownAt();
    const loadTaskMs = await longest();

    // Away to another section and back.
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Routines" }).click();
    await page.waitForFunction(() => !document.querySelector('nav[aria-label="Crew"]'));
    await longest();
    const back = await page.evaluate(() => performance.now());
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Crew" }).click();
    const returnMs = (await shownAt()) - back;
    const returnTaskMs = await longest();

    // Reorder: the second pin dropped on the first, as the browser's drag and drop would.
    const second = bots[1]!.name;
    const moved = page.waitForFunction(
      (name) => (document.querySelector('nav[aria-label="Crew"] section[aria-label="Pinned"] .vesko-crew-row')?.textContent?.includes(name) ? performance.now() : false),
      second,
      { polling: "raf", timeout: 30_000 },
    );
    moved.catch(() => {});
    // Written as text so that the bundler's helpers never reach the page.
    await page.evaluate(`(async () => {
      const rows = [...document.querySelectorAll('nav[aria-label="Crew"] section[aria-label="Pinned"] .vesko-crew-row')];
      const [target, dragged] = [rows[0], rows[1]];
      const dataTransfer = new DataTransfer();
      const fire = (element, type) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer }));
      fire(dragged, "dragstart");
      await new Promise((frame) => requestAnimationFrame(frame));
      fire(target, "dragover");
      window.__dropAt = performance.now();
      fire(target, "drop");
      fire(dragged, "dragend");
    })()`);
    const reorderMs = ((await (await moved).jsonValue()) as number) - (await page.evaluate(() => (window as unknown as Probe).__dropAt));
    const reorderTaskMs = await longest();
    return { loadMs, loadTaskMs, returnMs, returnTaskMs, reorderMs, reorderTaskMs };
  } finally {
    await browser.close();
    await service.close();
  }
}

async function main() {
  if (!existsSync(resolve(WEB_DIST, "index.html"))) throw new Error("build the page first: cd web && npx vite build");
  const [small, big] = [await run(SIZES[0]), await run(SIZES[1])];
  const line = (name: string, r: Result) =>
    `${name}: shown ${r.loadMs.toFixed(0)} ms after load (longest task ${r.loadTaskMs.toFixed(0)} ms), ${r.returnMs.toFixed(0)} ms on coming back (longest task ${r.returnTaskMs.toFixed(0)} ms); reorder ${r.reorderMs.toFixed(1)} ms (longest task ${r.reorderTaskMs.toFixed(0)} ms)`;
  console.log(line("30 bots, 2 departments, 3 pins", small));
  console.log(line("300 bots, 20 departments, 30 pins", big));
  const ratio = (a: number, b: number) => (a / Math.max(b, 1)).toFixed(2);
  console.log(
    `ratios: shown after load ${ratio(big.loadMs, small.loadMs)}, on coming back ${ratio(big.returnMs, small.returnMs)}, reorder ${ratio(big.reorderMs, small.reorderMs)} (targets <= 3); ` +
      `longest task coming back ${big.returnTaskMs.toFixed(0)} ms, reordering ${big.reorderTaskMs.toFixed(0)} ms (target < 50)`,
  );
}

void main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
