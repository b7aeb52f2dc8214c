// The voice panel beside a chat in real Chromium at two window sizes, and the built microphone
// worklet running in a real audio worklet. Screenshots are saved under the test output.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { outputPath, testPagesInChromium } from "../lib/browser.ts";

const SIZES = [
  { width: 900, height: 600 },
  { width: 1400, height: 700 },
];
const VIEWS = ["listening", "speaking", "last-minute", "long", "error", "limit"];

describe("voice panel", () => {
  const pages = testPagesInChromium();

  it("draws every state without pushing the frame wider than the window", async () => {
    for (const size of SIZES) {
      const page = await pages.browser.newPage({ viewport: size, reducedMotion: "reduce" });
      await page.addInitScript("globalThis.__name = (f) => f;");
      const errors: string[] = [];
      page.on("pageerror", (error) => errors.push(error.message));
      for (const view of VIEWS) {
        await page.goto(`${pages.url}/pages/voice-panel.html?view=${view}`);
        const panel = page.getByRole("region", { name: /^Voice chat with/ });
        await panel.waitFor();
        const wide = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(wide <= size.width, `${view} at ${size.width}: ${wide} px wide`);
        const box = await panel.boundingBox();
        assert.ok(box && box.x + box.width <= size.width + 1, `${view}: the panel leaves the window`);
        await page.screenshot({ path: outputPath(`voice-${view}-${size.width}x${size.height}.png`) });
      }
      await page.goto(`${pages.url}/pages/voice-panel.html?view=listening`);
      await page.getByRole("button", { name: /^Voice for Mira/ }).click();
      await page.getByRole("menu", { name: "Voice for Mira" }).waitFor();
      await page.screenshot({ path: outputPath(`voice-menu-${size.width}x${size.height}.png`) });
      await page.keyboard.press("Escape");
      await page.getByRole("menu", { name: "Voice for Mira" }).waitFor({ state: "detached" });
      await page.getByRole("button", { name: /^Language:/ }).click();
      await page.getByRole("menu", { name: "Language you speak" }).waitFor();
      await page.keyboard.press("ArrowDown");
      await page.screenshot({ path: outputPath(`voice-language-${size.width}x${size.height}.png`) });
      // Escape in a menu closes that menu only; the conversation ends on the next Escape.
      await page.keyboard.press("Escape");
      await page.getByRole("menu", { name: "Language you speak" }).waitFor({ state: "detached" });
      assert.equal(await page.getByRole("status").filter({ hasText: "Conversation ended" }).count(), 0);
      assert.ok(await page.getByRole("region", { name: "Voice chat with Mira" }).isVisible());
      await page.keyboard.press("Escape");
      await page.getByText("Conversation ended").waitFor();
      assert.equal(await page.getByRole("region", { name: "Voice chat with Mira" }).count(), 0);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  for (const rate of [48_000, 44_100, 8_000]) {
    it(`the built worklet turns one second at ${rate} Hz into ten 3,200-byte chunks`, async () => {
      const page = await pages.browser.newPage();
      await page.goto(`${pages.url}/pages/voice-panel.html?view=worklet&rate=${rate}`);
      await page.waitForFunction(() => document.title.startsWith("chunks") || document.title.startsWith("failed"));
      const title = await page.title();
      // A second of input gives 16,000 samples: ten full chunks, or nine when the last period
      // of the rendering does not quite close.
      assert.match(title, /^chunks (9|10) bytes 3200(,3200)*$/);
      await page.close();
    });
  }
});
