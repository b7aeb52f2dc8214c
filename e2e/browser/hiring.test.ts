// The look picker and the hiring sequence in Chromium: picking a look, the hiring screen's lines
// and its opening of the chat, the warp finale of a grand entry, and the same with reduced motion.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { Page } from "playwright-core";
import { outputPath, testPagesInChromium } from "../lib/browser.ts";
import { framesDrawn } from "../lib/facts.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";


const openedCount = (page: Page) => page.locator("[data-opened]").getAttribute("data-opened");

describe("the look picker and the hiring screen", () => {
  const pages = testPagesInChromium();

  it("picks a look, hires, and opens the chat once when the lines are done", async () => {
    const page = await pages.browser.newPage({ viewport: { width: 1400, height: 700 } });
    await page.goto(`${pages.url}/pages/hiring.html`);
    await page.getByRole("img", { name: "New bot: Note" }).waitFor();
    await shootAtReviewSizes(page, "hiring-look-empty");
    await page.getByLabel("Name").fill("Scout the research assistant with a very long name to see it wrap");
    await page.getByRole("radio", { name: "Heart" }).click();
    await page.getByRole("radio", { name: "Cobalt" }).click();
    await page.getByRole("img", { name: /: Heart, cobalt$/ }).waitFor();
    await shootAtReviewSizes(page, "hiring-look-picked");

    await page.getByRole("button", { name: "Hire" }).click();
    await page.getByText("Setting up its desk").waitFor();
    await shootAtReviewSizes(page, "hiring-screen");
    await page.getByText("Opening its chat").waitFor();
    await page.getByText("Chat opened").waitFor({ timeout: 10_000 });
    // The hiring screen is gone with its timers; an open still queued would have landed by now.
    await framesDrawn(page);
    assert.equal(await openedCount(page), "1");
    await page.close();
  });

  it("ends a grand entry in the warp, then opens the chat once", async () => {
    const page = await pages.browser.newPage({ viewport: { width: 1400, height: 700 } });
    await page.goto(`${pages.url}/pages/hiring.html?name=Scout&grand=1`);
    await page.getByRole("button", { name: "Hire" }).click();
    await page.getByRole("button", { name: "Open chat now" }).click();
    await page.getByText("Welcome to your crew").waitFor();
    assert.equal(await page.getByRole("button", { name: "Open chat now" }).isDisabled(), true);
    // The picture is of the warp on its way: the canvas has rings drawn on it.
    await page.waitForFunction(() => {
      // On a slow machine the warp may be over first; then the picture is of what follows it.
      if (document.querySelector("[data-opened]")) return true;
      const canvas = document.querySelector<HTMLCanvasElement>("canvas.vesko-warp-canvas");
      const pixels = canvas && canvas.width > 0 ? canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data : null;
      for (let at = 3; pixels && at < pixels.length; at += 4 * 97) if (pixels[at]! > 0) return true;
      return false;
    }, undefined, { polling: 100 });
    await page.screenshot({ path: outputPath("hiring-warp-1400x700.png") });
    await page.getByText("Chat opened").waitFor({ timeout: 10_000 });
    assert.equal(await openedCount(page), "1");
    await page.close();
  });

  // Each row: the motion the page is shown with, and whether the warp is drawn before the chat opens.
  for (const [motion, drawn] of [["reduce", false], ["no-preference", true]] as const) {
    it(`${drawn ? "draws" : "skips"} the warp with ${motion === "reduce" ? "reduced motion" : "motion allowed"}`, async () => {
      const page = await pages.browser.newPage({ viewport: { width: 900, height: 600 }, reducedMotion: motion });
      // The warp sizes its canvas (setTransform) before its first frame, and only when it draws.
      await page.addInitScript(() => {
        const own = CanvasRenderingContext2D.prototype.setTransform;
        (window as unknown as { warpSized: number }).warpSized = 0;
        CanvasRenderingContext2D.prototype.setTransform = function (this: CanvasRenderingContext2D, ...args: unknown[]) {
          if (this.canvas.classList.contains("vesko-warp-canvas")) (window as unknown as { warpSized: number }).warpSized += 1;
          return (own as (...a: unknown[]) => void).apply(this, args);
        } as typeof own;
      });
      await page.goto(`${pages.url}/pages/hiring.html?name=Scout&grand=1`);
      await page.getByRole("button", { name: "Hire" }).click();
      await page.getByRole("button", { name: "Open chat now" }).click();
      await page.getByText("Chat opened").waitFor({ timeout: 10_000 });
      assert.equal(await page.evaluate(() => (window as unknown as { warpSized: number }).warpSized > 0), drawn);
      assert.equal(await openedCount(page), "1");
      await page.close();
    });
  }
});
