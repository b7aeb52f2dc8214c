import { describe, expect, it, vi } from "vitest";
import { fitScale, itemNumbers, loadPreview, MIN_FIT_SCALE, nextSort, sortRows, zoomStep, type PreviewDeps } from "./preview.js";
import { BUILD_LIMITS, type DocBlock } from "./officeFiles.js";
import { docx, docxParagraph, numbered, NUMBERING, pptx, shape } from "./testing/officeFixtures.js";

const MB = 1024 * 1024;

function deps(body: BodyInit | null = "", status = 200) {
  const link = vi.fn(async (id: string, disposition: string) => ({ url: `https://files.test/${id}?${disposition}` }));
  const fetcher = vi.fn(async () => new Response(body, { status }));
  return { link, fetch: fetcher as unknown as typeof fetch, fetcher } satisfies PreviewDeps & { fetcher: unknown };
}

const signal = () => new AbortController().signal;

describe("loadPreview", () => {
  it("asks for nothing when the file has no preview", async () => {
    const d = deps();
    expect(await loadPreview({ id: "f", name: "big.txt", mime: "text/plain", size: 3 * MB }, signal(), d)).toEqual({ kind: "none" });
    expect(d.link).not.toHaveBeenCalled();
  });

  it("hands media the inline link without fetching it", async () => {
    const d = deps();
    expect(await loadPreview({ id: "f", name: "a.pdf", mime: "application/pdf", size: 9 * MB }, signal(), d)).toEqual({ kind: "pdf", url: "https://files.test/f?inline" });
    expect(d.fetcher).not.toHaveBeenCalled();
  });

  it.each<[string, string, string, string[][]]>([
    ["a CSV by comma", "a.csv", "text/csv", [["a", "b;c"], ["1", "2"]]],
    ["a TSV by its name in any case", "a.TSV", "", [["a,b;c"], ["1,2"]]],
  ])("reads %s", async (_label, name, mime, rows) => {
    expect(await loadPreview({ id: "f", name, mime, size: 10 }, signal(), deps("a,b;c\n1,2"))).toEqual({ kind: "table", rows });
  });

  it("splits tab-separated text by tab", async () => {
    expect(await loadPreview({ id: "f", name: "x", mime: "text/tab-separated-values", size: 10 }, signal(), deps("a\tb"))).toEqual({ kind: "table", rows: [["a", "b"]] });
  });

  it("reads a document with the office reader and text files as text", async () => {
    const bytes = docx(docxParagraph("Hello"));
    const doc = await loadPreview({ id: "d", name: "a.docx", mime: "", size: bytes.length }, signal(), deps(bytes as Uint8Array<ArrayBuffer>));
    expect(doc).toEqual({ kind: "doc", blocks: [{ type: "paragraph", text: "Hello" }] });
    expect(await loadPreview({ id: "t", name: "notes.md", mime: "", size: 5 }, signal(), deps("# Hi"))).toEqual({ kind: "markdown", text: "# Hi" });
  });

  it("passes on what the readers left out", async () => {
    const wide = `${"x,".repeat(150)}${"y".repeat(3000)}\n`;
    const table = await loadPreview({ id: "w", name: "wide.csv", mime: "text/csv", size: wide.length }, signal(), deps(wide));
    expect(table).toMatchObject({ kind: "table", wide: true });
    expect((table as { rows: string[][] }).rows[0]).toHaveLength(100);
    const long = docx(docxParagraph("p").repeat(BUILD_LIMITS.docBlocks + 1));
    expect(await loadPreview({ id: "d", name: "a.docx", mime: "", size: long.length }, signal(), deps(long as Uint8Array<ArrayBuffer>))).toMatchObject({ kind: "doc", more: true });
    const deck = pptx(Object.fromEntries(Array.from({ length: BUILD_LIMITS.slides + 1 }, (_, i) => [i + 1, shape([`S${i}`])])));
    expect(await loadPreview({ id: "s", name: "a.pptx", mime: "", size: deck.length }, signal(), deps(deck as Uint8Array<ArrayBuffer>))).toMatchObject({
      kind: "slides",
      total: BUILD_LIMITS.slides + 1,
      more: true,
    });
  });

  it("fails with the status of a refused fetch", async () => {
    await expect(loadPreview({ id: "f", name: "a.txt", mime: "text/plain", size: 5 }, signal(), deps("gone", 404))).rejects.toThrow("Couldn't load the file (404)");
  });
});

describe("itemNumbers", () => {
  const item = (depth: number, ordered = true): DocBlock => ({ type: "item", ordered, depth, text: "x" });
  it.each<[string, DocBlock[], (number | null)[]]>([
    ["depths 0, 1, 1, 0 number 1, 1, 2, 2", [item(0), item(1), item(1), item(0)], [1, 1, 2, 2]],
    ["a deeper run restarts after a shallower item", [item(0), item(1), item(0), item(1)], [1, 1, 2, 1]],
    ["bullets count but show no number", [item(0, false), item(0)], [null, 2]],
    ["any other block restarts the count", [item(0), { type: "paragraph", text: "p" }, item(0)], [1, null, 1]],
  ])("%s", (_label, blocks, numbers) => expect(itemNumbers(blocks)).toEqual(numbers));

  it("numbers a document's nested list as read", async () => {
    const { readDocx } = await import("./officeFiles.js");
    const blocks = await readDocx(docx(docxParagraph("a", numbered("2")) + docxParagraph("b", numbered("2", 1)) + docxParagraph("c", numbered("2")), NUMBERING), new DOMParser());
    // A numbering is ordered by its first level, so the nested items are numbered too.
    expect(blocks.map((b) => b.type === "item" && b.ordered)).toEqual([true, true, true]);
    expect(itemNumbers(blocks)).toEqual([1, 1, 2]);
  });
});

describe("table sorting", () => {
  const rows = [["1,200", "b"], ["950", "a"], ["10"], ["950", "c"]];
  it("sorts ascending by value, descending, then back to the file's order, stable and with missing cells empty", () => {
    let sort = nextSort(null, 0);
    expect(sortRows(rows, sort).map((r) => r[0])).toEqual(["10", "950", "950", "1,200"]);
    expect(sortRows(rows, sort).map((r) => r[1])).toEqual([undefined, "a", "c", "b"]);
    sort = nextSort(sort, 0);
    expect(sortRows(rows, sort).map((r) => r[0])).toEqual(["1,200", "950", "950", "10"]);
    sort = nextSort(sort, 0);
    expect(sort).toBeNull();
    expect(sortRows(rows, sort)).toEqual(rows);
    expect(sortRows(rows, nextSort(null, 1)).map((r) => r[1])).toEqual([undefined, "a", "b", "c"]);
    expect(nextSort({ column: 0, direction: "descending" }, 1)).toEqual({ column: 1, direction: "ascending" });
  });
});

describe("PDF scale", () => {
  it.each<[number, 1 | -1, number]>([
    [0.9, 1, 1],
    [1, 1, 1.25],
    [0.995, 1, 1.25],
    [0.5, -1, 0.5],
    [3, 1, 3],
    [0.9, -1, 0.8],
    [0.3, -1, 0.3],
    [0.3, 1, 0.5],
  ])("zooming from %d by %d gives %d", (scale, direction, next) => expect(zoomStep(scale, direction)).toBe(next));

  it("fits the width up to 920 px, the page when asked, and never below a small positive scale", () => {
    const page = { width: 600, height: 800 };
    expect(fitScale("width", { width: 648, height: 500 }, page)).toBe(1);
    expect(fitScale("width", { width: 3000, height: 500 }, page)).toBeCloseTo(920 / 600);
    expect(fitScale("page", { width: 3000, height: 448 }, page)).toBeCloseTo(0.5);
    expect(fitScale("width", { width: 0, height: 0 }, page)).toBe(MIN_FIT_SCALE);
    expect(fitScale("page", { width: 100, height: 100 }, { width: 0, height: 0 })).toBe(MIN_FIT_SCALE);
  });
});
