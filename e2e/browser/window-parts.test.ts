// Small parts of the main window in real Chromium, as the program's own engine shows them: the
// crew list's faces where the engine never tells when a row comes into sight (WebKitGTK sends no
// content-visibility events for rows already on screen), the help menu's icons at their size,
// and menus and lists that scroll only up and down. Screenshots at 900x600.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { openSessionPage, openSignedInPage, type SignedInPage } from "../lib/seeded-page.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "../service/seed.ts";

describe("the main window's small parts", () => {
  let opened: SignedInPage;
  let page: Page;

  before(async () => {
    opened = await openSignedInPage({ width: 900, height: 600 });
    page = opened.page;
    await page.getByRole("navigation", { name: "Crew" }).waitFor();
  });

  after(async () => {
    await opened?.browser.close();
    await opened?.service.close();
  });

  /** The bot rows of the crew list on screen, and how many of them show a face. */
  const faces = (on: Page) =>
    on.evaluate(() => {
      const rows = Array.from(document.querySelectorAll(".vesko-crew-list .vesko-crew-row")).filter((row) => {
        const r = row.getBoundingClientRect();
        return r.width > 0 && r.bottom > 0 && r.top < innerHeight;
      });
      return { rows: rows.length, withFace: rows.filter((row) => row.querySelector("svg")).length };
    });

  it("draws every face of the crew rows on screen, also where the engine never says a row came into sight", async () => {
    const login = (await opened.api("POST", "/api/v1/auth/login", { email: SEED_EMAIL, password: SEED_PASSWORD })) as { access_token: string; expires_in: number };
    // As in WebKitGTK: the content-visibility event never comes.
    const neverTold = `{
      const add = EventTarget.prototype.addEventListener;
      EventTarget.prototype.addEventListener = function (type, ...rest) {
        if (type !== "contentvisibilityautostatechange") return add.call(this, type, ...rest);
      };
    }`;
    const quiet = await openSessionPage(opened.browser, opened.service.url, login, { width: 900, height: 600 }, async (context) => {
      await context.addInitScript(neverTold);
    });
    await quiet.locator(".vesko-crew-list .vesko-crew-row").first().waitFor();
    await quiet.waitForFunction(() => document.querySelectorAll(".vesko-crew-list .vesko-crew-row svg").length > 0, undefined, { timeout: 5_000 }).catch(() => {});
    const shown = await faces(quiet);
    await quiet.screenshot({ path: outputPath("window-parts-faces.png") });
    await quiet.close();
    assert.ok(shown.rows >= 3, JSON.stringify(shown));
    assert.equal(shown.withFace, shown.rows);
  });

  it("keeps the help menu's icons at their size beside the shortcut's key label", async () => {
    await page.getByRole("button", { name: "Help", exact: true }).click();
    const menu = page.getByRole("menu", { name: "Help" });
    await menu.waitFor();
    const widths = await menu.locator(".vesko-s-menu-item > svg").evaluateAll((icons) => icons.map((icon) => Math.round(icon.getBoundingClientRect().width)));
    await page.screenshot({ path: outputPath("window-parts-help.png") });
    await page.keyboard.press("Escape");
    assert.deepEqual(widths, [16, 16, 16]);
  });

  it("gives the settings and marketplace menus and the folded crew list no sideways scrollbar", async () => {
    const sideways = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll(".vk-panel"))
          .filter((el) => ["auto", "scroll"].includes(getComputedStyle(el).overflowX) && el.scrollWidth > el.clientWidth)
          .map((el) => el.className),
      );
    const rail = page.getByRole("navigation", { name: "Main" });
    const found: Record<string, string[]> = {};
    for (const name of ["Settings", "Marketplace"]) {
      await rail.getByRole("button", { name }).click();
      await page.locator(".vesko-st-nav").first().waitFor();
      found[name] = await sideways();
      await page.screenshot({ path: outputPath(`window-parts-${name.toLowerCase()}.png`) });
    }
    await rail.getByRole("button", { name: "Crew" }).click();
    await page.getByRole("button", { name: "Collapse crew list" }).click();
    await page.locator(".vesko-crew-collapsed").waitFor();
    found.crew = await sideways();
    await page.getByRole("button", { name: "Open crew list" }).click();
    assert.deepEqual(found, { Settings: [], Marketplace: [], crew: [] });
  });
});
