// A voice conversation with a bot in real Chromium against the seeded stand-in, with a fake
// microphone that plays a WAV file this test writes: the conversation starts, the transcript of
// what the "user" said arrives, the reply streams and is played sentence by sentence, the user
// cuts in, a language change the service refuses goes back with its sentence, and the
// conversation ends. Screenshots at two window sizes are saved under the test output.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { lastReply, messageBox } from "../lib/chat-page.ts";
import { openSeededPage, signInAsSeed } from "../lib/seeded-page.ts";
import type { RunningService } from "../service/main.ts";
import { wavFile } from "../service/routes-voice.ts";

const RATE = 16_000;

/**
 * What the microphone "hears", looped: a short quiet, 1.3 s of speech-like sound (a wavering
 * tone in syllables) and 4.5 s of quiet.
 */
function microphoneWav(): Buffer {
  const seconds = (s: number) => Math.round(s * RATE);
  const samples = new Int16Array(seconds(0.3 + 1.3 + 4.5));
  const start = seconds(0.3);
  for (let i = 0; i < seconds(1.3); i += 1) {
    const t = i / RATE;
    const syllable = 0.55 + 0.45 * Math.sin(2 * Math.PI * 4 * t);
    const pitch = 160 + 40 * Math.sin(2 * Math.PI * 1.5 * t);
    samples[start + i] = Math.round(Math.sin(2 * Math.PI * pitch * t) * syllable * 14_000);
  }
  return wavFile(samples, RATE);
}

const SIZES = [
  { width: 900, height: 600 },
  { width: 1400, height: 700 },
];

async function fitsTheWindow(page: Page, name: string): Promise<void> {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= size.width, `${name} at ${size.width}: ${wide} px wide`);
    const box = await page.getByRole("region", { name: "Voice chat with Mira" }).boundingBox();
    assert.ok(box && box.x + box.width <= size.width + 1, `${name} at ${size.width}: the panel leaves the window`);
    await page.screenshot({ path: outputPath(`voice-chat-${name}-${size.width}x${size.height}.png`) });
  }
}

describe("a voice conversation in the crew chat", () => {
  let service: RunningService;
  let browser: Browser;
  let page: Page;
  const panel = () => page.getByRole("region", { name: "Voice chat with Mira" });
  const requests = async () => ((await (await fetch(`${service.url}/__test/requests`)).json()) as { data: { method: string; path: string; status: number }[] }).data;

  before(async () => {
    const wav = outputPath("voice-chat-microphone.wav");
    writeFileSync(wav, microphoneWav());
    ({ service, browser, page } = await openSeededPage([
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-audio-capture=${wav}`,
      "--autoplay-policy=no-user-gesture-required",
    ]));
    // Every clip the page plays, and every one that played to its end.
    await page.context().addInitScript(() => {
      const played: { type: string; ended: boolean }[] = [];
      (window as unknown as { __voicePlayed: typeof played }).__voicePlayed = played;
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        const entry = { type: this.src.slice(5, this.src.indexOf(";")), ended: false };
        played.push(entry);
        this.addEventListener("ended", () => (entry.ended = true), { once: true });
        return play.call(this);
      };
    });
    await page.reload();
    await signInAsSeed(page);
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).click();
    await messageBox(page).waitFor();
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("starts, hears the user and sends what was said into the chat", async () => {
    await page.getByRole("button", { name: "Start voice chat" }).click();
    await panel().waitFor();
    assert.equal(await page.getByRole("button", { name: "End voice chat" }).getAttribute("aria-pressed"), "true");
    // The partial transcript shows in the caption while the user is still speaking.
    await panel().getByText(/^Tell me/).waitFor({ timeout: 15_000 });
    await fitsTheWindow(page, "hearing");
    await page.locator('[data-chat-role="user"]').last().getByText("Tell me a story about the sea").waitFor({ timeout: 10_000 });
  });

  it("speaks the streamed reply sentence by sentence, and the user cuts in", async () => {
    await panel().getByText("Speaking", { exact: true }).waitFor({ timeout: 15_000 });
    await panel().getByText("Press stop to cut in.").waitFor();
    await fitsTheWindow(page, "speaking");
    // The second sentence is spoken after the first one played to its end.
    await panel().getByText(/Every morning it counted the waves/).waitFor({ timeout: 15_000 });
    const played = await page.evaluate(() => (window as unknown as { __voicePlayed: { type: string; ended: boolean }[] }).__voicePlayed);
    assert.ok(played.length >= 2, `${played.length} clips played`);
    assert.ok(played.every((clip) => clip.type === "audio/wav"), JSON.stringify(played));
    assert.equal(played[0]?.ended, true, "the first sentence played to its end");

    await panel().getByRole("button", { name: "Stop" }).click();
    await panel().getByText("Listening", { exact: true }).waitFor();
    assert.equal(await panel().getByRole("button", { name: "Stop" }).isDisabled(), true);
    const speaks = (await requests()).filter((r) => r.method === "POST" && r.path.endsWith("/speak"));
    assert.ok(speaks.length >= 2 && speaks.every((r) => r.status === 200), JSON.stringify(speaks));
    // Stopping the speech keeps the reply in the chat.
    await lastReply(page).getByText(/Once upon a time/).waitFor();
  });

  it("goes on listening: the next words are sent and answered", async () => {
    await page.locator('[data-chat-role="user"]').last().getByText("Thanks that was lovely").waitFor({ timeout: 20_000 });
    await lastReply(page).getByText("Hello, I am on it. Here is the answer.").waitFor({ timeout: 10_000 });
  });

  it("puts a refused language change back and says why, then takes the next one", async () => {
    await fetch(`${service.url}/__test/route`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ path: "/voice/settings", method: "PATCH", count: 1, fail: { status: 503, code: "SERVICE_UNAVAILABLE", message: "down" } }),
    });
    const language = panel().getByRole("button", { name: /^Language:/ });
    await language.click();
    await page.getByRole("menuitemradio", { name: /Tamil/ }).click();
    await panel().getByRole("alert").waitFor();
    assert.equal(await language.getAttribute("aria-label"), "Language: Auto");
    await fitsTheWindow(page, "refused");

    await language.click();
    await page.getByRole("menuitemradio", { name: /English \(India\)/ }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label^="Language:"]')?.getAttribute("aria-label") === "Language: English (India)");
    assert.equal(await panel().getByRole("alert").count(), 0);
    const settings = (await requests()).filter((r) => r.method === "PATCH" && r.path === "/api/v1/voice/settings").map((r) => r.status);
    assert.deepEqual(settings, [503, 200]);
    // The engine listens again in the new language through a fresh speech-to-text address.
    assert.ok((await requests()).some((r) => r.method === "POST" && r.path.endsWith("/stt") && r.status === 200));
  });

  it("ends the conversation and the panel goes away", async () => {
    await panel().getByRole("button", { name: "End" }).click();
    await panel().waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Start voice chat" }).waitFor();
    const ends = (await requests()).filter((r) => r.method === "DELETE" && r.path.startsWith("/api/v1/voice/sessions/"));
    assert.deepEqual(ends.map((r) => r.status), [204]);
    await page.screenshot({ path: outputPath("voice-chat-ended-1400x700.png") });
  });
});
