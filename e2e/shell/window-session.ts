// Runs inside a network namespace of its own (so the page's port 8080 is free whatever else runs
// on the machine), one virtual X session and a session bus, all started by window.test.ts: the
// seeded stand-in, and the test build showing the application together with a probe that reports
// its layout (fixtures/window.html). A person signs in with the keyboard; then, step by step as
// the probe reports, this script takes a screenshot of the window, makes it 900 x 600, and
// presses Escape on the page overlay. The JSON result holds the probe's reports, the window's
// size as the X server has it at each step, and the screenshots.
// Usage: node --import tsx shell/window-session.ts <binary> <work dir> <shots dir> <result.json>
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { SEED_EMAIL, SEED_PASSWORD } from "../service/seed.ts";
import { jsonLines, programEnv, startLocalService, programWindow, run, signInWithKeyboard, startProgram, stopProgram, until, windowField, type Reported } from "./driver.ts";

const [binary, work, shotsDir, resultPath] = process.argv.slice(2);
if (!binary || !work || !shotsDir || !resultPath) throw new Error("usage: window-session.ts <binary> <work dir> <shots dir> <result.json>");

const service = await startLocalService({ testMode: true, seed: true });
const report = join(work, "report.jsonl");
const program = startProgram(binary, [], programEnv(join(work, "home"), { VESKO_TEST_START_PAGE: "__test/window.html", VESKO_TEST_REPORT: report }));
const shots: string[] = [];
const sizes: Record<string, { width: number; height: number }> = {};
let failure: string | undefined;

/** The probe's report of `name`, once it is there; a failed step ends the session. */
const reported = (name: string, timeoutMs = 60_000) =>
  until(`the page to report ${name}`, () => {
    const lines = jsonLines<Reported>(report);
    const failed = lines.find((line) => !line.ok);
    if (failed) throw new Error(`${failed.name}: ${failed.error}`);
    return lines.find((line) => line.name === name);
  }, timeoutMs);

try {
  const window = await programWindow(shotsDir, "shell-window");
  const at = (step: string, shot: string) => {
    const info = run("xwininfo", ["-id", window.id]) ?? "";
    sizes[step] = { width: windowField(info, "Width"), height: windowField(info, "Height") };
    shots.push(window.shoot(shot));
    // The page waits for this key before its next step.
    run("xdotool", ["windowfocus", "--sync", window.id]);
    window.key("F8");
  };
  await reported("welcome");
  run("xdotool", ["windowfocus", "--sync", window.id]);
  await signInWithKeyboard(window, SEED_EMAIL, SEED_PASSWORD);
  await reported("faces", 120_000);
  at("faces", "1400x700-crew");
  await reported("wide");
  at("wide", "1400x700-panel");
  run("xdotool", ["windowsize", window.id, "900", "600"]);
  await reported("narrow");
  at("narrow", "900x600-panel");
  await reported("narrow-closed");
  at("narrow-closed", "900x600-closed");
  await reported("page");
  at("page", "900x600-page");
  window.key("Escape");
  await reported("escape");
  await reported("all-pages");
  at("all-pages", "900x600-all-pages");
  await reported("preview");
  at("preview", "900x600-preview");
  await reported("done");
} catch (error) {
  failure = String(error);
} finally {
  await stopProgram(program);
  await service.close();
}
writeFileSync(resultPath, JSON.stringify({ failure, stderr: program.stderr(), reports: jsonLines<Reported>(report), sizes, shots }));
process.exit(0);
