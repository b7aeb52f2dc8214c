// A reply holding every block kind, drawn in real Chromium in both themes, with the real
// highlighter, diagram and math engines. Screenshots are saved for review.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { outputPath, testPagesInChromium } from "../lib/browser.ts";

describe("content gallery", () => {
  const pages = testPagesInChromium();

  for (const theme of ["light", "dark"] as const) {
    it(`draws every block kind in the ${theme} theme`, async () => {
      const page = await pages.browser.newPage({ viewport: { width: 820, height: 900 } });
      const errors: string[] = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await page.goto(`${pages.url}/pages/content-gallery.html?theme=${theme}`);
      await page.locator(".vesko-diagram svg").first().waitFor({ timeout: 30_000 });
      await page.waitForFunction(
        () =>
          document.querySelectorAll(".vesko-math").length >= 2 &&
          document.querySelectorAll(".vesko-code span[style]").length > 0,
        undefined,
        { timeout: 30_000 },
      );
      const summary = await page.evaluate(() => ({
        headings: document.querySelectorAll("[data-level]").length,
        csharp: Array.from(document.querySelectorAll("[data-level]")).some((h) => h.textContent === "Learn C#"),
        callouts: document.querySelectorAll(".vesko-callout").length,
        tables: document.querySelectorAll(".vesko-md-table").length,
        charts: document.querySelectorAll(".vesko-chart svg, .vesko-pie svg").length,
        invalidChart: document.body.textContent?.includes("This chart couldn't be drawn, so it's shown as text.") ?? false,
        pythonLabel: document.body.textContent?.includes("Python") ?? false,
        diagramLabels: document.querySelector(".vesko-diagram")?.textContent ?? "",
        caretLast: document.querySelector(".vesko-content > :last-child .vesko-caret") !== null,
      }));
      assert.equal(summary.headings, 4);
      assert.ok(summary.csharp);
      assert.equal(summary.callouts, 5);
      assert.equal(summary.tables, 1);
      assert.equal(summary.charts, 3);
      assert.ok(summary.invalidChart);
      assert.ok(summary.pythonLabel);
      assert.match(summary.diagramLabels, /Check/);
      assert.ok(summary.caretLast);
      await page.locator('[data-chart-position="1"]').first().hover();
      await page.screenshot({ path: outputPath(`content-gallery-${theme}.png`), fullPage: true });
      assert.deepEqual(errors, []);
    });
  }
});
