// The open chat in Chromium against the stand-in service, one run, ratios:
//
// 1. Streaming: while the service streams 200 `delta` frames a second into the open chat, the
//    longest task and the frame rate, against the same page idle. Target: no task over 50 ms.
// 2. History: the time from the history's arrival until the chat shows its last message
//    scrolled to the bottom, for 2,000 messages against 200 (the chat first draws only its newest
//    page, so this stays near 1); then the user's road through it: scrolling up with the wheel
//    until the first message shows, page by page. Target: the slowest page of the 2,000 at most
//    3 x the slowest page of the 200, so a long history costs more pages, never slower ones.
//
// Builds the test pages when they are missing. A script, not a test: run it and read the numbers.
//
//   cd /work/main/e2e && VESKO_ROOT=/work/main node --import tsx ../bench/web/crew-chat.bench.ts
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { launchChromium, ROOT } from "../../e2e/lib/browser.ts";
import { startService } from "../../e2e/service/main.ts";

const PAGES = resolve(ROOT, "web/dist-pages");
const WINDOW_MS = 3_000;
const RATE = 200;
const HISTORY_ROUNDS = 5;

if (!existsSync(resolve(PAGES, "pages/crew-chat.html"))) {
  execFileSync("npm", ["run", "build:pages"], { cwd: resolve(ROOT, "web"), stdio: "inherit" });
}

async function main() {
const service = await startService({ port: 0, testMode: true, seed: true, webDist: PAGES });
const browser = await launchChromium();

async function api<T>(path: string, init: RequestInit = {}, token?: string): Promise<T> {
  const headers: Record<string, string> = { "content-type": "application/json" };
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(`${service.url}${path}`, { ...init, headers });
  const body = (await res.json()) as { data: T };
  return body.data;
}

const push = (frame: Record<string, unknown>) => api("/__test/chat/push", { method: "POST", body: JSON.stringify({ frame }) });

/** Longest task and frames per second in the page over the next `ms`. */
async function measure(page: Page, ms: number, during?: () => Promise<void>) {
  // Written as text so that the bundler's helpers never reach the page.
  const watch = page.evaluate(`new Promise((done) => {
    let longest = 0;
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
    });
    observer.observe({ type: "longtask", buffered: false });
    let frames = 0;
    const start = performance.now();
    const tick = () => {
      frames++;
      if (performance.now() - start < ${ms}) requestAnimationFrame(tick);
      else {
        observer.disconnect();
        done({ longest, fps: (frames * 1000) / (performance.now() - start) });
      }
    };
    requestAnimationFrame(tick);
  })`) as Promise<{ longest: number; fps: number }>;
  await during?.();
  return watch;
}

try {
  const login = await api<{ access_token: string }>("/api/v1/auth/login", { method: "POST", body: JSON.stringify({ email: "demo@vesko.test", password: "vesko-demo-2026" }) });
  const token = login.access_token;
  const orgs = await api<{ id: string }[]>("/api/v1/organizations", {}, token);
  const bots = await api<{ id: string }[]>(`/api/v1/agents?org_id=${orgs[0]!.id}`, {}, token);
  const agent = bots[0]!.id;

  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(`${service.url}/pages/crew-chat.html`);
  await page.getByRole("textbox", { name: /^Message / }).waitFor();

  // ---- streaming ----
  const idle = await measure(page, WINDOW_MS);
  await push({ type: "queued", turn_id: "bench", agent_id: agent });
  const streaming = await measure(page, WINDOW_MS, async () => {
    const began = Date.now();
    let sent = 0;
    while (Date.now() - began < WINDOW_MS) {
      const due = Math.floor(((Date.now() - began) / 1000) * RATE);
      const batch: Promise<unknown>[] = [];
      for (; sent < due; sent++) batch.push(push({ type: "delta", turn_id: "bench", agent_id: agent, text: sent % 40 === 39 ? "\n\n" : `word${sent} ` }));
      await Promise.all(batch);
      await new Promise((r) => setTimeout(r, 5));
    }
  });
  await push({ type: "done", turn_id: "bench", agent_id: agent });
  // The numbers mean nothing unless the frames reached the chat.
  await page.getByTestId("chat-scroll").getByText(/word100 /).waitFor();
  // The browser reports only tasks of 50 ms and more, so 0 means none of them.
  const longest = (ms: number) => (ms === 0 ? "no task over 50 ms" : `longest task ${ms.toFixed(0)} ms`);
  console.log(`streaming: idle ${longest(idle.longest)} at ${idle.fps.toFixed(1)} fps`);
  console.log(`streaming: ${RATE} deltas/s ${longest(streaming.longest)} at ${streaming.fps.toFixed(1)} fps, frame-rate ratio ${(streaming.fps / idle.fps).toFixed(2)} (target: no task over 50 ms)`);

  // ---- history ----
  const history = (count: number) =>
    Array.from({ length: count }, (_, i) => ({
      id: `h${count}-${i}`,
      sender_type: i % 2 === 0 ? "USER" : "ASSISTANT",
      content: i === count - 1 ? `last of ${count}` : `Message ${i}: ${"some words of an earlier reply ".repeat(4)}`,
      created_at: new Date(Date.now() - (count - i) * 60_000).toISOString(),
    }));
  const shown = async (count: number) => {
    await push({ type: "session", agent_id: agent, messages: [] });
    await page.getByText(/show up here\./).waitFor();
    const began = Date.now();
    await push({ type: "session", agent_id: agent, messages: history(count) });
    await page.waitForFunction(`(() => {
      const area = document.querySelector('[data-testid="chat-scroll"]');
      if (!area || !area.textContent.includes("last of ${count}")) return false;
      return area.scrollHeight - area.scrollTop - area.clientHeight < 80;
    })()`, undefined, { polling: "raf", timeout: 60_000 });
    return Date.now() - began;
  };
  const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]!;
  const small: number[] = [];
  const large: number[] = [];
  for (let round = 0; round < HISTORY_ROUNDS; round++) {
    small.push(await shown(200));
    large.push(await shown(2_000));
  }
  const s = median(small);
  const l = median(large);
  console.log(`history: shown after arrival, 200 messages ${s} ms, 2,000 messages ${l} ms (median of ${HISTORY_ROUNDS}), ratio ${(l / Math.max(1, s)).toFixed(2)}`);

  /** Scrolls up with the wheel until the first message is drawn; the time of each page it takes. */
  const oldestShown = `(() => {
    const area = document.querySelector('[data-testid="chat-scroll"]');
    const found = /Message (\\d+):/.exec(area ? area.textContent : "");
    return found ? Number(found[1]) : -1;
  })()`;
  const road = async (count: number) => {
    // A fresh page, so the chat starts again from its newest page of messages.
    await page.reload();
    await page.getByRole("textbox", { name: /^Message / }).waitFor();
    await shown(count);
    const area = await page.getByTestId("chat-scroll").boundingBox();
    await page.mouse.move(area!.x + area!.width / 2, area!.y + area!.height / 2);
    const pages: number[] = [];
    const began = Date.now();
    for (let oldest = (await page.evaluate(oldestShown)) as number; oldest > 0; ) {
      const started = Date.now();
      await page.mouse.wheel(0, -1_000_000);
      await page.waitForFunction(`${oldestShown} < ${oldest}`, undefined, { polling: "raf", timeout: 60_000 });
      pages.push(Date.now() - started);
      oldest = (await page.evaluate(oldestShown)) as number;
    }

    return { total: Date.now() - began, pages };
  };
  const smallRoad: { total: number; pages: number[] }[] = [];
  const largeRoad: { total: number; pages: number[] }[] = [];
  for (let round = 0; round < HISTORY_ROUNDS; round++) {
    smallRoad.push(await road(200));
    largeRoad.push(await road(2_000));
  }
  const slowest = (runs: { pages: number[] }[]) => median(runs.map((run) => Math.max(...run.pages)));
  const totals = (runs: { total: number }[]) => median(runs.map((run) => run.total));
  const [sp, lp] = [slowest(smallRoad), slowest(largeRoad)];
  console.log(`history: scrolled up to the first message, 200 messages ${totals(smallRoad)} ms over ${smallRoad[0]!.pages.length} page(s), 2,000 messages ${totals(largeRoad)} ms over ${largeRoad[0]!.pages.length} pages (median of ${HISTORY_ROUNDS})`);
  console.log(`history: slowest page while scrolling up, 200 messages ${sp} ms, 2,000 messages ${lp} ms, ratio ${(lp / Math.max(1, sp)).toFixed(2)} (target: at most 3)`);
} finally {
  await browser.close();
  await service.close();
}
}

void main();
