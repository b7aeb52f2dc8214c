// Screenshots for review at the two window sizes every screen is looked at in, with the check
// that nothing makes the page wider than the window.
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { outputPath } from "./browser.ts";
import { framesDrawn } from "./facts.ts";

export const REVIEW_SIZES = [
  [900, 600],
  [1400, 700],
] as const;

/** Saves `name-WIDTHxHEIGHT.png` at each review size; leaves the page at the last one. */
export async function shootAtReviewSizes(page: Page, name: string): Promise<void> {
  for (const [width, height] of REVIEW_SIZES) {
    await page.setViewportSize({ width, height });
    await framesDrawn(page);
    const wider = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(wider <= 0, `${name} at ${width}x${height} is ${wider} px wider than the window`);
    await page.screenshot({ path: outputPath(`${name}-${width}x${height}.png`) });
  }
}
