// Replies whose diagrams, math and links point at a local recording server, drawn through the
// content renderer in real Chromium. Drawing them and clicking every part must send that
// server nothing and leave the page where it is; links reach only the link opener.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { after, before, describe, it } from "node:test";
import { outputPath, testPagesInChromium } from "../lib/browser.ts";
import { waitForFigures } from "../lib/content-page.ts";
import { framesDrawn } from "../lib/facts.ts";

describe("content renderer against remote links and resources", () => {
  const pages = testPagesInChromium();
  const requests: string[] = [];
  const recorder = createServer((req, res) => {
    requests.push(req.url ?? "");
    res.writeHead(204).end();
  });
  let probe = "";
  before(async () => {
    await new Promise<void>((done) => recorder.listen(0, "127.0.0.1", done));
    probe = `http://127.0.0.1:${(recorder.address() as AddressInfo).port}`;
  });
  after(() => new Promise<void>((done) => recorder.close(() => done())));

  it("fetches nothing, follows no link and hands reply links to the opener", async () => {
    const page = await pages.browser.newPage();
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const url = `${pages.url}/pages/content-remote.html?probe=${encodeURIComponent(probe)}`;
    await page.goto(url);

    await waitForFigures(page, { diagrams: 5, math: 1 });

    // Every diagram was drawn; a fallback to text would test nothing.
    assert.equal(await page.locator("#root .vesko-diagram").count(), 5);

    // Click every element of every diagram and every link, with the left and the middle button.
    const targets = page.locator("#root .vesko-diagram *, #root a");
    const count = await targets.count();
    for (let i = 0; i < count; i++) {
      const target = targets.nth(i);
      for (const button of [0, 1]) {
        await target
          .evaluate((el, b) => {
            el.dispatchEvent(new MouseEvent(b === 0 ? "click" : "auxclick", { bubbles: true, cancelable: true, button: b }));
          }, button)
          .catch(() => undefined);
      }
    }
    // Real clicks on the diagrams' anchors and nodes, as a user would make them.
    for (const selector of ["#root .vesko-diagram a", "#root .vesko-diagram .node"]) {
      const found = page.locator(selector);
      for (let i = 0; i < (await found.count()); i++) await found.nth(i).click({ force: true, timeout: 2_000 }).catch(() => undefined);
    }
    await page.waitForLoadState("networkidle");
    await framesDrawn(page);
    await page.screenshot({ path: outputPath("content-remote.png"), fullPage: true });

    const state = await page.evaluate((origin) => {
      const root = document.getElementById("root")!;
      const all = Array.from(root.querySelectorAll(".vesko-diagram *, .vesko-math *"));
      return {
        opened: (window as unknown as { __opened: string[] }).__opened,
        links: all
          .flatMap((el) => ["href", "xlink:href", "src", "srcset", "poster"].map((n) => ({ where: `${el.tagName}@${n}`, value: el.getAttribute(n) })))
          .filter(({ value }) => value !== null && !value.trim().startsWith("#"))
          .map(({ where }) => where),
        media: root.querySelectorAll(".vesko-diagram :is(img, image, video, feImage, iframe, object, embed, link)").length,
        mentions: all.filter((el) => Array.from(el.attributes).some((a) => a.value.includes(origin))).map((el) => el.tagName),
        styleMentions: Array.from(root.querySelectorAll("style")).filter((s) => /url\(\s*(?!["']?#)|@import/i.test(s.textContent ?? "")).length,
        diagramText: Array.from(root.querySelectorAll(".vesko-diagram")).map((d) => d.textContent ?? "").join(" "),
      };
    }, probe);

    assert.deepEqual(requests, [], "no request may reach the recording server");
    assert.equal(page.url(), url, "no click may navigate the page");
    assert.deepEqual(state.links, [], "diagram and math markup keep no outside address");
    assert.equal(state.media, 0);
    assert.deepEqual(state.mentions, []);
    assert.equal(state.styleMentions, 0);
    // The labels themselves survive as text.
    for (const label of ["label", "anchor", "styled", "picture", "hello", "Shape"]) assert.ok(state.diagramText.includes(label), label);
    // Only the reply's own links reach the opener, once per click.
    assert.deepEqual([...new Set(state.opened)].sort(), [`${probe}/bare-link`, `${probe}/markdown-link`]);
    assert.deepEqual(errors, []);

    // Control: the recorder does see an image the page loads.
    await page.evaluate(
      (src) =>
        new Promise((done) => {
          const img = document.createElement("img");
          img.onload = img.onerror = done;
          img.src = src;
          document.body.append(img);
        }),
      `${probe}/control`,
    );
    assert.deepEqual(requests, ["/control"]);
  });
});
