// A voice conversation in Chromium against the seeded stand-in, one run: a reply of about 2,000
// deltas streaming at 200 a second while the conversation speaks it sentence by sentence, against
// the same page idle with the conversation open and listening. Prints the longest task of each
// (target: under 50 ms; the browser reports only tasks of 50 ms and more, so 0 means none), the
// deltas' rate as the page saw them, and how many sentences were sent to be spoken.
//
// A script, not a test: run it and read the numbers.
//
//   cd e2e && node --import tsx ../bench/web/voice-stream.bench.ts
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { messageBox } from "../../e2e/lib/chat-page.ts";
import { openSeededPage, signInAsSeed } from "../../e2e/lib/seeded-page.ts";
import { wavFile } from "../../e2e/service/routes-voice.ts";

const RATE = 16_000;
const IDLE_MS = 5_000;

/** 0.3 s of quiet, 1.3 s of a wavering tone in syllables, then a long quiet. */
function microphoneWav(): Buffer {
  const seconds = (s: number) => Math.round(s * RATE);
  const samples = new Int16Array(seconds(0.3 + 1.3 + 30));
  const start = seconds(0.3);
  for (let i = 0; i < seconds(1.3); i += 1) {
    const t = i / RATE;
    const syllable = 0.55 + 0.45 * Math.sin(2 * Math.PI * 4 * t);
    samples[start + i] = Math.round(Math.sin(2 * Math.PI * (160 + 40 * Math.sin(3 * Math.PI * t)) * t) * syllable * 14_000);
  }
  return wavFile(samples, RATE);
}

const startWatch = (page: Page) =>
  page.evaluate(`(() => {
    const watch = { longest: 0, start: performance.now() };
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) watch.longest = Math.max(watch.longest, entry.duration);
    });
    observer.observe({ type: "longtask", buffered: false });
    window.__benchStop = () => {
      observer.disconnect();
      return { longest: watch.longest, ms: performance.now() - watch.start };
    };
  })()`);
const stopWatch = (page: Page) => page.evaluate("window.__benchStop()") as Promise<{ longest: number; ms: number }>;
const longest = (ms: number) => (ms === 0 ? "no task over 50 ms" : `longest task ${ms.toFixed(0)} ms`);

async function main() {
  const wav = join(mkdtempSync(join(tmpdir(), "vesko-voice-bench-")), "mic.wav");
  writeFileSync(wav, microphoneWav());
  const { service, browser, page } = await openSeededPage([
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    `--use-file-for-fake-audio-capture=${wav}`,
    "--autoplay-policy=no-user-gesture-required",
  ]);
  try {
    // What the user "says" asks for the long reply.
    await fetch(`${service.url}/__test/voice`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ utterances: ["Read me the longread please"] }),
    });
    // Counts the socket's delta frames as the page receives them.
    await page.context().addInitScript(() => {
      const seen = { deltas: 0, first: 0, last: 0 };
      (window as unknown as { __deltas: typeof seen }).__deltas = seen;
      const Native = window.WebSocket;
      window.WebSocket = class extends Native {
        constructor(url: string | URL, protocols?: string | string[]) {
          super(url, protocols);
          this.addEventListener("message", (event) => {
            if (typeof event.data === "string" && event.data.includes('"type":"delta"')) {
              seen.deltas += 1;
              seen.last = performance.now();
              if (seen.first === 0) seen.first = seen.last;
            }
          });
        }
      };
    });
    await page.reload();
    await signInAsSeed(page);
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).click();
    await messageBox(page).waitFor();

    await page.getByRole("button", { name: "Start voice chat" }).click();
    await page.locator(".vesko-voice-panel").waitFor();
    await startWatch(page);
    await page.waitForTimeout(IDLE_MS);
    const idle = await stopWatch(page);

    await startWatch(page);
    await page.locator('[data-chat-role="user"]').last().getByText("Read me the longread please").waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => (window as unknown as { __deltas: { deltas: number } }).__deltas.deltas >= 1900, null, { timeout: 60_000, polling: 200 });
    await page.waitForTimeout(500);
    const streaming = await stopWatch(page);
    const deltas = (await page.evaluate("window.__deltas")) as { deltas: number; first: number; last: number };
    const log = ((await (await fetch(`${service.url}/__test/requests`)).json()) as { data: Array<{ method: string; path: string }> }).data;
    const spoken = log.filter((r) => r.method === "POST" && r.path.endsWith("/speak")).length;

    console.log(`voice stream: idle with the conversation listening (${IDLE_MS / 1000} s): ${longest(idle.longest)}`);
    console.log(
      `voice stream: ${deltas.deltas} deltas at ${((deltas.deltas * 1000) / (deltas.last - deltas.first)).toFixed(0)}/s with speech on ` +
        `(${(streaming.ms / 1000).toFixed(1)} s): ${longest(streaming.longest)} (target: under 50 ms), ${spoken} speech requests`,
    );
  } finally {
    await browser.close();
    await service.close();
  }
}

void main();
