// Steps the content renderer's browser tests share.
import type { Page } from "playwright-core";

/** Waits until `diagrams` diagrams are drawn or have failed and `math` math parts are typeset. */
export async function waitForFigures(page: Page, { diagrams, math }: { diagrams: number; math: number }): Promise<void> {
  await page.waitForFunction(
    ({ diagrams, math }) =>
      document.querySelectorAll(".vesko-diagram").length + document.querySelectorAll(".vesko-figure-note").length >= diagrams &&
      !document.body.textContent?.includes("Drawing…") &&
      document.querySelectorAll(".vesko-math").length >= math,
    { diagrams, math },
    { timeout: 30_000 },
  );
}
