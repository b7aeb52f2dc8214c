import { describe, expect, it } from "vitest";
import {
  checkAttachment,
  codeLanguageOf,
  extensionOf,
  fileKind,
  formatFileSize,
  previewKind,
  type FileDescription,
} from "./kinds.js";

const MiB = 1024 * 1024;
const f = (name: string, mime = "", size = 100): FileDescription => ({ name, mime, size });

describe("extensionOf", () => {
  it.each([
    ["report.PDF", "pdf"],
    ["archive.tar.gz", "gz"],
    ["Makefile", null],
    [".bashrc", null],
    ["notes.", ""],
    [".config.json", "json"],
  ])("%s -> %s", (name, ext) => expect(extensionOf(name)).toBe(ext));
});

describe("fileKind", () => {
  it.each<[string, string, string]>([
    ["photo.bin", "image/png", "image"],
    ["photo.bin", "IMAGE/JPEG", "image"],
    ["report.PDF", "", "pdf"],
    ["x", "application/pdf", "pdf"],
    ["a.xlsx", "", "sheet"],
    ["a.xls", "", "sheet"],
    ["a.ods", "", "sheet"],
    ["a", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "sheet"],
    ["a", "application/vnd.ms-excel", "sheet"],
    ["a.csv", "", "csv"],
    ["a.tsv", "", "csv"],
    ["a", "text/csv", "csv"],
    ["a", "text/tab-separated-values", "csv"],
    ["a.pptx", "", "slides"],
    ["a", "application/vnd.ms-powerpoint", "slides"],
    ["a", "application/vnd.openxmlformats-officedocument.presentationml.presentation", "slides"],
    ["a.docx", "", "doc"],
    ["a.rtf", "", "doc"],
    ["a", "application/msword", "doc"],
    ["a", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "doc"],
    ["a.wav", "audio/wav", "audio"],
    ["a.mp4", "video/mp4", "video"],
    ["a.zip", "", "archive"],
    ["a.7z", "", "archive"],
    ["a", "application/x-zip-compressed", "archive"],
    ["a", "application/x-compressed", "archive"],
    ["main.rs", "", "code"],
    ["a", "application/json", "code"],
    ["a", "text/javascript", "code"],
    ["a", "text/x-python", "code"],
    ["Makefile", "text/plain", "text"],
    ["notes.md", "", "text"],
    ["server.log", "", "text"],
    ["blob.bin", "application/octet-stream", "other"],
    ["Makefile", "", "other"],
  ])("%s (%s) -> %s", (name, mime, kind) => expect(fileKind({ name, mime })).toBe(kind));

  it("takes the first rule that matches: a CSV typed as a spreadsheet is a sheet", () => {
    expect(fileKind(f("a.csv", "application/vnd.ms-excel"))).toBe("sheet");
  });
});

describe("previewKind", () => {
  it.each<[string, FileDescription, string]>([
    ["an SVG of exactly 2 MiB is source text", f("a.svg", "image/svg+xml", 2 * MiB), "code"],
    ["an SVG one byte over is not shown", f("a.svg", "image/svg+xml", 2 * MiB + 1), "none"],
    ["an SVG typed in upper case is still source text", f("a.svg", "image/SVG+xml", 1000), "code"],
    ["an SVG typed in upper case keeps its limit", f("a.svg", "IMAGE/SVG+XML", 3 * MiB), "none"],
    ["a PNG", f("a.png", "image/png", 30 * MiB), "image"],
    ["a HEIC image", f("a.heic", "image/heic"), "none"],
    ["a HEIC image typed in upper case", f("a.heic", "image/HEIC"), "none"],
    ["a large PDF", f("a.pdf", "application/pdf", 300 * MiB), "pdf"],
    ["a 3 MB PDF", f("a.pdf", "", 3 * MiB), "pdf"],
    ["an XLSX at its limit", f("a.xlsx", "", 10 * MiB), "sheet"],
    ["an XLSX over its limit", f("a.xlsx", "", 10 * MiB + 1), "none"],
    ["an XLS", f("a.xls", "application/vnd.ms-excel"), "none"],
    ["a DOCX at its limit", f("a.docx", "", 20 * MiB), "doc"],
    ["a DOCX over its limit", f("a.docx", "", 20 * MiB + 1), "none"],
    ["a DOC", f("a.doc", "application/msword"), "none"],
    ["a PPTX at its limit", f("a.pptx", "", 50 * MiB), "slides"],
    ["a PPTX over its limit", f("a.pptx", "", 50 * MiB + 1), "none"],
    ["an ODP", f("a.odp", ""), "none"],
    ["a long WAV", f("a.wav", "audio/wav", 500 * MiB), "audio"],
    ["a long video", f("a.webm", "video/webm", 500 * MiB), "video"],
    ["a small CSV", f("a.csv", "text/csv", 1000), "table"],
    ["a 3 MB CSV", f("a.csv", "text/csv", 3 * MiB), "none"],
    ["a markdown file", f("README.md", ""), "markdown"],
    ["markdown by type", f("notes", "text/markdown"), "markdown"],
    ["markdown typed in upper case", f("notes", "Text/Markdown"), "markdown"],
    ["code", f("main.py", "text/x-python"), "code"],
    ["a JSON file", f("data.json", "application/json"), "code"],
    ["a 3 MB code file", f("big.ts", "", 3 * MiB), "none"],
    ["plain text", f("Makefile", "text/plain"), "text"],
    ["an archive", f("a.zip", "application/zip"), "none"],
    ["anything else", f("blob.bin", "application/octet-stream"), "none"],
  ])("%s", (_label, file, kind) => expect(previewKind(file)).toBe(kind));
});

describe("codeLanguageOf", () => {
  it.each([
    ["app.js", "javascript"],
    ["app.mjs", "javascript"],
    ["app.TS", "typescript"],
    ["a.py", "python"],
    ["a.rb", "ruby"],
    ["a.rs", "rust"],
    ["a.kt", "kotlin"],
    ["run.sh", "bash"],
    ["ci.yml", "yaml"],
    ["index.htm", "html"],
    ["Program.cs", "csharp"],
    ["lib.h", "c"],
    ["README.md", "markdown"],
    ["main.go", "go"],
    ["style.scss", "scss"],
    ["Makefile", ""],
    ["a.constructor", "constructor"],
  ])("%s -> %s", (name, language) => expect(codeLanguageOf(name)).toBe(language));
});

describe("formatFileSize", () => {
  it.each([
    [0, "0 bytes"],
    [1023, "1023 bytes"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1024 * 1023, "1023 KB"],
    [1_572_864, "1.5 MB"],
    [26_214_400, "25 MB"],
    [1024 ** 2 * 1.04, "1 MB"],
    [1024 ** 3, "1 GB"],
    [1024 ** 3 * 2.25, "2.3 GB"],
  ])("%d -> %s", (bytes, text) => expect(formatFileSize(bytes)).toBe(text));
});

describe("checkAttachment", () => {
  it.each<[string, FileDescription, number, number | undefined, string | null]>([
    ["a file that fits", f("a.txt", "text/plain", 10), 0, undefined, null],
    ["the tenth file", f("a.txt", "text/plain", 10), 9, undefined, null],
    ["the eleventh file", f("a.txt", "text/plain", 10), 10, undefined, "A message can carry up to 10 files."],
    ["the eleventh file whatever its size", f("empty.txt", "", 0), 10, undefined, "A message can carry up to 10 files."],
    ["an empty file", f("empty.txt", "", 0), 0, undefined, "empty.txt is empty."],
    ["exactly 25 MB", f("big.bin", "", 26_214_400), 0, undefined, null],
    [
      "one byte over 25 MB",
      f("big.bin", "", 26_214_401),
      0,
      undefined,
      "big.bin is 25 MB; files can be up to 25 MB.",
    ],
    ["a 30 MB file", f("movie.mp4", "video/mp4", 30 * MiB), 3, undefined, "movie.mp4 is 30 MB; files can be up to 25 MB."],
    ["a smaller limit", f("a.png", "image/png", 1_572_864), 0, MiB, "a.png is 1.5 MB; files can be up to 1 MB."],
  ])("%s", (_label, file, count, max, sentence) => {
    expect(max === undefined ? checkAttachment(file, count) : checkAttachment(file, count, max)).toBe(sentence);
  });
});
