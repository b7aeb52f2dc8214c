// Runs inside one virtual X session (started by shell.test.ts under xvfb-run and
// dbus-run-session) and records what the test checks into a JSON file:
//   1. the program on its real embedded page: the window's geometry and hints, a screenshot;
//   2. twice the test build's bridge page: the results it reports, and local storage across the
//      restart.
// Usage: node --import tsx shell/session.ts <binary> <work dir> <result.json>
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  findWindow, jsonLines, programEnv, run, sleep, startProgram, stopProgram, until, windowColours, windowField as field,
  type Reported,
} from "./driver.ts";

const [binaryArg, workArg, resultArg] = process.argv.slice(2);
if (!binaryArg || !workArg || !resultArg) throw new Error("usage: session.ts <binary> <work dir> <result.json>");
const binary: string = binaryArg;
const work: string = workArg;
const resultPath: string = resultArg;

const baseEnv = programEnv(join(work, "home"));

const start = (extraEnv: NodeJS.ProcessEnv) => startProgram(binary, [], { ...baseEnv, ...extraEnv });
const stop = stopProgram;

async function realPage() {
  const app = start({});
  try {
    const [id, info] = await until("the window Vesko", findWindow);
    const hints = run("xprop", ["-id", id, "_MOTIF_WM_HINTS"]) ?? "";
    const window = {
      x: field(info, "Absolute upper-left X"),
      y: field(info, "Absolute upper-left Y"),
      width: field(info, "Width"),
      height: field(info, "Height"),
    };
    const screen = run("xwininfo", ["-root"]) ?? "";
    const shot = join(work, "real-page.png");
    // The page paints after its script runs: wait until the window's area holds a picture.
    const colours = await until("a painted page", () => {
      const count = windowColours(info, shot);
      return count !== undefined && count > 1 ? count : undefined;
    });
    return {
      window,
      screen: { width: field(screen, "Width"), height: field(screen, "Height") },
      hints: hints.trim(),
      colours,
      screenshot: shot,
    };
  } finally {
    await stop(app);
  }
}

async function bridgePage(round: number) {
  const report = join(work, `bridge-${round}.jsonl`);
  const app = start({ VESKO_TEST_START_PAGE: "__test/bridge.html", VESKO_TEST_REPORT: report });
  try {
    const lines = await until(`the bridge page's report (start ${round})`, () => {
      const entries = jsonLines<Reported>(report);
      return entries.some((entry) => entry.name === "done") ? entries : undefined;
    });
    // Let the web engine write local storage to disk before the program is ended.
    await sleep(1_500);
    return Object.fromEntries(lines.map((entry) => [entry.name, entry]));
  } finally {
    await stop(app);
  }
}

let result: Record<string, unknown>;
try {
  result = { real: await realPage(), first: await bridgePage(1), second: await bridgePage(2) };
} catch (error) {
  result = { failure: String(error) };
}
writeFileSync(resultPath, JSON.stringify(result, null, 2));
