// The first uses after start in the real program: the test build under a virtual X display, signed
// in to the seeded workspace on the local stand-in of the service, with the page's sounds on (as
// they are by default). With real input from xdotool it does the first tooltip hover (a rail
// button), the first click (another bot of the crew list) and the first section switch (Routines),
// each on a fresh start, and prints the longest task the page's main thread ran from the input
// until 2.5 s after its effect showed, against the longest over 3 s of the same page idle.
// Target: no task over 50 ms. The probe beside the application (first-use.html) times the main
// thread with a chain of zero-delay timers, since the engine has no long-task observer.
//
// Then, once per run, it sends a message that makes the bot ask for a permission and opens the
// group dialog, and saves screenshots at 1400 x 700 and 900 x 600 (the card and the dialog load
// on first use; the probe reports whether their loading state showed, and its height).
//
// Needs DISPLAY (bench/shell/first-use starts Xvfb, a session bus and a network namespace of its
// own, so the stand-in can take the page's port 8080).
//   VESKO_BUILD=build RUNS=3 SHOTS=dir node --import tsx bench/shell/first-use.bench.ts
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startService } from "../../e2e/service/main.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "../../e2e/service/seed.ts";
import { jsonLines, programEnv, programWindow, run, signInWithKeyboard, startProgram, stopProgram, until, type Reported } from "../../e2e/shell/driver.ts";

const ROOT = resolve(import.meta.dirname, "../..");
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const PROGRAM = join(BUILD, "src/lib/vesko-test-shell");
const RUNS = Number(process.env.RUNS ?? 3);
const SHOTS = resolve(process.env.SHOTS ?? join(ROOT, "build-bench/first-use"));
const TARGET_MS = 50;

type Point = [number, number];
interface Measured {
  longest: number;
  effectMs: number;
}

/** One fresh start: the three first uses, then the card and the dialog with their screenshots. */
async function once(index: number): Promise<{ idle: number; uses: Record<string, Measured>; loading: Record<string, unknown>; shots: string[] }> {
  // A fresh stand-in too, so no run finds the chats of the one before.
  const service = await startService({ port: 8080, testMode: true, seed: true });
  const work = mkdtempSync(join(tmpdir(), "vesko-first-use-"));
  const report = join(work, "report.jsonl");
  // The pointer starts outside the window, so no hover happens before the measured one.
  run("xdotool", ["mousemove", "1915", "1075"]);
  const program = startProgram(PROGRAM, [], programEnv(join(work, "home"), { VESKO_TEST_START_PAGE: "__test/first-use.html", VESKO_TEST_REPORT: report }));
  const reported = <T>(name: string, timeoutMs = 90_000) =>
    until(`the page to report ${name}`, () => {
      const lines = jsonLines<Reported<T>>(report);
      const failed = lines.find((line) => !line.ok);
      if (failed) throw new Error(`${failed.name}: ${failed.error}`);
      return lines.find((line) => line.name === name);
    }, timeoutMs).then((line) => line.value as T);
  try {
    const window = await programWindow(SHOTS, `run${index + 1}`);
    run("xdotool", ["windowsize", "--sync", window.id, "1400", "700"]);
    await reported("welcome");
    run("xdotool", ["windowfocus", "--sync", window.id]);
    await signInWithKeyboard(window, SEED_EMAIL, SEED_PASSWORD);
    await reported("crew", 120_000);
    const idle = await reported<number>("idle");

    const uses: Record<string, Measured> = {};
    for (const [name, act] of [
      ["hover", (at: Point) => run("xdotool", ["mousemove", "--window", window.id, String(at[0]), String(at[1])])],
      ["click", (at: Point) => run("xdotool", ["mousemove", "--window", window.id, String(at[0]), String(at[1]), "click", "1"])],
      ["switch", (at: Point) => run("xdotool", ["mousemove", "--window", window.id, String(at[0]), String(at[1]), "click", "1"])],
    ] as const) {
      const ready = await reported<{ at: Point }>(`${name}-ready`);
      act(ready.at);
      uses[name] = await reported<Measured>(name);
    }

    // The permission card: the bot's script asks when the message names it.
    const composer = await reported<{ at: Point }>("composer");
    run("xdotool", ["mousemove", "--window", window.id, String(composer.at[0]), String(composer.at[1]), "click", "1"]);
    window.type("permission please");
    window.key("Return");
    const shots: string[] = [];
    const shoot = (name: string) => {
      shots.push(window.shoot(name));
      run("xdotool", ["windowfocus", "--sync", window.id]);
      window.key("F8");
    };
    const loading: Record<string, unknown> = {};
    loading.card = await reported("permission", 90_000);
    shoot("1400x700-permission");
    run("xdotool", ["windowsize", "--sync", window.id, "900", "600"]);
    await reported("permission-narrow");
    shoot("900x600-permission");
    loading.dialog = await reported("group-narrow");
    shoot("900x600-group");
    run("xdotool", ["windowsize", "--sync", window.id, "1400", "700"]);
    await reported("group");
    shoot("1400x700-group");
    await reported("done");
    return { idle, uses, loading, shots };
  } catch (error) {
    throw new Error(`run ${index + 1}: ${String(error)}\n${program.stderr().slice(-4_000)}`);
  } finally {
    await stopProgram(program);
    await service.close();
    rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

async function main() {
  if (!process.env.DISPLAY) throw new Error("no DISPLAY: run bench/shell/first-use");
  mkdirSync(SHOTS, { recursive: true });
  const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  console.log(`first use: ${RUNS} fresh starts, load average before ${load()}`);
  const worst: Record<string, number> = {};
  for (let index = 0; index < RUNS; index++) {
    const { idle, uses, loading, shots } = await once(index);
    const line = Object.entries(uses).map(([name, m]) => `${name} ${m.longest} ms (effect after ${m.effectMs} ms)`).join(", ");
    console.log(`run ${index + 1}: longest task: ${line}; idle ${idle} ms`);
    for (const [name, m] of Object.entries(uses)) worst[name] = Math.max(worst[name] ?? 0, m.longest);
    worst.idle = Math.max(worst.idle ?? 0, idle);
    console.log(`run ${index + 1}: loading states: ${JSON.stringify(loading)}`);
    if (index === 0) console.log(`screenshots: ${shots.join(" ")}`);
  }
  const over = Object.entries(worst).filter(([name, ms]) => name !== "idle" && ms > TARGET_MS);
  console.log(`first use, longest task over ${RUNS} runs: tooltip hover ${worst.hover} ms, click ${worst.click} ms, section switch ${worst.switch} ms; idle ${worst.idle} ms (target: none over ${TARGET_MS} ms${over.length ? `; over: ${over.map(([n]) => n).join(", ")}` : ", met"}); load average after ${load()}`);
}

main().catch((error: unknown) => {
  console.error(`first-use bench: ${(error as Error).stack ?? error}`);
  process.exit(1);
});
