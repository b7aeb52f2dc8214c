// Runs inside one virtual X session (started by package.test.ts under xvfb-run and
// dbus-run-session): starts the program unpacked from the Debian package and records whether its
// window came up and painted, and the window's class.
// Usage: node --import tsx shell/package-session.ts <binary> <work dir> <result.json>
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { findWindow, programEnv, run, startProgram, stopProgram, until, windowColours } from "./driver.ts";

const [binary, work, resultPath] = process.argv.slice(2);
if (!binary || !work || !resultPath) throw new Error("usage: package-session.ts <binary> <work dir> <result.json>");

let result: Record<string, unknown>;
const app = startProgram(binary, [], programEnv(join(work, "home")));
try {
  const [id, info] = await until("the window Vesko", findWindow, 60_000);
  const shot = join(work, "package-window.png");
  const colours = await until("a painted page", () => {
    const count = windowColours(info, shot);
    return count !== undefined && count > 1 ? count : undefined;
  }, 60_000);
  // WM_CLASS(STRING) = "name", "Class"
  const wmClass = [...(run("xprop", ["-id", id, "WM_CLASS"]) ?? "").matchAll(/"([^"]*)"/g)].map((match) => match[1]);
  result = { colours, wmClass, stderr: app.stderr() };
} catch (error) {
  result = { failure: `${String(error)}; the program's standard error: ${app.stderr()}` };
} finally {
  await stopProgram(app);
}
writeFileSync(resultPath, JSON.stringify(result, null, 2));
