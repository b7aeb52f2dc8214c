// Every preview kind in real Chromium: the fixture files are attached in a bot chat, uploaded to
// the stand-in's storage origin, sent, and opened one by one from the message's file cards.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Locator, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { openCrewChat } from "../lib/chat-page.ts";
import { fixtureFiles, hostileFiles } from "../lib/file-fixtures.ts";
import { framesDrawn } from "../lib/facts.ts";
import type { RunningService } from "../service/main.ts";

describe("file previews", () => {
  let browser: Browser;
  let service: RunningService;
  let page: Page;

  before(async () => {
    ({ service, browser, page } = await openCrewChat());
    await page.setViewportSize({ width: 1400, height: 700 });
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  const viewer = (name: string) => page.getByRole("dialog", { name });

  async function preview(name: string, shown: (dialog: Locator) => Promise<void>, sizes: [number, number][] = [[1400, 700]]) {
    await page.locator('[data-chat-role="user"]').last().getByRole("button", { name: `Open ${name}` }).click();
    const dialog = viewer(name);
    await dialog.waitFor();
    await shown(dialog);
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      await framesDrawn(page);
      const frameWidth = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(frameWidth <= width, `${name} at ${width}px: the frame is ${frameWidth}px wide`);
      await page.screenshot({ path: outputPath(`preview-${name.replace(/\W+/g, "-")}-${width}.png`) });
    }
    await page.setViewportSize({ width: 1400, height: 700 });
    await dialog.getByRole("button", { name: "Close preview" }).click();
    await dialog.waitFor({ state: "detached" });
  }

  it("sends one file of every kind", async () => {
    const files = fixtureFiles();
    await page.getByLabel("Choose files to attach").setInputFiles(files);
    const chips = page.getByRole("list", { name: "Attached files" });
    await chips.getByText(files[0]!.name).waitFor();
    await page.waitForFunction(() => !document.querySelector('[role="progressbar"]'));
    assert.equal(await chips.getByRole("alert").count(), 0);
    await page.getByRole("button", { name: "Send" }).click();
    await page.locator('[data-chat-role="user"]').last().getByRole("list", { name: "Files" }).getByText("tone.wav").waitFor();
    await page.screenshot({ path: outputPath("preview-cards.png") });
  });

  it("shows a document with its headings and numbered lists", async () => {
    await preview("plan.docx", async (d) => {
      await d.getByRole("heading", { name: "Quarterly plan" }).waitFor();
      await d.getByText("Check the numbers").waitFor();
      assert.deepEqual(await d.locator(".vesko-doc-marker").allTextContents(), ["1.", "1.", "2.", "2.", "•", "•"]);
    });
  });

  it("shows a workbook with its dates and a sparse sheet cut with a note", async () => {
    await preview("numbers.xlsx", async (d) => {
      await d.getByRole("table", { name: "Dates" }).getByText("2023-03-15").waitFor();
      await d.getByRole("tab", { name: "Sparse" }).click();
      await d.getByText("Showing the first 4 rows; download the file for all of it.").waitFor();
    });
  });

  it("shows the slides in the presentation's order", async () => {
    await preview("review.pptx", async (d) => {
      await d.getByRole("region", { name: "Slide 3 of 3" }).waitFor();
      assert.deepEqual(await d.locator(".vesko-slide h2").allTextContents(), ["Vesko review", "What shipped", "Next"]);
    });
  });

  it("draws the first 50 pages of a 60-page PDF, only near the view", async () => {
    await preview(
      "manual.pdf",
      async (d) => {
        await d.getByRole("toolbar", { name: "PDF" }).waitFor();
        await d.getByText("Showing the first 50 of 60 pages; download the file for all of it.").waitFor();
        assert.equal(await d.getByRole("img", { name: /^Page \d+ of 60$/ }).count(), 50);
        await page.waitForFunction(() => {
          const canvas = document.querySelector<HTMLCanvasElement>('canvas[aria-label="Page 1 of 60"]');
          return !!canvas && canvas.width > 0;
        });
        const drawn = await d.locator("canvas").evaluateAll((canvases) => canvases.filter((c) => (c as HTMLCanvasElement).width > 0).length);
        assert.ok(drawn > 0 && drawn < 10, `${drawn} pages hold pixels`);
        await d.getByRole("button", { name: "Zoom in" }).click();
        await d.getByText(/^\d+%$/).waitFor();
      },
      [
        [1400, 700],
        [900, 600],
      ],
    );
  });

  it("brings the next page to the top and counts the page the layout shows, also after a change of fit", async () => {
    await preview("manual.pdf", async (d) => {
      const counter = d.getByRole("toolbar", { name: "PDF" }).locator("[aria-live]");
      await d.getByText("1 / 60").waitFor();
      // Where a page's top lies below the top of the view, in CSS pixels.
      const topOf = (n: number) =>
        page.evaluate((n) => {
          const box = document.querySelector(".vesko-pdf-pages")!;
          const el = box.querySelector(`.vesko-pdf-page[data-page="${n}"]`)!;
          return el.getBoundingClientRect().top - box.getBoundingClientRect().top;
        }, n);
      // The current page by the layout: the last one whose top is at or above the middle.
      const pageByLayout = () =>
        page.evaluate(() => {
          const box = document.querySelector(".vesko-pdf-pages")!;
          const middle = box.getBoundingClientRect().top + box.clientHeight / 2;
          let found = 1;
          for (const el of Array.from(box.querySelectorAll<HTMLElement>(".vesko-pdf-page"))) if (el.getBoundingClientRect().top <= middle) found = Number(el.dataset.page);
          return found;
        });
      for (const shown of ["2 / 60", "3 / 60", "4 / 60"]) {
        await d.getByRole("button", { name: "Next page" }).click();
        await d.getByText(shown).waitFor();
      }
      // The smooth scroll comes to rest with page 4's top 16 px below the top of the view.
      await page.waitForFunction(() => {
        const box = document.querySelector(".vesko-pdf-pages")!;
        const four = box.querySelector('.vesko-pdf-page[data-page="4"]')!;
        return Math.abs(four.getBoundingClientRect().top - box.getBoundingClientRect().top - 16) < 2;
      });
      assert.ok(Math.abs((await topOf(4)) - 16) < 2);
      for (const fit of ["Fit page", "Fit width"]) {
        await d.getByRole("button", { name: fit }).click();
        await d.getByRole("button", { name: fit, pressed: true }).waitFor();
        // The pages took the new scale without any scroll: the counter must follow the layout.
        const expected = await pageByLayout();
        await page.waitForFunction((text) => document.querySelector(".vesko-pdf-toolbar [aria-live]")?.textContent === text, `${expected} / 60`, { timeout: 5_000 }).catch(() => {});
        assert.equal(await counter.textContent(), `${expected} / 60`, `${fit}`);
      }
    });
  });

  it("shows a CSV as a table, an SVG as source, an image and an audio player", async () => {
    await preview(
      "people.csv",
      async (d) => {
        await d.getByRole("table", { name: "people.csv" }).getByText("Smith, J").waitFor();
      },
      [
        [1400, 700],
        [900, 600],
      ],
    );
    await preview("logo.svg", async (d) => {
      await d.getByText(/circle/).first().waitFor();
    });
    await preview("gradient.png", async (d) => {
      const image = d.getByRole("img", { name: "gradient.png" });
      await image.waitFor();
      await page.waitForFunction(() => (document.querySelector<HTMLImageElement>('img[alt="gradient.png"]')?.naturalWidth ?? 0) === 320);
    });
    await preview("tone.wav", async (d) => {
      await d.locator('audio[aria-label="tone.wav"]').waitFor();
      await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>("audio")?.readyState ?? 0) >= 1);
    });
  });

  it("previews small files that unpack to a great many elements in part, saying what was left out", async () => {
    const files = hostileFiles();
    await page.getByLabel("Choose files to attach").setInputFiles(files);
    await page.getByRole("list", { name: "Attached files" }).getByText(files[0]!.name).waitFor();
    await page.waitForFunction(() => !document.querySelector('[role="progressbar"]'));
    await page.getByRole("button", { name: "Send" }).click();
    await page.locator('[data-chat-role="user"]').last().getByRole("list", { name: "Files" }).getByText("wide.xlsx").waitFor();
    const elements = (d: Locator) => d.evaluate((dialog) => dialog.querySelectorAll("*").length);
    await preview(
      "wide.csv",
      async (d) => {
        await d.getByText("Showing the first 100 columns; download the file for all of it.").waitFor();
        assert.equal(await d.locator("thead th").count(), 101);
      },
      [
        [1400, 700],
        [900, 600],
      ],
    );
    await preview("long.docx", async (d) => {
      await d.getByText("Showing the start of the document; download the file for all of it.").waitFor();
      assert.ok((await elements(d)) < 5_000);
    });
    await preview("many.pptx", async (d) => {
      await d.getByText(/^Showing the first \d+ of 1,399 slides; download the file for all of it\.$/).waitFor();
      await d.getByRole("region", { name: "Slide 1 of 1399" }).waitFor();
    });
    await preview(
      "wide.xlsx",
      async (d) => {
        await d.getByText("Showing the first 100 columns; download the file for all of it.").waitFor();
        await d.getByText("Showing the first 250 rows; download the file for all of it.").waitFor();
        await page.waitForFunction(() => document.querySelectorAll('[role="dialog"] tbody tr').length === 250);
      },
      [
        [1400, 700],
        [900, 600],
      ],
    );
  });
});
