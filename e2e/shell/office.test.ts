// The office readers inside the program, under a virtual X server: WebKit's XML parser expands
// internal entities, so a part that declares them must be refused before it is parsed, and
// the web view must go on answering with its memory in bounds. office-session.ts does the
// driving; this file checks what the page reported.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { runSession, type Reported } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko-test-shell");
const DAMAGED = "This file is damaged and can't be opened.";

describe("office readers inside the program", { timeout: 180_000 }, () => {
  let work = "";
  let session: { failure?: string; stderr?: string; reports: Reported<any>[]; files: string[]; peakWebProcessMiB: number };
  const reported = (name: string) => session.reports.find((entry) => entry.name === name);

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    work = mkdtempSync(join(tmpdir(), "vesko-office-"));
    session = await runSession("office-session.ts", [BINARY, work], join(work, "result.json"), 150_000);
    const unanswered = session.files.filter((name) => !reported(`file ${name}`));
    assert.equal(session.failure, undefined, `${session.failure}\nno answer for: ${unanswered.join(", ")}\n${session.stderr ?? ""}`);
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("the page finds the program's own reader modules", () => {
    assert.equal(reported("readers")?.ok, true, reported("readers")?.error);
  });

  test("every part that declares entities is refused as damaged, and the page still answers", () => {
    const hostile = session.files.filter((name) => name.startsWith("entities in"));
    assert.ok(hostile.length >= 8);
    for (const name of hostile) assert.deepEqual(reported(`file ${name}`)?.value?.error, DAMAGED, name);
    assert.equal(reported("answers")?.value, true);
  });

  test("ordinary files still read in this engine", () => {
    assert.deepEqual(
      ["plan.docx", "numbers.xlsx", "review.pptx"].map((name) => [name, reported(`file ${name}`)?.value?.built]),
      [["plan.docx", 9], ["numbers.xlsx", 2], ["review.pptx", 3]],
    );
  });

  test("the web process stays far from the gigabytes an expansion takes", () => {
    assert.ok(session.peakWebProcessMiB > 0, "the web process was never seen");
    assert.ok(session.peakWebProcessMiB < 1024, `the web process reached ${session.peakWebProcessMiB} MiB`);
  });
});
