// The signed-out pages at the window sizes people use: the column sits a little above the middle
// when there is room, and when the window is too short for it the whole column can still be
// scrolled to, from the mark at its top to the terms at the bottom.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { builtPageInChromium } from "../lib/built-page.ts";

interface Fit {
  /** The column's top and bottom within the scrolled page, with the page scrolled to its top. */
  top: number;
  bottom: number;
  /** How far the page scrolls, and its visible height. */
  scrollHeight: number;
  clientHeight: number;
  /** How far the column's middle sits above the middle of the room below the drag strip. */
  lift: number;
}

const fit = (page: Page) =>
  page.evaluate((): Fit => {
    const scroller = document.querySelector<HTMLElement>(".vk-full-page")!;
    scroller.scrollTop = 0;
    const column = document.querySelector<HTMLElement>(".vk-auth-column")!.getBoundingClientRect();
    const strip = document.querySelector<HTMLElement>(".vk-drag-strip")!.getBoundingClientRect();
    const terms = document.querySelector<HTMLElement>(".vk-terms")!.getBoundingClientRect();
    const room = (strip.bottom + terms.top) / 2;
    return {
      top: Math.round(column.top),
      bottom: Math.round(column.bottom),
      scrollHeight: scroller.scrollHeight,
      clientHeight: scroller.clientHeight,
      lift: Math.round(room - (column.top + column.bottom) / 2),
    };
  });

const screens: [string, (page: Page) => Promise<void>][] = [
  ["sign-in", async (page) => {
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Sign in to Vesko" }).waitFor();
  }],
  ["create-account", async (page) => {
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByRole("heading", { name: "Create your account" }).waitFor();
  }],
  ["confirm-email", async (page) => {
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByLabel("Your name").fill("Fit Person");
    await page.getByLabel("Work email").fill(`fit-${page.viewportSize()!.width}x${page.viewportSize()!.height}@example.test`);
    await page.getByLabel("Password", { exact: true }).fill("correct-horse-42");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Confirm your email").waitFor();
  }],
];

/** How far the code cells stand out past the column's right edge (0 when they fit). */
const codeOverflow = (page: Page) =>
  page.evaluate(() => {
    const code = document.querySelector(".vk-code");
    if (!code) return 0;
    const column = document.querySelector(".vk-auth-column")!.getBoundingClientRect();
    const inner = column.right - parseFloat(getComputedStyle(document.querySelector(".vk-auth-column")!).paddingRight);
    const cells = code.querySelectorAll(".vk-code-cell");
    const last = cells[cells.length - 1]!.getBoundingClientRect();
    return Math.max(0, Math.round(last.right - inner));
  });

describe("the signed-out pages fit the window", () => {
  const suite = builtPageInChromium();

  for (const [width, height] of [[900, 600], [1400, 700], [900, 480]] as const) {
    for (const [name, reach] of screens) {
      it(`${name} at ${width} x ${height}: nothing above the page's top, all of it in reach`, async () => {
        const context = await suite.browser.newContext({ viewport: { width, height } });
        try {
          const page = await context.newPage();
          await page.goto(suite.service.url);
          await page.getByRole("heading", { name: /Meet.*Vesko/ }).waitFor();
          await reach(page);
          const shown = await fit(page);
          await page.screenshot({ path: outputPath(`window-auth-fit-${name}-${width}x${height}.png`) });
          // The drag strip is 32 px high; the column starts below it, never under the page's top.
          assert.ok(shown.top >= 32, JSON.stringify(shown));
          assert.ok(shown.bottom <= shown.scrollHeight, JSON.stringify(shown));
          assert.equal(await codeOverflow(page), 0, "the code cells stay inside the column");
          // With room to spare the column sits 40 px above the middle.
          if (shown.scrollHeight <= shown.clientHeight && shown.top > 72) assert.ok(Math.abs(shown.lift - 40) <= 1, JSON.stringify(shown));
        } finally {
          await context.close();
        }
      });
    }
  }
});
