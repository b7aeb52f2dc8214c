// The seeded stand-in's files in real Chromium, as the seeded user meets them: Juno's Files tab
// lists one file of every kind, and each opens in its preview with what the file holds. Every
// preview kind is saved at 900x600 and 1400x700, and none pushes the frame wider than the window.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Locator, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { messageBox } from "../lib/chat-page.ts";
import { openSignedInPage } from "../lib/seeded-page.ts";
import { framesDrawn } from "../lib/facts.ts";
import type { RunningService } from "../service/main.ts";
import { SEED_JUNO_ID, seededFiles } from "../service/seed.ts";

const SIZES = [
  { width: 900, height: 600 },
  { width: 1400, height: 700 },
] as const;

/** A workbook serial day as the preview writes it (the 1900 date system). */
const serialDay = (serial: number) => new Date(Date.UTC(1899, 11, 30) + serial * 86_400_000).toISOString().slice(0, 10);

describe("the seeded files", () => {
  let service: RunningService;
  let browser: Browser;
  let page: Page;
  const junoFiles = seededFiles().filter((file) => file.agentId === SEED_JUNO_ID);

  /** How far the page reaches past the window sideways (0 or less when nothing does). */
  const overflow = () =>
    page.evaluate(() => {
      const over = [document.documentElement.scrollWidth - window.innerWidth, document.body.scrollWidth - window.innerWidth];
      for (const el of Array.from(document.querySelectorAll('.vesko-file-viewer, [role="dialog"]'))) over.push(el.getBoundingClientRect().right - window.innerWidth);
      return Math.max(...over);
    });

  const filesTab = () => page.getByRole("complementary", { name: "Agent panel" });

  /** Saves the screen at both sizes, checking the frame stays inside the window at each. */
  async function shoot(name: string) {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await framesDrawn(page);
      assert.ok((await overflow()) <= 0, `${name} at ${size.width}x${size.height}: the page is wider than the window`);
      await page.screenshot({ path: outputPath(`seeded-${name}-${size.width}x${size.height}.png`) });
    }
    await page.setViewportSize(SIZES[1]);
  }

  /** Opens a file's preview from the Files tab, checks it, saves it at both sizes and closes it. */
  async function preview(name: string, shown: (dialog: Locator) => Promise<void>) {
    await filesTab().getByRole("button", { name: `Open ${name}` }).first().click();
    const dialog = page.getByRole("dialog", { name });
    await dialog.waitFor();
    await shown(dialog);
    await shoot(`preview-${name.replace(/\W+/g, "-")}`);
    await dialog.getByRole("button", { name: "Close preview" }).click();
    await dialog.waitFor({ state: "detached" });
  }

  /** A table's cells, row by row, without the row-number column: header first, then the body. */
  const cellsOf = (table: Locator) =>
    table.evaluate((el) =>
      Array.from(el.querySelectorAll("tr"), (tr) => Array.from(tr.querySelectorAll("td, thead th:not(.vesko-table-rownum)"), (cell) => cell.textContent ?? "")),
    );

  before(async () => {
    ({ service, browser, page } = await openSignedInPage(SIZES[1]));
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("lists one file of every kind in Juno's Files tab", async () => {
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Juno/ }).first().click();
    await messageBox(page).waitFor();
    await page.getByRole("button", { name: "Juno's profile and memory" }).click();
    await filesTab().getByRole("tab", { name: "Files" }).click();
    const section = filesTab().getByRole("region", { name: "From Juno" });
    await section.getByText("tone.wav").waitFor();
    // Newest first: the seed made them a minute apart in the generators' order.
    const listed = await section.locator(".vesko-file-card-main .vesko-ellipsis").allTextContents();
    assert.deepEqual(listed, junoFiles.map((file) => file.name).reverse());
    for (const file of junoFiles) await section.getByRole("button", { name: `Open ${file.name}` }).waitFor();
    await shoot("files-tab");
  });

  it("shows the document's headings and its nested lists with their markers", async () => {
    await preview("plan.docx", async (d) => {
      await d.getByRole("heading", { name: "Quarterly plan", level: 1 }).waitFor();
      await d.getByRole("heading", { name: "Goals", level: 1 }).waitFor();
      const items = await d.locator(".vesko-doc-item").evaluateAll((els) =>
        els.map((el) => [el.querySelector(".vesko-doc-marker")?.textContent, el.lastElementChild?.textContent, parseFloat(getComputedStyle(el).paddingLeft)]),
      );
      const indent = (items[0]![2] as number) + 1;
      // The numbering's first level decides whether a list is numbered; its nested items count on their own.
      assert.deepEqual(
        items.map(([marker, text, padding]) => [marker, text, (padding as number) > indent ? "nested" : "top"]),
        [
          ["1.", "Ship the report", "top"],
          ["1.", "Draft", "nested"],
          ["2.", "Review", "nested"],
          ["2.", "Check the numbers", "top"],
          ["•", "Open questions", "top"],
          ["•", "Budget", "nested"],
        ],
      );
      await d.getByText("Everything else is on track.").waitFor();
    });
  });

  it("shows the workbook's date column as dates and the sparse sheet's cells where they lie", async () => {
    await preview("numbers.xlsx", async (d) => {
      const dates = d.getByRole("table", { name: "Dates" });
      await dates.waitFor();
      assert.deepEqual(
        await cellsOf(dates),
        [["Day", "Amount"], ...Array.from({ length: 6 }, (_, i) => [serialDay(45000 + i * 31), String(1200 - i * 150)])],
      );
      assert.equal(serialDay(45000), "2023-03-15");
      await d.getByRole("tab", { name: "Sparse" }).click();
      const sparse = d.getByRole("table", { name: "Sparse" });
      await sparse.waitFor();
      assert.deepEqual(await cellsOf(sparse), [
        ["Where", "", "What", ""],
        ["start", "", "", ""],
        ["", "", "", ""],
        ["", "", "", ""],
        ["", "middle", "", "edge"],
      ]);
      // The sheet goes on past what a preview reads, and the preview says so.
      await d.getByText("Showing the first 4 rows; download the file for all of it.").waitFor();
      assert.equal(await d.getByText("far away").count(), 0);
    });
  });

  it("shows the deck's three slides with their titles and points", async () => {
    await preview("review.pptx", async (d) => {
      await d.getByRole("region", { name: "Slide 3 of 3" }).waitFor();
      assert.equal(await d.getByRole("region", { name: /^Slide \d+ of 3$/ }).count(), 3);
      assert.deepEqual(await d.locator(".vesko-slide h2").allTextContents(), ["Vesko review", "What shipped", "Next"]);
      assert.deepEqual(await d.getByRole("region", { name: "Slide 2 of 3" }).getByRole("listitem").allTextContents(), ["Uploads", "Previews", "Readers"]);
      assert.deepEqual(await d.getByRole("region", { name: "Slide 3 of 3" }).getByRole("listitem").allTextContents(), ["Voice", "Routines"]);
    });
  });

  it("shows the PDF's page count and draws its first page", async () => {
    await preview("manual.pdf", async (d) => {
      const toolbar = d.getByRole("toolbar", { name: "PDF" });
      await toolbar.getByText("1 / 60").waitFor();
      await d.getByText("Showing the first 50 of 60 pages; download the file for all of it.").waitFor();
      assert.equal(await d.getByRole("img", { name: /^Page \d+ of 60$/ }).count(), 50);
      await page.waitForFunction(() => (document.querySelector<HTMLCanvasElement>('canvas[aria-label="Page 1 of 60"]')?.width ?? 0) > 0);
      // The first page holds ink: pdf.js drew the page's text, not only a white sheet.
      const inked = await d.locator('canvas[aria-label="Page 1 of 60"]').evaluate((el) => {
        const canvas = el as HTMLCanvasElement;
        const pixels = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
        let dark = 0;
        for (let i = 0; i < pixels.length; i += 4) if (pixels[i]! < 128) dark++;
        return dark;
      });
      assert.ok(inked > 100, `page 1 has ${inked} dark pixels`);
    });
  });

  it("shows the CSV as a table whose quoted commas stay inside their cells", async () => {
    await preview("people.csv", async (d) => {
      const table = d.getByRole("table", { name: "people.csv" });
      await table.waitFor();
      assert.deepEqual(await cellsOf(table), [
        ["name", "city", "amount"],
        ["Smith, J", "Oslo, NO", "1200"],
        ["Otto", "Bergen", "950"],
        ["Juno", "Tromsø", "10"],
      ]);
    });
  });

  it("shows the SVG as its source text, its script never run", async () => {
    await preview("logo.svg", async (d) => {
      await d.getByText(/<circle/).first().waitFor();
      await d.getByText(/<script>window\.svgRan = true<\/script>/).first().waitFor();
      // Nothing of the drawing reaches the page as markup, nor as a picture or a frame.
      assert.equal(await d.locator('.vesko-file-viewer-body :is([fill="#f5b638"], img, iframe, object, embed)').count(), 0);
      // The source text is drawn; a script put in the page with it would have run before that.
      await framesDrawn(page);
      assert.equal(await page.evaluate(() => (window as { svgRan?: boolean }).svgRan), undefined);
    });
  });

  it("shows the PNG at its own size and offers the WAV's two seconds to play", async () => {
    await preview("gradient.png", async (d) => {
      const image = d.getByRole("img", { name: "gradient.png" });
      await image.waitFor();
      await page.waitForFunction(() => {
        const img = document.querySelector<HTMLImageElement>('img[alt="gradient.png"]');
        return img?.complete && img.naturalWidth === 320 && img.naturalHeight === 200;
      });
    });
    await preview("tone.wav", async (d) => {
      await d.locator('audio[aria-label="tone.wav"]').waitFor();
      await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>('audio[aria-label="tone.wav"]')?.readyState ?? 0) >= 1);
      const duration = await d.locator("audio").evaluate((el) => (el as HTMLAudioElement).duration);
      assert.ok(Math.abs(duration - 2) < 0.01, `the tone lasts ${duration} s`);
    });
  });
});
