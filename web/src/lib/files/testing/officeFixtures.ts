// Small office files built in memory from XML text, for the reader tests and the stand-in.
import { strToU8, zipSync, type Zippable } from "fflate";

export function zipOf(parts: Record<string, string | Uint8Array>, level: 0 | 6 = 6): Uint8Array {
  const files: Zippable = {};
  for (const [name, content] of Object.entries(parts)) {
    files[name] = [typeof content === "string" ? strToU8(content) : content, { level }];
  }
  return zipSync(files);
}

/** Rewrites the unpacked size that the archive's directory declares for one part. */
export function declareSize(zip: Uint8Array, name: string, size: number): Uint8Array {
  const out = zip.slice();
  const view = new DataView(out.buffer);
  const wanted = strToU8(name);
  for (let at = 0; at + 46 <= out.length; at++) {
    if (view.getUint32(at, true) !== 0x02014b50) continue;
    const length = view.getUint16(at + 28, true);
    const found = out.subarray(at + 46, at + 46 + length);
    if (length === wanted.length && found.every((b, i) => b === wanted[i])) {
      view.setUint32(at + 24, size, true);
      return out;
    }
  }
  throw new Error(`no part ${name}`);
}

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';
const P = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"';
const R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const S = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';
const RELS = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"';

export const docxParagraph = (text: string, props = "") =>
  `<w:p>${props ? `<w:pPr>${props}</w:pPr>` : ""}<w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
export const styled = (style: string) => `<w:pStyle w:val="${style}"/>`;
export const numbered = (numId: string, level = 0) =>
  `<w:numPr><w:ilvl w:val="${level}"/><w:numId w:val="${numId}"/></w:numPr>`;

export function docx(body: string, numbering?: string): Uint8Array {
  const parts: Record<string, string> = {
    "[Content_Types].xml": "<Types/>",
    "word/document.xml": `<?xml version="1.0" encoding="UTF-8"?><w:document ${W}><w:body>${body}<w:sectPr/></w:body></w:document>`,
  };
  if (numbering !== undefined) parts["word/numbering.xml"] = `<w:numbering ${W}>${numbering}</w:numbering>`;
  return zipOf(parts);
}

/** numId 1 is a bullet list, numId 2 a decimal one. */
export const NUMBERING =
  '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl>' +
  '<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>' +
  '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>';

export function shape(paragraphs: string[], placeholder?: string, levels: number[] = []): string {
  const ph = placeholder === undefined ? "" : `<p:nvPr><p:ph type="${placeholder}"/></p:nvPr>`;
  const ps = paragraphs
    .map((t, i) => `<a:p>${levels[i] ? `<a:pPr lvl="${levels[i]}"/>` : ""}<a:r><a:t>${t}</a:t></a:r></a:p>`)
    .join("");
  return `<p:sp><p:nvSpPr><p:cNvPr id="1" name="s"/>${ph}</p:nvSpPr><p:txBody>${ps}</p:txBody></p:sp>`;
}

export const slideXml = (shapes: string) =>
  `<p:sld ${A} ${P}><p:cSld><p:spTree>${shapes}</p:spTree></p:cSld></p:sld>`;

/** slides: part number -> shapes; order: part numbers in the presentation's list (none: no list). */
export function pptx(slides: Record<number, string>, order?: number[]): Uint8Array {
  const parts: Record<string, string> = {};
  for (const [n, shapes] of Object.entries(slides)) parts[`ppt/slides/slide${n}.xml`] = slideXml(shapes);
  if (order) {
    const ids = order.map((n, i) => `<p:sldId id="${256 + i}" r:id="rId${n + 10}"/>`).join("");
    parts["ppt/presentation.xml"] = `<p:presentation ${P} ${R}><p:sldIdLst>${ids}</p:sldIdLst></p:presentation>`;
    parts["ppt/_rels/presentation.xml.rels"] =
      `<Relationships ${RELS}>` +
      order.map((n) => `<Relationship Id="rId${n + 10}" Type="slide" Target="slides/slide${n}.xml"/>`).join("") +
      "</Relationships>";
  }
  return zipOf(parts);
}

export interface XlsxOptions {
  sheets: { name: string; rows: string }[];
  strings?: string[];
  styles?: string;
  date1904?: boolean;
}

export const cell = (ref: string, value: string, attrs = "") => `<c r="${ref}"${attrs}><v>${value}</v></c>`;
export const row = (r: number | null, cells: string) => `<row${r === null ? "" : ` r="${r}"`}>${cells}</row>`;

/** Style 0 is general, 1 the built-in date format 14, 2 a custom "d mmm yyyy", 3 a custom "0.00%". */
export const DATE_STYLES =
  `<styleSheet ${S}><numFmts count="2"><numFmt numFmtId="164" formatCode="d mmm yyyy"/>` +
  '<numFmt numFmtId="165" formatCode="0.00%"/></numFmts><cellXfs count="4"><xf numFmtId="0"/>' +
  '<xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>';

export function xlsx(options: XlsxOptions): Uint8Array {
  const parts: Record<string, string> = {
    "xl/workbook.xml":
      `<workbook ${S} ${R}>${options.date1904 ? '<workbookPr date1904="1"/>' : ""}<sheets>` +
      options.sheets.map((s, i) => `<sheet name="${s.name}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join("") +
      "</sheets></workbook>",
    "xl/_rels/workbook.xml.rels":
      `<Relationships ${RELS}>` +
      options.sheets
        .map((_, i) => `<Relationship Id="rId${i + 1}" Type="worksheet" Target="/xl/worksheets/data${i + 1}.xml"/>`)
        .join("") +
      "</Relationships>",
  };
  options.sheets.forEach((s, i) => {
    parts[`xl/worksheets/data${i + 1}.xml`] = `<worksheet ${S}><sheetData>${s.rows}</sheetData></worksheet>`;
  });
  if (options.strings) {
    parts["xl/sharedStrings.xml"] = `<sst ${S}>${options.strings.map((t) => `<si><t>${t}</t></si>`).join("")}</sst>`;
  }
  if (options.styles) parts["xl/styles.xml"] = options.styles;
  return zipOf(parts);
}

/**
 * A document type whose entities each name the one before ten times, nine levels deep: "&l9;"
 * stands for a billion characters once a parser expands it.
 */
export function laughs(root: string): string {
  let entities = '<!ENTITY l0 "ha">';
  for (let level = 1; level <= 9; level++) entities += `<!ENTITY l${level} "${`&l${level - 1};`.repeat(10)}">`;
  return `<!DOCTYPE ${root} [${entities}]>`;
}

/** Office files of every reader with one part that declares the entities of `laughs`. */
export function laughingFiles(): { name: string; kind: "docx" | "pptx" | "xlsx"; bytes: Uint8Array }[] {
  const W_DOC = `<?xml version="1.0"?>${laughs("w:document")}<w:document ${W}><w:body><w:p><w:r><w:t>&l9;</w:t></w:r></w:p></w:body></w:document>`;
  const sheetWith = (parts: Record<string, string>) =>
    zipOf({
      "xl/workbook.xml": `<workbook ${S} ${R}><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>`,
      "xl/_rels/workbook.xml.rels": `<Relationships ${RELS}><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>`,
      "xl/worksheets/sheet1.xml": `<worksheet ${S}><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>`,
      "xl/sharedStrings.xml": `<sst ${S}><si><t>a</t></si></sst>`,
      ...parts,
    });
  return [
    { name: "a document part", kind: "docx", bytes: zipOf({ "word/document.xml": W_DOC }) },
    {
      name: "a numbering part", kind: "docx",
      bytes: zipOf({
        "word/document.xml": `<w:document ${W}><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>`,
        "word/numbering.xml": `${laughs("w:numbering")}<w:numbering ${W}><w:abstractNum w:abstractNumId="&l9;"/></w:numbering>`,
      }),
    },
    { name: "a slide", kind: "pptx", bytes: zipOf({ "ppt/slides/slide1.xml": `${laughs("p:sld")}${slideXml(shape(["&l9;"]))}` }) },
    {
      name: "a presentation part", kind: "pptx",
      bytes: zipOf({ "ppt/slides/slide1.xml": slideXml(shape(["x"])), "ppt/presentation.xml": `${laughs("p:presentation")}<p:presentation ${P}><p:sldIdLst>&l9;</p:sldIdLst></p:presentation>` }),
    },
    { name: "a workbook part", kind: "xlsx", bytes: sheetWith({ "xl/workbook.xml": `${laughs("workbook")}<workbook ${S}><sheets><sheet name="&l9;"/></sheets></workbook>` }) },
    { name: "a sheet part", kind: "xlsx", bytes: sheetWith({ "xl/worksheets/sheet1.xml": `${laughs("worksheet")}<worksheet ${S}><sheetData><row r="1"><c r="A1" t="str"><v>&l9;</v></c></row></sheetData></worksheet>` }) },
    { name: "a shared strings part", kind: "xlsx", bytes: sheetWith({ "xl/sharedStrings.xml": `${laughs("sst")}<sst ${S}><si><t>&l9;</t></si></sst>` }) },
    { name: "a styles part", kind: "xlsx", bytes: sheetWith({ "xl/styles.xml": `${laughs("styleSheet")}<styleSheet ${S}><numFmts><numFmt numFmtId="164" formatCode="&l9;"/></numFmts></styleSheet>` }) },
  ];
}
