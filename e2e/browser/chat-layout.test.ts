// The bot chat's column in real Chromium when the crew list and the side panel leave it little
// room: the composer and its controls stay inside the column, and nothing widens the frame.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { openCrewChat } from "../lib/chat-page.ts";
import { framesDrawn } from "../lib/facts.ts";
import type { RunningService } from "../service/main.ts";

describe("the chat column beside the crew list and the side panel", () => {
  let browser: Browser;
  let service: RunningService;
  let page: Page;

  before(async () => {
    ({ service, browser, page } = await openCrewChat());
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    if (!(await panel.isVisible())) await page.getByRole("button", { name: /'s profile and memory$/ }).click();
    await panel.waitFor();
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  // 842 px leaves the column about 190 px, as the program's own frame does at 900 px.
  for (const [width, height] of [[842, 600], [900, 600], [1400, 700]] as const) {
    it(`keeps the composer inside the column at ${width} x ${height}`, async () => {
      await page.setViewportSize({ width, height });
      await framesDrawn(page);
      const seen = await page.evaluate(() => {
        const column = document.querySelector(".vesko-chat-column")!.getBoundingClientRect();
        const composer = document.querySelector(".vesko-composer")!;
        const box = composer.getBoundingClientRect();
        const outside = Array.from(composer.querySelectorAll("button, textarea"))
          .filter((control) => {
            const rect = control.getBoundingClientRect();
            return rect.left < box.left - 0.5 || rect.right > box.right + 0.5;
          })
          .map((control) => control.getAttribute("aria-label") ?? control.textContent);
        return { column: [column.left, column.right], composer: [box.left, box.right], outside, frame: document.documentElement.scrollWidth };
      });
      assert.deepEqual(seen.outside, [], `controls past the composer: ${seen.outside.join(", ")}`);
      assert.ok(seen.composer[0]! >= seen.column[0]! && seen.composer[1]! <= seen.column[1]!, `composer ${seen.composer} in column ${seen.column}`);
      assert.ok(seen.frame <= width, `the frame is ${seen.frame} px wide`);
      await page.screenshot({ path: outputPath(`chat-column-${width}.png`) });
    });
  }
});
