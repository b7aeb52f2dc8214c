import { describe, expect, it } from "vitest";
import {
  BUILD_LIMITS,
  columnIndex,
  excelSerialToText,
  firstRowsOf,
  readDocx,
  readDocxDocument,
  readPptx,
  readPptxDeck,
  readXlsx,
  readXlsxBook,
  rowsSeen,
  type XmlParser,
} from "./officeFiles.js";
import { naturalCompare, parseDelimited, readDelimited } from "./delimited.js";
import { loadDocReaders, loadSheetReader } from "./readers.js";
import { PART_TOO_LARGE_TEXT, TOTAL_TOO_LARGE_TEXT, DAMAGED_ARCHIVE_TEXT, readZipParts } from "./zip.js";
import {
  cell,
  DATE_STYLES,
  declareSize,
  laughingFiles,
  docx,
  docxParagraph as para,
  numbered,
  NUMBERING,
  pptx,
  row,
  shape,
  styled,
  xlsx,
  zipOf,
} from "./testing/officeFixtures.js";

const xml: XmlParser = new DOMParser();
const MB = 1024 * 1024;

describe("readDocx", () => {
  it("reads headings, list items, paragraphs and tables in body order", async () => {
    const body =
      para("Report", styled("Title")) +
      para("Intro", styled("Heading1")) +
      para("Details", styled("Heading 2")) +
      para("Deep", styled("Heading7")) +
      para("Plain text") +
      para("first", numbered("2")) +
      para("nested bullet", numbered("1", 1)) +
      para("styled bullet", styled("ListBullet")) +
      para("styled number", styled("ListNumber")) +
      '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc>' +
      "<w:tc><w:p/></w:tc></w:tr></w:tbl>" +
      "<w:tbl></w:tbl>" +
      '<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr><w:r><w:t>x</w:t><w:tab/><w:t>y</w:t><w:br/><w:t>z</w:t></w:r></w:p>';
    expect(await readDocx(docx(body, NUMBERING), xml)).toEqual([
      { type: "heading", level: 1, text: "Report" },
      { type: "heading", level: 1, text: "Intro" },
      { type: "heading", level: 2, text: "Details" },
      { type: "heading", level: 4, text: "Deep" },
      { type: "paragraph", text: "Plain text" },
      { type: "item", ordered: true, depth: 0, text: "first" },
      { type: "item", ordered: false, depth: 1, text: "nested bullet" },
      { type: "item", ordered: false, depth: 0, text: "styled bullet" },
      { type: "item", ordered: true, depth: 0, text: "styled number" },
      { type: "table", rows: [["a\nb", ""]] },
      { type: "paragraph", text: "x\ty\nz" },
    ]);
  });

  it("reads a body of empty paragraphs as no blocks, and numbering without numbering.xml as unordered", async () => {
    expect(await readDocx(docx(para("") + para("   ")), xml)).toEqual([]);
    expect(await readDocx(docx(para("one", numbered("2"))), xml)).toEqual([
      { type: "item", ordered: false, depth: 0, text: "one" },
    ]);
  });

  it.each<[string, () => Uint8Array, string]>([
    ["an archive without a document part", () => zipOf({ "word/other.xml": "<a/>" }), "This isn't a Word document."],
    ["a document part that is not XML", () => zipOf({ "word/document.xml": "<w:document><w:body>" }), "word/document.xml is not valid XML"],
    ["bytes that are no archive", () => new TextEncoder().encode("plain text, not a zip"), DAMAGED_ARCHIVE_TEXT],
  ])("refuses %s", async (_label, bytes, message) => {
    await expect(readDocx(bytes(), xml)).rejects.toThrow(message);
  });

  it("needs an XML parser", async () => {
    await expect(readDocx(docx(para("x")))).rejects.toThrow("No XML parser was given.");
  });
});

describe("readPptx", () => {
  it("orders slides by the number in their names without a slide list", async () => {
    const deck = pptx({ 10: shape(["Ten"], "title"), 2: shape(["Two"], "title"), 1: shape(["One"], "ctrTitle") });
    expect((await readPptx(deck, xml)).map((s) => s.title)).toEqual(["One", "Two", "Ten"]);
  });

  it("follows the presentation's own slide list", async () => {
    const deck = pptx({ 1: shape(["One"], "title"), 2: shape(["Two"], "title"), 3: shape(["Three"], "title") }, [3, 1, 2]);
    expect((await readPptx(deck, xml)).map((s) => s.title)).toEqual(["Three", "One", "Two"]);
  });

  it("takes the title placeholder's text as title and every other paragraph as a line", async () => {
    const slide = shape(["Quarterly", "review"], "title") + shape(["Revenue", "up 5%", ""], "body", [0, 1]) + shape(["Note"]);
    expect(await readPptx(pptx({ 1: slide }), xml)).toEqual([
      {
        title: "Quarterly review",
        lines: [
          { text: "Revenue", depth: 0 },
          { text: "up 5%", depth: 1 },
          { text: "Note", depth: 0 },
        ],
      },
    ]);
  });

  it("gives a slide without a title placeholder its first line as title", async () => {
    expect(await readPptx(pptx({ 1: shape(["Hello", "world"]) }), xml)).toEqual([
      { title: "Hello", lines: [{ text: "world", depth: 0 }] },
    ]);
  });
});

describe("readXlsx", () => {
  it("reads shared strings, inline strings, booleans, numbers and dates", async () => {
    const rows =
      row(1, cell("A1", "0", ' t="s"') + '<c r="B1" t="inlineStr"><is><t>in</t><r><t>line</t></r></is></c>' + cell("C1", "1", ' t="b"')) +
      row(2, cell("A2", "45000", ' s="1"') + cell("B2", "45000.5", ' s="1"') + cell("C2", "45000", ' s="2"') + cell("D2", "0.5", ' s="3"')) +
      row(3, cell("A3", "45000") + cell("C3", "0", ' t="b"'));
    const [sheet] = await readXlsx(xlsx({ sheets: [{ name: "Data", rows }], strings: ["hello"], styles: DATE_STYLES }), xml);
    expect(sheet).toEqual({
      name: "Data",
      rows: [
        ["hello", "inline", "TRUE"],
        ["2023-03-15", "2023-03-15 12:00", "2023-03-15", "0.5"],
        ["45000", "", "FALSE"],
      ],
      more: false,
    });
  });

  it.each<[number, string]>([
    [44, "0.5"],
    [45, "1899-12-30 12:00"],
    [46, "1899-12-30 12:00"],
    [47, "1899-12-30 12:00"],
    [48, "0.5"],
  ])("reads a cell of built-in number format %d as %s", async (format, text) => {
    const styles = `<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="${format}"/></cellXfs></styleSheet>`;
    const book = xlsx({ sheets: [{ name: "S", rows: row(1, cell("A1", "0.5", ' s="1"')) }], styles });
    expect((await readXlsx(book, xml))[0]!.rows).toEqual([[text]]);
  });

  it("honours the 1904 date system", async () => {
    const book = xlsx({ sheets: [{ name: "S", rows: row(1, cell("A1", "0", ' s="1"') + cell("B1", "43538", ' s="1"')) }], styles: DATE_STYLES, date1904: true });
    expect((await readXlsx(book, xml))[0]!.rows).toEqual([["1904-01-01", "2023-03-15"]]);
  });

  it("shows a date-styled cell that holds no serial as written", async () => {
    const rows = row(1, cell("A1", "not a date", ' s="1"') + cell("B1", "1e300", ' s="1"') + cell("C1", "oops", ' t="e" s="1"'));
    const book = xlsx({ sheets: [{ name: "S", rows }], styles: DATE_STYLES });
    expect((await readXlsx(book, xml))[0]!.rows).toEqual([["not a date", "1e300", "oops"]]);
  });

  it("fills skipped rows and columns, drops columns past the limit and trailing empty rows", async () => {
    const rows = row(2, cell("C2", "x") + cell("CW2", "dropped")) + row(null, "<c><v>y</v></c>") + row(5, cell("A5", ""));
    const [sheet] = await readXlsx(xlsx({ sheets: [{ name: "S", rows }] }), xml);
    expect(sheet!.rows).toEqual([[], ["", "", "x"], ["y"]]);
    expect(sheet!.more).toBe(false);
  });

  it.each<[string, string, number, string[][]]>([
    ["more row elements than the limit", row(1, cell("A1", "a")) + row(2, cell("A2", "b")) + row(3, cell("A3", "c")), 2, [["a"], ["b"]]],
    ["a sparse sheet whose next row lies past the limit", row(1, cell("A1", "a")) + row(5000, cell("A5000", "far")), 2, [["a"]]],
    ["a row number that is not a number", row(1, cell("A1", "a")) + '<row r="x"><c><v>b</v></c></row>', 10, [["a"]]],
  ])("sets more when it stopped early: %s", async (_label, rows, maxRows, expected) => {
    const [sheet] = await readXlsx(xlsx({ sheets: [{ name: "S", rows }] }), xml, maxRows);
    expect(sheet).toEqual({ name: "S", rows: expected, more: true });
  });

  it("reads row 2,000 but not row 2,001 by default", async () => {
    const rows = Array.from({ length: 2001 }, (_, i) => row(i + 1, cell(`A${i + 1}`, String(i + 1)))).join("");
    const [sheet] = await readXlsx(xlsx({ sheets: [{ name: "S", rows }] }), xml);
    expect(sheet!.rows).toHaveLength(2000);
    expect(sheet!.rows[1999]).toEqual(["2000"]);
    expect(sheet!.more).toBe(true);
  });

  it("names sheets, finds parts through the relationships, and reads a missing part as no rows", async () => {
    const book = zipOf({
      "xl/workbook.xml": '<workbook xmlns:r="r"><sheets><sheet name="One" r:id="a"/><sheet r:id="b"/><sheet name="Gone" r:id="c"/></sheets></workbook>',
      "xl/_rels/workbook.xml.rels": '<Relationships><Relationship Id="a" Target="worksheets/first.xml"/><Relationship Id="b" Target="xl/worksheets/second.xml"/><Relationship Id="c" Target="worksheets/missing.xml"/></Relationships>',
      "xl/worksheets/first.xml": "<worksheet><sheetData>" + row(1, cell("A1", "1")) + "</sheetData></worksheet>",
      "xl/worksheets/second.xml": "<worksheet><sheetData>" + row(1, cell("A1", "2")) + "</sheetData></worksheet>",
    });
    expect(await readXlsx(book, xml)).toEqual([
      { name: "One", rows: [["1"]], more: false },
      { name: "Sheet 2", rows: [["2"]], more: false },
      { name: "Gone", rows: [], more: false },
    ]);
    expect(await readXlsx(zipOf({ "xl/styles.xml": "<styleSheet/>" }), xml)).toEqual([]);
  });

  it("refuses a sheet part that does not parse instead of showing it empty", async () => {
    const book = zipOf({
      "xl/workbook.xml": "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>",
      "xl/worksheets/sheet1.xml": "<worksheet><sheetData><row>",
    });
    await expect(readXlsx(book, xml)).rejects.toThrow("xl/worksheets/sheet1.xml is not valid XML");
  });
});

describe("reading only the rows a preview shows", () => {
  it("cuts a sheet after its first rows and closes what was open, in any namespace", () => {
    const sheet = '<?xml version="1.0"?><x:worksheet xmlns:x="s"><x:sheetPr a=">"/><x:sheetData><x:row r="1"><x:c><x:v>1</x:v></x:c></x:row><x:row r="2"/><x:row r="3"></x:row></x:sheetData><x:rowBreaks/></x:worksheet>';
    const cut = firstRowsOf(sheet, 2)!;
    expect(cut).toBe('<?xml version="1.0"?><x:worksheet xmlns:x="s"><x:sheetPr a=">"/><x:sheetData><x:row r="1"><x:c><x:v>1</x:v></x:c></x:row><x:row r="2"/></x:sheetData></x:worksheet>');
    expect(xml.parseFromString(cut, "application/xml").getElementsByTagNameNS("*", "parsererror")).toHaveLength(0);
    expect(firstRowsOf(sheet, 3)).toBeNull();
  });

  it("counts row tags split between two slices once", () => {
    const enough = rowsSeen(2);
    const bytes = (text: string) => new TextEncoder().encode(text);
    expect(enough(bytes('<sheetData><row r="1"/><ro'))).toBe(false);
    expect(enough(bytes('w r="2"/>'))).toBe(true);
    expect(rowsSeen(1)(bytes("<rowBreaks/>"))).toBe(false);
  });

  it("stops unpacking a part once the reader has enough", async () => {
    const rows = Array.from({ length: 100_000 }, (_, i) => row(i + 1, cell(`A${i + 1}`, String(i)))).join("");
    const text = `<worksheet><sheetData>${rows}</sheetData></worksheet>`;
    const zip = zipOf({ "s.xml": text });
    const part = (await readZipParts(zip, () => true, {}, () => rowsSeen(3))).get("s.xml")!;
    expect(part.length).toBeLessThan(text.length / 4);
    const book = xlsx({ sheets: [{ name: "Big", rows }] });
    const [sheet] = await readXlsx(book, xml, 3);
    expect(sheet).toEqual({ name: "Big", rows: [["0"], ["1"], ["2"]], more: true });
  });

  it("parses the shared strings only as far as the shown cells reach, in every sheet", async () => {
    // The shown cells use strings 0, 2 and 3; what comes after string 3 would not even parse.
    const sharedStrings = '<x:sst xmlns:x="s"><x:si><x:t>zero</x:t></x:si><x:si><x:t>one</x:t></x:si><x:si><x:t>two</x:t></x:si><x:si><x:r><x:t>th</x:t></x:r><x:r><x:t>ree</x:t></x:r></x:si><x:si><x:t>broken</x:si><<</x:sst>';
    const strings = (index: number, r: number) => row(r, cell(`A${r}`, String(index), ' t="s"'));
    const book = zipOf({
      "xl/workbook.xml": '<workbook xmlns:r="r"><sheets><sheet name="A" r:id="a"/><sheet name="B" r:id="b"/></sheets></workbook>',
      "xl/_rels/workbook.xml.rels": '<Relationships><Relationship Id="a" Target="worksheets/a.xml"/><Relationship Id="b" Target="worksheets/b.xml"/></Relationships>',
      "xl/worksheets/a.xml": `<worksheet><sheetData>${strings(2, 1)}${strings(0, 2)}${strings(4, 3)}</sheetData></worksheet>`,
      "xl/worksheets/b.xml": `<worksheet><sheetData>${strings(3, 1)}</sheetData></worksheet>`,
      "xl/sharedStrings.xml": sharedStrings,
    });
    expect(await readXlsx(book, xml, 2)).toEqual([
      { name: "A", rows: [["two"], ["zero"]], more: true },
      { name: "B", rows: [["three"]], more: false },
    ]);
    // A shown cell that reaches the broken string still refuses the file.
    await expect(readXlsx(book, xml, 3)).rejects.toThrow("xl/sharedStrings.xml is not valid XML");
  });
});

describe("parts that declare a document type or entities", () => {
  // Some engines' XML parsers expand internal entities without a limit: such a part must be
  // refused before a parser is handed it, so this parser fails the test when it sees one.
  const watchful: XmlParser = {
    parseFromString(text, type) {
      if (/<!(DOCTYPE|ENTITY)/i.test(text)) throw new Error("the parser was handed a declaration");
      return xml.parseFromString(text, type);
    },
  };
  const readers = { docx: readDocx, pptx: readPptx, xlsx: readXlsx } as const;

  it.each(laughingFiles().map((file) => [file.name, file] as const))("refuses %s as damaged", async (_name, file) => {
    await expect(readers[file.kind](file.bytes, watchful)).rejects.toThrow(DAMAGED_ARCHIVE_TEXT);
  });
});

describe("what the readers build", () => {
  it("reads a document's first blocks and says it left the rest out", async () => {
    const paragraphs = Array.from({ length: BUILD_LIMITS.docBlocks + 5 }, (_, i) => para(`p${i}`)).join("");
    const read = await readDocxDocument(docx(paragraphs), xml);
    expect(read.blocks).toHaveLength(BUILD_LIMITS.docBlocks);
    expect(read.blocks.at(-1)).toEqual({ type: "paragraph", text: `p${BUILD_LIMITS.docBlocks - 1}` });
    expect(read.more).toBe(true);
    expect(await readDocxDocument(docx(para("only")), xml)).toEqual({ blocks: [{ type: "paragraph", text: "only" }], more: false });
  });

  it("keeps at most the cell budget of a document's tables and cuts long paragraphs", async () => {
    // Cells without paragraphs, so that only the cell budget stops the reading.
    const cells = "<w:tc/>".repeat(100);
    const table = `<w:tbl>${`<w:tr>${cells}</w:tr>`.repeat(BUILD_LIMITS.docCells / 100 + 3)}</w:tbl>`;
    const long = "x".repeat(BUILD_LIMITS.textChars + 10);
    const read = await readDocxDocument(docx(para(long) + table + para("after")), xml);
    expect(read.more).toBe(true);
    expect(read.blocks[0]).toEqual({ type: "paragraph", text: `${"x".repeat(BUILD_LIMITS.textChars)}…` });
    const rows = (read.blocks[1] as { rows: string[][] }).rows;
    expect(rows.flat()).toHaveLength(BUILD_LIMITS.docCells);
    expect(read.blocks).toHaveLength(2);
  });

  it("reads a deck's first slides and counts them all", async () => {
    const count = BUILD_LIMITS.slides + 3;
    const slides = Object.fromEntries(Array.from({ length: count }, (_, i) => [i + 1, shape([`S${i + 1}`], "title")]));
    const deck = await readPptxDeck(pptx(slides), xml);
    expect(deck.slides).toHaveLength(BUILD_LIMITS.slides);
    expect(deck.slides.at(-1)!.title).toBe(`S${BUILD_LIMITS.slides}`);
    expect(deck).toMatchObject({ total: count, more: true });
    expect(await readPptxDeck(pptx({ 1: shape(["One"], "title") }), xml)).toEqual({ slides: [{ title: "One", lines: [] }], total: 1, more: false });
  });

  it("keeps at most the line budget of a deck", async () => {
    const lines = Array.from({ length: BUILD_LIMITS.slideLines + 1 }, (_, i) => `l${i}`);
    const deck = await readPptxDeck(pptx({ 1: shape(["T"], "title") + shape(lines), 2: shape(["Two"], "title") }), xml);
    expect(deck.slides).toHaveLength(1);
    expect(deck.slides[0]!.lines).toHaveLength(BUILD_LIMITS.slideLines);
    expect(deck.more).toBe(true);
  });

  it("leaves out a sheet's cells past its columns while scanning, and marks wide rows and long cells", async () => {
    // A row of many cells past the shown columns, one without a reference after them (its
    // column is the next after the kept ones), and a cell of long text.
    const far = '<c r="ZZ1"><v>9</v></c>'.repeat(50_000);
    const rows = row(1, cell("A1", "a") + far + "<c><v>b</v></c>") + row(2, `<c r="A2" t="inlineStr"><is><t>${"y".repeat(BUILD_LIMITS.cellChars + 1)}</t></is></c>`);
    const [sheet] = await readXlsx(xlsx({ sheets: [{ name: "S", rows }] }), xml);
    expect(sheet!.rows[0]).toEqual(["a", "b"]);
    expect(sheet!.rows[1]).toEqual([`${"y".repeat(BUILD_LIMITS.cellChars)}…`]);
    expect(sheet).toMatchObject({ more: false, wide: true, long: true });
  });

  it("reads a part cut by its bytes as far as its last whole tag, also when its text is of wide characters", async () => {
    // Two bytes a character: the unpacking stops at the byte budget with fewer characters read.
    const wide = "é".repeat(BUILD_LIMITS.sheetChars / 2 + 50_000);
    const document = await readDocxDocument(docx(para("intro") + para(wide)), xml);
    expect(document).toEqual({ blocks: [{ type: "paragraph", text: "intro" }], more: true });
    const rows = row(1, cell("A1", "a")) + row(2, `<c r="A2" t="inlineStr"><is><t>${wide}</t></is></c>`);
    expect((await readXlsx(xlsx({ sheets: [{ name: "S", rows }] }), xml))[0]).toMatchObject({ rows: [["a"]], more: true });
  });

  it("shares the cell budget among the sheets in order", async () => {
    const before = BUILD_LIMITS.bookCells;
    BUILD_LIMITS.bookCells = 4;
    try {
      const three = row(1, cell("A1", "1")) + row(2, cell("A2", "2")) + row(3, cell("A3", "3"));
      const book = await readXlsx(xlsx({ sheets: [{ name: "A", rows: three }, { name: "B", rows: three }, { name: "C", rows: three }] }), xml);
      expect(book.map((sheet) => [sheet.rows.length, sheet.more])).toEqual([[3, false], [1, true], [0, true]]);
    } finally {
      BUILD_LIMITS.bookCells = before;
    }
  });

  it("reads at most the sheet budget of a workbook and counts them all", async () => {
    const sheets = Array.from({ length: BUILD_LIMITS.sheets + 2 }, (_, i) => ({ name: `S${i}`, rows: row(1, cell("A1", String(i))) }));
    const book = await readXlsxBook(xlsx({ sheets }), xml);
    expect(book.sheets).toHaveLength(BUILD_LIMITS.sheets);
    expect(book.total).toBe(BUILD_LIMITS.sheets + 2);
  });

  it("reads a shared-string cell without a value as empty, not as the first string", async () => {
    const rows = row(1, '<c r="A1" t="s"/>' + '<c r="B1" t="s"><v></v></c>' + cell("C1", "1", ' t="s"'));
    const [sheet] = await readXlsx(xlsx({ sheets: [{ name: "S", rows }], strings: ["first", "second"] }), xml);
    expect(sheet!.rows).toEqual([["", "", "second"]]);
  });
});

describe("archive limits", () => {
  const book = () => zipOf({ "word/document.xml": "<w:document/>", "word/numbering.xml": "<w:numbering/>", "word/other.xml": "<x/>" });

  it("refuses a part that declares more than 50 MB", async () => {
    const bomb = declareSize(book(), "word/document.xml", 50 * MB + 1);
    await expect(readDocx(bomb, xml)).rejects.toThrow(PART_TOO_LARGE_TEXT);
  });

  it("refuses parts that declare more than 200 MB together, counting only the parts it takes", async () => {
    const parts: Record<string, string> = {};
    for (let n = 1; n <= 5; n++) parts[`ppt/slides/slide${n}.xml`] = "<p:sld/>";
    let bomb = zipOf(parts);
    for (let n = 1; n <= 5; n++) bomb = declareSize(bomb, `ppt/slides/slide${n}.xml`, 45 * MB);
    await expect(readPptx(bomb, xml)).rejects.toThrow(TOTAL_TOO_LARGE_TEXT);
    await expect(readZipParts(bomb, (name) => name.endsWith("slide1.xml"))).rejects.toThrow(DAMAGED_ARCHIVE_TEXT);
  });

  it("stops a part that unpacks to more than it declared", async () => {
    const lying = declareSize(zipOf({ "word/document.xml": "<w:document>" + "x".repeat(10_000) + "</w:document>" }), "word/document.xml", 100);
    await expect(readDocx(lying, xml)).rejects.toThrow(DAMAGED_ARCHIVE_TEXT);
  });

  it("names a compression method it cannot read", async () => {
    const zip = zipOf({ "word/document.xml": "<w:document/>" }, 0);
    const view = new DataView(zip.buffer);
    for (let at = 0; at + 4 <= zip.length; at++) if (view.getUint32(at, true) === 0x02014b50) view.setUint16(at + 10, 12, true);
    await expect(readDocx(zip, xml)).rejects.toThrow("unknown compression type 12");
  });

  it("reads stored and deflated parts alike and leaves out parts it was not asked for", async () => {
    for (const level of [0, 6] as const) {
      const parts = await readZipParts(zipOf({ "a.xml": "<a/>", "b.xml": "<b/>", "empty.xml": "" }, level), (n) => n !== "b.xml");
      expect([...parts.keys()].sort()).toEqual(["a.xml", "empty.xml"]);
      expect(new TextDecoder().decode(parts.get("a.xml"))).toBe("<a/>");
    }
  });

  it("hands the page its turn while it inflates a large part", async () => {
    let seed = 1;
    const noise = new Uint8Array(512 * 1024).map(() => (seed = (seed * 48271) % 0x7fffffff) & 0xff);
    const zip = zipOf({ "big.bin": noise });
    let ticks = 0;
    const timer = setInterval(() => ticks++, 0);
    const parts = await readZipParts(zip, () => true, { sliceMs: 0 });
    clearInterval(timer);
    expect(Buffer.compare(parts.get("big.bin")!, noise)).toBe(0);
    expect(ticks).toBeGreaterThan(1);
  });
});

describe("loaded readers", () => {
  it("load on first use, bound to the page's XML parser", async () => {
    const { readDocx: read } = await loadDocReaders();
    expect(await read(docx(para("Hello")))).toEqual([{ type: "paragraph", text: "Hello" }]);
    const { readXlsx: readSheet } = await loadSheetReader();
    expect(await readSheet(xlsx({ sheets: [{ name: "S", rows: row(1, cell("A1", "1")) }] }), 1, 1)).toEqual([
      { name: "S", rows: [["1"]], more: false },
    ]);
  });
});

describe("columnIndex and excelSerialToText", () => {
  it.each([
    ["A1", 0],
    ["Z9", 25],
    ["AA7", 26],
    ["CW2", 100],
    ["a1", -1],
    ["1", -1],
  ])("%s -> %d", (ref, index) => expect(columnIndex(ref)).toBe(index));

  it.each<[number | string, boolean, string | null]>([
    [45000, false, "2023-03-15"],
    [45000.5, false, "2023-03-15 12:00"],
    [45000.75001, false, "2023-03-15 18:00"],
    ["25569", false, "1970-01-01"],
    [0, true, "1904-01-01"],
    ["abc", false, null],
    ["", false, null],
    [1e300, false, null],
  ])("%s (1904: %s) -> %s", (serial, date1904, text) => expect(excelSerialToText(serial, date1904)).toBe(text));
});

describe("parseDelimited", () => {
  it.each<[string, string, string, string[][]]>([
    ["quoted commas stay in one cell", 'name,note\n"Smith, J","said ""hi"""\n', ",", [["name", "note"], ["Smith, J", 'said "hi"']]],
    ["quoted line breaks join the cell", '"a\nb",c', ",", [["a\nb", "c"]]],
    ["a quote inside a cell is ordinary", 'ab"c,d', ",", [['ab"c', "d"]]],
    ["CR LF counts once and a blank line is one empty cell", "a\r\n\r\nb\rc", ",", [["a"], [""], ["b"], ["c"]]],
    ["tabs separate TSV", "a\tb,c\n", "\t", [["a", "b,c"]]],
    ["a trailing separator leaves an empty cell", "a,\n", ",", [["a", ""]]],
    ["an unclosed quote runs to the end", '"open,still', ",", [["open,still"]]],
    ["empty text gives no rows", "", ",", []],
  ])("%s", (_label, text, separator, rows) => expect(parseDelimited(text, separator)).toEqual(rows));

  it("keeps at most the given columns and characters of a cell, and says what it left out", () => {
    const wide = `${Array.from({ length: 400_001 }, (_, i) => i).join(",")}\n"a,""b""",${"z".repeat(12)}\n`;
    expect(readDelimited(wide, ",", { maxCols: 2, maxCellChars: 10 })).toEqual({
      rows: [["0", "1"], ['a,"b"', "zzzzzzzzzz…"]],
      more: false,
      wide: true,
      long: true,
    });
    expect(readDelimited("a\nb\nc", ",", { maxRows: 2 })).toEqual({ rows: [["a"], ["b"]], more: true, wide: false, long: false });
    expect(readDelimited("a\nb\n", ",", { maxRows: 2 }).more).toBe(false);
  });

  it("stops after 5,000 rows by default", () => {
    const text = Array.from({ length: 6000 }, (_, i) => `${i},x`).join("\n");
    const rows = parseDelimited(text);
    expect(rows).toHaveLength(5000);
    expect(rows[4999]).toEqual(["4999", "x"]);
    expect(parseDelimited(text, ",", 3)).toEqual([["0", "x"], ["1", "x"], ["2", "x"]]);
  });
});

describe("naturalCompare", () => {
  it("orders numbers by value, commas ignored, and text with numbers naturally", () => {
    expect(["10", "2", "1,200", "950"].sort(naturalCompare)).toEqual(["2", "10", "950", "1,200"]);
    expect(["item10", "Item2", "item1"].sort(naturalCompare)).toEqual(["item1", "Item2", "item10"]);
    expect(naturalCompare("é", "e")).toBe(0);
    expect(naturalCompare("", "0")).not.toBe(0);
  });
});
