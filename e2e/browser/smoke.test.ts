import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { resolve } from "node:path";
import type { Browser } from "playwright-core";
import { launchChromium, outputPath, ROOT, serveDirectory, type StaticServer } from "../lib/browser.ts";

describe("test pages in Chromium", () => {
  let browser: Browser;
  let server: StaticServer;
  before(async () => {
    server = await serveDirectory(resolve(ROOT, "web/dist-pages"));
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it("renders the application mark", async () => {
    const page = await browser.newPage();
    await page.goto(`${server.url}/pages/smoke.html`);
    await page.getByText("Vesko", { exact: true }).first().waitFor();
    await page.screenshot({ path: outputPath("smoke.png") });
    assert.equal(await page.title(), "smoke");
  });
});
