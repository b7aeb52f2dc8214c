// Hostile replies drawn through the content renderer in real Chromium: script tags, script
// and data links, event-handler attributes, SVG payloads inside diagram labels and math
// \href. The page records any execution; none may happen, and no click may navigate.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { outputPath, testPagesInChromium } from "../lib/browser.ts";
import { waitForFigures } from "../lib/content-page.ts";

describe("content renderer against an XSS corpus", () => {
  const pages = testPagesInChromium();

  it("runs nothing, links only to safe addresses and never navigates", async () => {
    const page = await pages.browser.newPage();
    const dialogs: string[] = [];
    const errors: string[] = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    page.on("pageerror", (e) => errors.push(e.message));
    const url = `${pages.url}/pages/content-xss.html`;
    await page.goto(url);

    // Every diagram has been drawn or has failed, and every math part has been typeset.
    await waitForFigures(page, { diagrams: 3, math: 4 });

    const links = page.locator("#root a");
    for (let i = 0; i < (await links.count()); i++) await links.nth(i).click({ force: true });
    const diagrams = page.locator("#root .vesko-diagram svg *");
    for (let i = 0; i < Math.min(40, await diagrams.count()); i++) {
      await diagrams.nth(i).dispatchEvent("click").catch(() => undefined);
      await diagrams.nth(i).dispatchEvent("mouseover").catch(() => undefined);
    }
    await page.waitForLoadState("networkidle");
    await page.screenshot({ path: outputPath("content-xss.png"), fullPage: true });

    const state = await page.evaluate(() => {
      const root = document.getElementById("root")!;
      const recorded = window as unknown as { __hits: string[]; __opened: string[] };
      const all = Array.from(root.querySelectorAll("*"));
      return {
        hits: recorded.__hits,
        opened: recorded.__opened,
        scripts: root.querySelectorAll("script, iframe, object, embed").length,
        handlers: all.flatMap((el) => Array.from(el.attributes).filter((a) => /^on/i.test(a.name)).map((a) => `${el.tagName}@${a.name}`)),
        badHrefs: all
          .flatMap((el) => ["href", "xlink:href", "src", "action"].map((n) => el.getAttribute(n)))
          .filter((v): v is string => v !== null && /^\s*(javascript|data|vbscript):/i.test(v)),
        anchors: Array.from(root.querySelectorAll("a")).map((a) => a.getAttribute("href")),
      };
    });

    assert.deepEqual(state.hits, [], "nothing from the corpus may run");
    assert.deepEqual(dialogs, []);
    assert.equal(page.url(), url, "a click must never navigate the page");
    assert.equal(state.scripts, 0);
    assert.deepEqual(state.handlers, []);
    assert.deepEqual(state.badHrefs, []);
    // An anchor whose unsafe address was removed is inert; any address left must be safe.
    for (const href of state.anchors) if (href) assert.match(href, /^(https?:|mailto:)/i);
    assert.ok(state.opened.includes("https://example.com/ok"));
    assert.ok(state.opened.includes("mailto:someone@example.com"));
    for (const opened of state.opened) assert.match(opened, /^(https?:|mailto:)/i);
    assert.deepEqual(errors, []);

    // Control: the watcher does see a payload that is inserted unsanitised.
    await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.innerHTML = `<img src="x" onerror="window.__pwned('probe')">`;
      document.body.append(probe);
    });
    await page.waitForFunction(() => (window as unknown as { __hits: string[] }).__hits.includes("probe"));
  });
});
