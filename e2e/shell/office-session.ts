// Runs inside one virtual X session (started by office.test.ts): the test build shows the office
// test page, which reads hostile and ordinary office files with the program's own readers in
// WebKit's web view, while this script samples the memory of the program's web process.
// Usage: node --import tsx shell/office-session.ts <binary> <work dir> <result.json>
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { laughingFiles } from "../../web/src/lib/files/testing/officeFixtures.ts";
import { fixtureFiles } from "../lib/file-fixtures.ts";
import { jsonLines, programEnv, sleep, startProgram, stopProgram, until, type Reported } from "./driver.ts";
import { descendantsMemory } from "../lib/processes.ts";

const [binary, work, resultPath] = process.argv.slice(2);
if (!binary || !work || !resultPath) throw new Error("usage: office-session.ts <binary> <work dir> <result.json>");

const kinds = { docx: "docx", pptx: "pptx", xlsx: "xlsx" } as const;
const ordinary = fixtureFiles()
  .filter((file) => /\.(docx|pptx|xlsx)$/.test(file.name))
  .map((file) => ({ name: file.name, kind: kinds[file.name.slice(-4) as keyof typeof kinds], bytes: file.buffer.toString("base64") }));
const hostile = laughingFiles().map((file) => ({ name: `entities in ${file.name}`, kind: file.kind, bytes: Buffer.from(file.bytes).toString("base64") }));
const files = [...hostile, ...ordinary];

/** Resident memory in KiB of the program's web processes (its descendants named WebKitWebProces…). */
const webProcessRss = (root: number) => descendantsMemory(root, /WebKitWeb/i, "rss");

const report = join(work, "report.jsonl");
const page = `__test/office.html#${encodeURIComponent(JSON.stringify(files))}`;
const program = startProgram(binary, [], programEnv(join(work, "home"), { VESKO_TEST_START_PAGE: page, VESKO_TEST_REPORT: report }));
let peakKiB = 0;
let sampling = true;
const sampler = (async () => {
  while (sampling) {
    peakKiB = Math.max(peakKiB, webProcessRss(program.child.pid!));
    await sleep(200);
  }
})();
let result: Record<string, unknown>;
try {
  // A reader that expands the entities never lets the page report again; the limit is only
  // there to end such a run.
  await until("the office page to finish", () => (jsonLines<Reported>(report).some((line) => line.name === "done") ? true : undefined), 90_000);
  result = { reports: jsonLines<Reported>(report), files: files.map((file) => file.name) };
} catch (error) {
  result = { failure: String(error), stderr: program.stderr(), reports: jsonLines<Reported>(report), files: files.map((file) => file.name) };
} finally {
  sampling = false;
  await sampler;
  await stopProgram(program);
}
writeFileSync(resultPath, JSON.stringify({ ...result, peakWebProcessMiB: Math.round(peakKiB / 1024) }));
process.exit(0);
