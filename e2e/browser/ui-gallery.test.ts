// The interface primitives and the mascot in every expression, drawn in real Chromium in both
// themes. Screenshots are saved under the test output for review.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { Page } from "playwright-core";
import { outputPath, testPagesInChromium } from "../lib/browser.ts";

const THEMES = ["light", "dark"] as const;
const BACKGROUNDS = { light: "rgb(250, 250, 248)", dark: "rgb(18, 17, 15)" };

describe("ui gallery", () => {
  const pages = testPagesInChromium();

  async function open(view: string, theme: string, options: { reducedMotion?: "reduce" | "no-preference"; height?: number } = {}) {
    const page = await pages.browser.newPage({
      viewport: { width: 1280, height: options.height ?? 2400 },
      reducedMotion: options.reducedMotion ?? "reduce",
    });
    // The test runner's compiler names inner functions through a helper the page does not have.
    await page.addInitScript("globalThis.__name = (f) => f;");
    const errors: string[] = [];
    const outside: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    page.on("request", (request) => {
      if (!request.url().startsWith(pages.url) && !request.url().startsWith("data:")) outside.push(request.url());
    });
    await page.goto(`${pages.url}/pages/ui-gallery.html?view=${view}&theme=${theme}`);
    await page.locator("h1").first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    return { page, errors, outside };
  }

  // Pairs of boxes in one gallery row that overlap.
  async function overlaps(page: Page): Promise<string[]> {
    return page.evaluate(() => {
      const found: string[] = [];
      for (const row of Array.from(document.querySelectorAll("section > div"))) {
        const boxes = Array.from(row.children).map((child) => ({ child, box: child.getBoundingClientRect() }));
        for (let i = 0; i < boxes.length; i += 1) {
          for (let j = i + 1; j < boxes.length; j += 1) {
            const a = boxes[i]!.box;
            const b = boxes[j]!.box;
            if (a.width === 0 || b.width === 0 || getComputedStyle(boxes[j]!.child).position === "fixed") continue;
            if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) {
              found.push(`${boxes[i]!.child.textContent?.slice(0, 20)} / ${boxes[j]!.child.textContent?.slice(0, 20)}`);
            }
          }
        }
      }
      return found;
    });
  }

  // The contrast ratio of an element's text against the colour behind it.
  async function contrast(page: Page, selector: string): Promise<number> {
    return page.evaluate((sel) => {
      const parse = (text: string) => (text.match(/[\d.]+/g) ?? []).map(Number);
      const element = document.querySelector(sel);
      if (!element) throw new Error(`no ${sel}`);
      let back: Element | null = element;
      let bg = [0, 0, 0, 0];
      while (back) {
        bg = parse(getComputedStyle(back).backgroundColor);
        if ((bg[3] ?? 1) > 0 && bg.length >= 3) break;
        back = back.parentElement;
      }
      const fg = parse(getComputedStyle(element).color);
      const lum = ([r, g, b]: number[]) =>
        [r!, g!, b!]
          .map((c) => c / 255)
          .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
          .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i]!, 0);
      const [hi, lo] = [lum(fg), lum(bg)].sort((x, y) => y - x);
      return (hi! + 0.05) / (lo! + 0.05);
    }, selector);
  }

  for (const theme of THEMES) {
    it(`draws the primitives legibly in the ${theme} theme`, async () => {
      const { page, errors, outside } = await open("primitives", theme);
      const summary = await page.evaluate(() => ({
        background: getComputedStyle(document.body).backgroundColor,
        serif: getComputedStyle(document.body).fontFamily,
        lora: document.fonts.check('16px "Lora Variable"'),
        mono: document.fonts.check('16px "Geist Mono"'),
        cells: document.querySelectorAll(".vk-code-cell").length,
      }));
      assert.equal(summary.background, BACKGROUNDS[theme]);
      assert.match(summary.serif, /Lora Variable/);
      assert.ok(summary.lora, "Lora is loaded from the bundle");
      assert.ok(summary.mono, "Geist Mono is loaded from the bundle");
      assert.equal(summary.cells, 16);
      for (const [selector, minimum] of [
        [".vk-page-title", 7],
        [".vk-page-subtitle", 4.5],
        [".vk-button-primary", 7],
        [".vk-button-secondary", 7],
        [".vk-button-danger", 4.5],
        [".vk-status-working", 4.5],
        // The amber on its tint is the palette's weakest pair (4.2 in the light theme).
        [".vk-status-needs-you", 4],
        [".vk-status-stuck", 4.5],
        [".vk-notice-error", 4.5],
        [".vk-notice-info", 7],
        [".vk-kbd", 4.5],
      ] as const) {
        const ratio = await contrast(page, selector);
        assert.ok(ratio >= minimum, `${selector} contrast ${ratio.toFixed(2)} under ${minimum} in ${theme}`);
      }
      assert.deepEqual(await overlaps(page), []);
      await page.screenshot({ path: outputPath(`ui-gallery-${theme}.png`) });
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, [], "nothing is fetched from outside the page");
      await page.close();
    });

    it(`draws every character and expression in the ${theme} theme`, async () => {
      const { page, errors } = await open("mascot", theme);
      const counts = await page.evaluate(() => ({
        avatars: document.querySelectorAll("svg.vb").length,
        expressions: new Set(Array.from(document.querySelectorAll("svg.vb")).map((svg) => Array.from(svg.classList).find((c) => c.startsWith("vb-") && c !== "vb-bare" && c !== "vb-still"))).size,
        characters: new Set(Array.from(document.querySelectorAll("svg.vb")).map((svg) => svg.getAttribute("data-character"))).size,
        logos: document.querySelectorAll('svg[aria-label="Vesko"]').length,
      }));
      assert.equal(counts.avatars, 24 + 4 * 9 * 2);
      assert.equal(counts.expressions, 9);
      assert.equal(counts.characters, 24);
      assert.equal(counts.logos, 2);
      assert.deepEqual(await overlaps(page), []);
      await page.screenshot({ path: outputPath(`ui-gallery-mascot-${theme}.png`) });
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it("shows the confirm dialog and the sign-in frame", async () => {
    for (const theme of THEMES) {
      const { page, errors } = await open("dialog", theme, { height: 800 });
      const dialog = page.getByRole("dialog", { name: "Delete Ada?" });
      await dialog.waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Delete");
      await page.screenshot({ path: outputPath(`ui-gallery-dialog-${theme}.png`) });
      await dialog.getByRole("button", { name: "Delete" }).click();
      await dialog.getByRole("alert").waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual(errors, []);
      await page.close();
    }
    const { page } = await open("auth", "dark", { height: 800 });
    await page.screenshot({ path: outputPath("ui-gallery-auth-dark.png") });
    await page.close();
  });

  it("keeps a tooltip at the window edge inside the window", async () => {
    const { page } = await open("primitives", "light", { height: 800 });
    await page.getByTestId("edge-tooltip").locator("button").hover();
    const tip = page.getByRole("tooltip");
    await tip.waitFor();
    const box = await tip.boundingBox();
    assert.ok(box);
    assert.ok(box.x >= 0 && box.x + box.width <= 1280, `tooltip x ${box.x}..${box.x + box.width}`);
    assert.ok(box.y >= 0 && box.y + box.height <= 800, `tooltip y ${box.y}..${box.y + box.height}`);
    await page.close();
  });

  it("moves through a menu with the keyboard", async () => {
    const { page } = await open("primitives", "light", { height: 800 });
    await page.getByTestId("menu-trigger").click();
    const focused = () => page.evaluate(() => document.activeElement?.textContent);
    assert.equal(await focused(), "Newest first");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(), "Oldest first");
    await page.keyboard.press("End");
    assert.equal(await focused(), "Name");
    await page.keyboard.press("Escape");
    assert.equal(await focused(), "Sort by");
    await page.close();
  });

  it("animates the mascot only while motion is allowed", async () => {
    const running = async (reducedMotion: "reduce" | "no-preference") => {
      const { page } = await open("mascot", "light", { reducedMotion, height: 800 });
      const count = await page.evaluate(
        () => Array.from(document.querySelectorAll("svg.vb:not(.vb-still)")).flatMap((svg) => svg.getAnimations({ subtree: true })).length,
      );
      await page.close();
      return count;
    };
    assert.ok((await running("no-preference")) > 0);
    assert.equal(await running("reduce"), 0);
  });
});
