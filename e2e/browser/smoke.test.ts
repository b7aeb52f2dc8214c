import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { outputPath, testPagesInChromium } from "../lib/browser.ts";

describe("test pages in Chromium", () => {
  const pages = testPagesInChromium();

  it("renders the application mark", async () => {
    const page = await pages.browser.newPage();
    await page.goto(`${pages.url}/pages/smoke.html`);
    await page.getByText("Vesko", { exact: true }).first().waitFor();
    await page.screenshot({ path: outputPath("smoke.png") });
    assert.equal(await page.title(), "smoke");
  });
});
