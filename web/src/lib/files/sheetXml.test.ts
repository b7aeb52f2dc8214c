import { describe, expect, it } from "vitest";
import { scanSharedStrings, scanSheet, SheetXmlError } from "./sheetXml.js";

const cell = (over: Partial<{ ref: string | null; type: string | null; style: string | null; value: string | null; inline: string | null; long: true }>) => ({
  ref: null,
  type: null,
  style: null,
  value: null,
  inline: null,
  ...over,
});

describe("scanSheet", () => {
  it.each([
    [
      "cells with their attributes, a self-closed row and cell, in document order",
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="s"><sheetData><row r="1" spans="1:2"><c r="A1" t="s" s="3"><v>0</v></c><c r="B1"/></row><row r="2"/></sheetData></worksheet>',
      [
        { ref: "1", cells: [cell({ ref: "A1", type: "s", style: "3", value: "0" }), cell({ ref: "B1" })] },
        { ref: "2", cells: [] },
      ],
    ],
    [
      "any namespace prefix, single quotes, and attributes spread over lines",
      "<x:worksheet xmlns:x='s'><x:sheetData><x:row\n r='7'><x:c\tr='C7'\n t='b'><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>",
      [{ ref: "7", cells: [cell({ ref: "C7", type: "b", value: "1" })] }],
    ],
    [
      "entities and character references in values and attributes, and CDATA",
      '<worksheet><sheetData><row r="1"><c r="A1" t="str"><v>a &lt; b &amp; &#x263A;&#65;</v></c><c r="B1" t="str" s="&#49;"><v><![CDATA[<raw> & text]]></v></c></row></sheetData></worksheet>',
      [{ ref: "1", cells: [cell({ ref: "A1", type: "str", value: "a < b & ☺A" }), cell({ ref: "B1", type: "str", style: "1", value: "<raw> & text" })] }],
    ],
    [
      "an inline string's runs joined, its formula and comments left out",
      '<worksheet><sheetData><row><!-- a note --><c t="inlineStr"><f>A1</f><is><t>in</t><r><rPr/><t xml:space="preserve">line </t></r></is></c></row></sheetData></worksheet>',
      [{ ref: null, cells: [cell({ type: "inlineStr", inline: "inline " })] }],
    ],
    [
      "only a cell's own v counts: a v further down (in an extension) does not",
      '<worksheet><sheetData><row r="1"><c r="A1"><extLst><ext><v>9</v></ext></extLst><v>4</v></c></row></sheetData></worksheet>',
      [{ ref: "1", cells: [cell({ ref: "A1", value: "4" })] }],
    ],
    [
      "a row that is not inside sheetData still counts; an empty v is an empty value",
      '<worksheet><row r="3"><c r="A3"><v></v></c></row></worksheet>',
      [{ ref: "3", cells: [cell({ ref: "A3", value: "" })] }],
    ],
  ])("reads %s", async (_name, xml, rows) => {
    expect(await scanSheet(xml)).toEqual(rows);
  });

  it.each([
    ["an element never closed", "<worksheet><sheetData><row>"],
    ["end tags out of order", "<worksheet><row></worksheet></row>"],
    ["an end tag with nothing open", "<worksheet/></row>"],
    ["a second root", "<a/><b/>"],
    ["no root at all", "<?xml version='1.0'?>"],
    ["text after the root", "<worksheet/>trailing"],
    ["an unknown entity", "<worksheet><row><c><v>&nbsp;</v></c></row></worksheet>"],
    ["a stray ampersand", "<worksheet><row><c><v>a & b</v></c></row></worksheet>"],
    ["a bad character reference", "<worksheet><v>&#x110000;</v></worksheet>"],
    ["a lone <", "<worksheet><v>1 < 2</v></worksheet>"],
    ["an attribute without quotes", "<worksheet><row r=1/></worksheet>"],
    ["attributes run together", '<worksheet><row r="1"s="2"/></worksheet>'],
    ["the same attribute twice", '<worksheet><row r="1" r="2"/></worksheet>'],
    ["a comment with -- inside", "<worksheet><!-- a -- b --></worksheet>"],
    ["a document type, even one without entities", "<!DOCTYPE worksheet><worksheet/>"],
    ["entity declarations", '<!DOCTYPE worksheet [<!ENTITY a "x">]><worksheet><row><c><v>&a;</v></c></row></worksheet>'],
  ])("refuses %s", async (_name, xml) => {
    await expect(scanSheet(xml)).rejects.toThrow(SheetXmlError);
  });
});

describe("scanSheet limits and scanSharedStrings", () => {
  it("hands the page its turn during a long scan", async () => {
    const xml = `<worksheet><sheetData>${"<row><c><v>1</v></c></row>".repeat(20_000)}</sheetData></worksheet>`;
    let asked = 0;
    const rows = await scanSheet(xml, undefined, { maybeYield: async () => void asked++ });
    expect(rows).toHaveLength(20_000);
    expect(asked).toBeGreaterThan(10);
  });

  it("keeps only the cells of the shown columns and cuts long values", async () => {
    const xml = '<worksheet><row><c r="A1"><v>abcdef</v></c><c r="Z1"><v>far</v></c><c><v>next</v></c><c r="a1"><v>bad</v></c></row><row><c r="B2"><v>1</v></c></row></worksheet>';
    expect(await scanSheet(xml, { maxCols: 2, maxChars: 3 })).toEqual([
      { ref: null, wide: true, cells: [cell({ ref: "A1", value: "abc", long: true }), cell({ value: "nex", long: true })] },
      { ref: null, cells: [cell({ ref: "B2", value: "1" })] },
    ]);
  });

  it("joins each string's runs, stops at the count asked for and cuts long strings", async () => {
    const xml = "<sst><si><t>a</t></si><si><r><t>b</t></r><r><t>cdef</t></r></si><si><t>g</t></si></sst>";
    expect(await scanSharedStrings(xml, 2, 3)).toEqual({ strings: ["a", "bcd"], long: new Set([1]) });
    await expect(scanSharedStrings("<sst><si><t>a</si></sst>", 5, 10)).rejects.toThrow(SheetXmlError);
  });
});
