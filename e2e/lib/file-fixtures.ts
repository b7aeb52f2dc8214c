// One small file of every kind the previews show, made in memory: a document with nested lists,
// a workbook with a date column and a sparse sheet, a deck of three slides, a 60-page PDF, a CSV
// with quoted commas, an SVG, a PNG and a WAV. The browser tests attach them, and the seeded
// stand-in (service/seed.ts) holds them in Juno's chat.
import { deflateSync } from "node:zlib";
import {
  cell,
  DATE_STYLES,
  docx,
  docxParagraph as para,
  numbered,
  NUMBERING,
  pptx,
  row,
  shape,
  styled,
  xlsx,
} from "../../web/src/lib/files/testing/officeFixtures.ts";

export interface FixtureFile {
  name: string;
  mimeType: string;
  buffer: Buffer;
}

/** A PDF of `pages` pages, each saying which page it is. */
export function pdfOf(pages: number): Buffer {
  const objects: string[] = [];
  const pageIds = Array.from({ length: pages }, (_, i) => 4 + i * 2);
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${pages} >>`;
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  pageIds.forEach((id, i) => {
    const text = `BT /F1 36 Tf 72 700 Td (Page ${i + 1}) Tj ET`;
    objects[id] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${id + 1} 0 R >>`;
    objects[id + 1] = `<< /Length ${text.length} >>\nstream\n${text}\nendstream`;
  });
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = out.length;
    out += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = out.length;
  out += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) out += `${String(offsets[id]).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

function crc32(bytes: Buffer): number {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A PNG of a two-colour gradient. */
export function pngOf(width: number, height: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  // Each row is stored with the "Sub" filter (a byte less the one of the pixel to its left), which
  // makes a gradient's rows runs of small numbers that deflate to a few kilobytes.
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 1;
    let left = [0, 0, 0];
    for (let x = 0; x < width; x++) {
      const at = y * (width * 3 + 1) + 1 + x * 3;
      const pixel = [Math.round((255 * x) / width), 120, Math.round((255 * y) / height)];
      raw.set(pixel.map((value, i) => (value - left[i]! + 256) & 0xff), at);
      left = pixel;
    }
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

/** `seconds` of a 440 Hz tone, 8 kHz mono 16-bit. */
export function wavOf(seconds = 2): Buffer {
  const rate = 8000;
  const samples = Math.round(rate * seconds);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0, "latin1");
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8, "latin1");
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36, "latin1");
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

/**
 * Small files that unpack or parse to a great many elements: a CSV of 400,001 columns, a document
 * of 714,000 paragraphs, a deck of 1,399 slides of 40 lines and a workbook of 2,000 rows of 1,000
 * cells. Their previews must stay quick and say what they left out.
 */
export function hostileFiles(): FixtureFile[] {
  const lines = Array.from({ length: 40 }, (_, l) => `Point ${l + 1}`);
  const slides = Object.fromEntries(Array.from({ length: 1399 }, (_, i) => [i + 1, shape([`Slide ${i + 1}`], "title") + shape(lines)]));
  const cells = "<c><v>1</v></c>".repeat(1000);
  return [
    { name: "wide.csv", mimeType: "text/csv", buffer: Buffer.from(`${"1,".repeat(400_000)}1\n`) },
    { name: "long.docx", mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document", buffer: Buffer.from(docx(para("x").repeat(714_000))) },
    { name: "many.pptx", mimeType: "application/vnd.openxmlformats-officedocument.presentationml.presentation", buffer: Buffer.from(pptx(slides)) },
    {
      name: "wide.xlsx",
      mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
      buffer: Buffer.from(xlsx({ sheets: [{ name: "Data", rows: Array.from({ length: 2000 }, (_, r) => row(r + 1, cells)).join("") }] })),
    },
  ];
}

export function fixtureFiles(): FixtureFile[] {
  const document = docx(
    para("Quarterly plan", styled("Title")) +
      para("Goals", styled("Heading1")) +
      para("Ship the report", numbered("2")) +
      para("Draft", numbered("2", 1)) +
      para("Review", numbered("2", 1)) +
      para("Check the numbers", numbered("2")) +
      para("Open questions", numbered("1")) +
      para("Budget", numbered("1", 1)) +
      para("Everything else is on track."),
    NUMBERING,
  );
  const dates = Array.from({ length: 6 }, (_, i) => row(i + 2, cell(`A${i + 2}`, String(45000 + i * 31), ' s="1"') + cell(`B${i + 2}`, String(1200 - i * 150))));
  const workbook = xlsx({
    sheets: [
      { name: "Dates", rows: row(1, cell("A1", "0", ' t="s"') + cell("B1", "1", ' t="s"')) + dates.join("") },
      // Gaps of columns and rows that must stay gaps, then a row past what a preview reads.
      {
        name: "Sparse",
        rows:
          row(1, cell("A1", "Where") + cell("C1", "What")) +
          row(2, cell("A2", "start")) +
          row(5, cell("B5", "middle") + cell("D5", "edge")) +
          row(4000, cell("C4000", "far away")),
      },
    ],
    strings: ["Day", "Amount"],
    styles: DATE_STYLES,
  });
  const deck = pptx(
    {
      1: shape(["Vesko review"], "ctrTitle") + shape(["December 2026"]),
      2: shape(["What shipped"], "title") + shape(["Uploads", "Previews", "Readers"], "body", [0, 1, 1]),
      3: shape(["Next"], "title") + shape(["Voice", "Routines"], "body"),
    },
    [1, 2, 3],
  );
  // The script and the handler must never run: an SVG is shown as its source text.
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" onload="window.svgRan = true">' +
    '<script>window.svgRan = true</script>' +
    '<rect width="120" height="80" rx="8" fill="#3e63dd"/><circle cx="60" cy="40" r="24" fill="#f5b638"/></svg>';
  return [
    { name: "plan.docx", mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document", buffer: Buffer.from(document) },
    { name: "numbers.xlsx", mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", buffer: Buffer.from(workbook) },
    { name: "review.pptx", mimeType: "application/vnd.openxmlformats-officedocument.presentationml.presentation", buffer: Buffer.from(deck) },
    { name: "manual.pdf", mimeType: "application/pdf", buffer: pdfOf(60) },
    { name: "people.csv", mimeType: "text/csv", buffer: Buffer.from('name,city,amount\n"Smith, J","Oslo, NO",1200\nOtto,Bergen,950\nJuno,"Tromsø",10\n') },
    { name: "logo.svg", mimeType: "image/svg+xml", buffer: Buffer.from(svg) },
    { name: "gradient.png", mimeType: "image/png", buffer: pngOf(320, 200) },
    { name: "tone.wav", mimeType: "audio/wav", buffer: wavOf() },
  ];
}
