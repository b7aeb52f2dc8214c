// Small helpers for the session scripts that drive the real program under a virtual display.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before } from "node:test";
import { startService, type RunningService, type ServiceOptions } from "../service/main.ts";
import { noteSharedNetwork, OWN_NETWORK_ENV, ownNetworkAvailable, ownNetworkCommand } from "./network.ts";

export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Polls `probe` (which may answer later) every 200 ms until it gives a value, or fails after `timeoutMs`. */
export async function until<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, timeoutMs = 30_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

/** Runs a desktop tool (xdotool, xwininfo, import…); its output, or none when it failed. */
export function run(command: string, args: string[]): string | undefined {
  try {
    return execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return undefined;
  }
}

/** A number from xwininfo's report ("Width", "Absolute upper-left X"…); NaN when it is absent. */
export function windowField(info: string, name: string): number {
  const match = info.match(new RegExp(`${name}:\\s+(-?\\d+)`));
  return match ? Number(match[1]) : NaN;
}

/**
 * The mapped top-level window titled "Vesko", as its id and xwininfo's report (GTK's hidden
 * client-leader window has the same name but is never viewable).
 */
export function findWindow(): [string, string] | undefined {
  const tree = run("xwininfo", ["-root", "-children"]) ?? "";
  for (const match of tree.matchAll(/^\s*(0x[0-9a-f]+) "Vesko":/gm)) {
    const id = match[1]!;
    const info = run("xwininfo", ["-id", id]);
    if (info?.includes("IsViewable")) return [id, info];
  }
  return undefined;
}

/**
 * How many colours the window's area shows, from a screenshot of the screen saved at `shot`;
 * none when no screenshot could be taken. A page that has painted shows more than one.
 */
export function windowColours(info: string, shot: string): number | undefined {
  const [x, y, width, height] = ["Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"].map((name) =>
    windowField(info, name));
  if (run("import", ["-window", "root", shot]) === undefined) return undefined;
  const count = Number(run("convert", [shot, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-format", "%k", "info:"]));
  return Number.isFinite(count) ? count : undefined;
}

/**
 * What window `id` shows now, as ImageMagick's hash of its pixels (screenshot saved at `path`);
 * none when no screenshot could be taken or it is of one colour (a window not painted yet).
 */
export function pictureOf(id: string, path: string): string | undefined {
  if (run("import", ["-window", id, path]) === undefined) return undefined;
  const [hash, colours] = (run("identify", ["-format", "%# %k", path]) ?? "").trim().split(" ");
  return hash && Number(colours) > 1 ? hash : undefined;
}

/**
 * Waits until window `id` shows a painted picture other than `before` that holds still for
 * `looks` looks in a row (200 ms apart: an animation or a loading placeholder keeps changing);
 * gives that picture. Screenshots go to `path`.
 */
export async function untilWindowShows(what: string, id: string, path: string, before?: string, looks = 3, timeoutMs = 30_000): Promise<string> {
  let last: string | undefined;
  let same = 0;
  return until(what, () => {
    const now = pictureOf(id, path);
    same = now !== undefined && now === last ? same + 1 : 1;
    last = now;
    return now !== undefined && now !== before && same >= looks ? now : undefined;
  }, timeoutMs);
}

/** One outcome a test page reported through the test build's "test_report" command. */
export interface Reported<T = unknown> {
  name: string;
  ok: boolean;
  value?: T;
  error?: string;
}

/** The JSON lines of a report file, none while it does not exist. */
export function jsonLines<T>(path: string): T[] {
  if (!existsSync(path)) return [];
  return readFileSync(path, "utf8")
    .split("\n")
    .filter((line) => line.length > 0)
    .map((line) => JSON.parse(line) as T);
}

/**
 * The environment of a program under test: a home of its own (with the XDG folders inside it),
 * software rendering, and no proxy between it and the local servers of the tests.
 */
export function programEnv(home: string, extra: NodeJS.ProcessEnv = {}): NodeJS.ProcessEnv {
  mkdirSync(home, { recursive: true });
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    LIBGL_ALWAYS_SOFTWARE: "1",
    NO_PROXY: "*",
    no_proxy: "*",
  };
  for (const name of ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"]) delete env[name];
  return { ...env, ...extra };
}

/**
 * Runs a session script of this folder inside its own virtual X server and session bus, with
 * `args` and then the path it writes its JSON result to; gives that result back. With
 * `ownNetwork`, all of it runs in a network namespace of its own (see network.ts), where a
 * stand-in started by the script has port 8080 to itself.
 */
export function runSession<T>(script: string, args: string[], resultPath: string, timeoutMs: number, options: { ownNetwork?: boolean } = {}): Promise<T> {
  return new Promise((done, fail) => {
    const session: [string, string[]] = [
      "xvfb-run",
      ["-a", "-s", "-screen 0 1920x1080x24", "dbus-run-session", "--",
       process.execPath, "--import", "tsx", join(import.meta.dirname, script), ...args, resultPath],
    ];
    if (options.ownNetwork && !ownNetworkAvailable()) noteSharedNetwork(script);
    const [command, commandArgs] = options.ownNetwork ? ownNetworkCommand(...session) : session;
    const child = spawn(command, commandArgs, { cwd: join(import.meta.dirname, ".."), stdio: ["ignore", "inherit", "inherit"] });
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("error", fail);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      if (code !== 0) return fail(new Error(`${script} ended with ${signal ?? code}`));
      try {
        done(JSON.parse(readFileSync(resultPath, "utf8")) as T);
      } catch (error) {
        fail(error);
      }
    });
  });
}

/** A started program: its process, what it wrote to stderr so far, and its exit status. */
export interface Program {
  child: ChildProcess;
  stderr: () => string;
  exited: Promise<number | null>;
}

export function startProgram(binary: string, args: string[], env: NodeJS.ProcessEnv): Program {
  const child = spawn(binary, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const exited = new Promise<number | null>((done) => child.on("exit", (code) => done(code)));
  return { child, stderr: () => stderr, exited };
}

/** Ends a program: SIGTERM, then SIGKILL if it is still there after 10 s. */
export async function stopProgram(program: Program): Promise<void> {
  if (program.child.exitCode !== null) return;
  program.child.kill("SIGTERM");
  const ended = await Promise.race([program.exited.then(() => true), sleep(10_000).then(() => false)]);
  if (!ended) program.child.kill("SIGKILL");
}

/**
 * Starts the stand-in on the local page build's fixed port 8080. Inside a network namespace of
 * the suite's own (see network.ts) the port is free. Without one, the machine's port is shared:
 * only one program test can hold it at a time, so the port itself is the lock, and while
 * another run holds it this waits.
 */
export async function startLocalService(options: Omit<ServiceOptions, "port">, waitMs = 150_000): Promise<RunningService> {
  if (process.env[OWN_NETWORK_ENV] === "1") return startService({ ...options, port: 8080 });
  const end = Date.now() + waitMs;
  for (;;) {
    try {
      return await startService({ ...options, port: 8080 });
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== "EADDRINUSE" || Date.now() > end) throw error;
      await sleep(500);
    }
  }
}

/**
 * Shows the test build's page `page` (a path below the program's own origin, with its query)
 * until it reports "done", with `extra` in the program's environment; gives what it reported,
 * and on a failure what the program wrote to stderr.
 */
export async function showTestPage(binary: string, work: string, page: string, extra: NodeJS.ProcessEnv = {}, timeoutMs = 60_000) {
  const report = join(work, "report.jsonl");
  const program = startProgram(binary, [], programEnv(join(work, "home"), { ...extra, VESKO_TEST_START_PAGE: page, VESKO_TEST_REPORT: report }));
  try {
    await until(`${page} to finish`, () => (jsonLines<Reported>(report).some((line) => line.name === "done") ? true : undefined), timeoutMs);
    return { reports: jsonLines<Reported>(report) };
  } catch (error) {
    return { failure: String(error), stderr: program.stderr(), reports: jsonLines<Reported>(report) };
  } finally {
    await stopProgram(program);
  }
}

/**
 * The "system browser" of a program test: an xdg-open first on PATH (give the program `path`)
 * that records every address it is asked to open, one a line.
 */
export function recordingLinkOpener(work: string): { path: string; opened: () => string[] } {
  const record = join(work, "opened.txt");
  const bin = join(work, "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >>'${record}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return {
    path: `${bin}:${process.env.PATH ?? ""}`,
    opened: () => (existsSync(record) ? readFileSync(record, "utf8").trim().split("\n").filter(Boolean) : []),
  };
}

/** The program's shown window, once it is there: its id, and input and screenshots into it. */
export interface ProgramWindow {
  id: string;
  click(at: readonly [number, number], settleMs?: number): Promise<void>;
  type(text: string): void;
  key(name: string): void;
  /** Saves `<prefix>-<name>.png` in the shots folder; gives its path. */
  shoot(name: string): string;
}

export async function programWindow(shotsDir: string, prefix: string): Promise<ProgramWindow> {
  const id = await until("the window Vesko", () => run("xdotool", ["search", "--onlyvisible", "--name", "^Vesko$"])?.trim().split("\n")[0] || undefined);
  return {
    id,
    async click([x, y], settleMs = 1_000) {
      run("xdotool", ["mousemove", "--window", id, String(x), String(y), "click", "1"]);
      await sleep(settleMs);
    },
    type: (text) => void run("xdotool", ["type", "--delay", "60", text]),
    key: (name) => void run("xdotool", ["key", name]),
    shoot(name) {
      const path = join(shotsDir, `${prefix}-${name}.png`);
      run("import", ["-window", id, path]);
      return path;
    },
  };
}

/** Signs in on the program's first page with the keyboard: Tab to "Sign in", then the two fields. */
export async function signInWithKeyboard(window: ProgramWindow, email: string, password: string): Promise<void> {
  window.key("Tab");
  await sleep(300);
  window.key("Return");
  await sleep(1_000);
  window.type(email);
  window.key("Tab");
  window.type(password);
  window.key("Return");
}

const BUILD = resolve(process.env.VESKO_BUILD ?? join(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."), "build"));

/**
 * For one suite (call it inside `describe`): before its tests, runs the session `script` with the
 * built `program` (below the build's src/lib), the desktop stand-ins, a fresh work folder and the
 * shots folder, in a network namespace of its own where the machine gives one (so its stand-in
 * has port 8080 whatever else runs), and fails the suite when the session reports a failure; the
 * work folder goes afterwards. Gives the session's recorded result.
 */
export function programSession<T extends { failure?: string; stderr?: string; shots?: string[] }>(
  script: string, program: string, shotsDir: string, timeoutMs: number,
): { readonly result: T } {
  let work = "";
  let result: T | undefined;
  before(async () => {
    work = mkdtempSync(join(tmpdir(), `vesko-${script.replace(/-session\.ts$/, "")}-`));
    const args = [join(BUILD, "src/lib", program), join(BUILD, "src/lib/tests/vesko-desktop-standins"), work, shotsDir];
    result = await runSession<T>(script, args, join(work, "result.json"), timeoutMs, { ownNetwork: true });
    assert.equal(result.failure, undefined, `${result.failure}\n${result.stderr ?? ""}\nshots: ${result.shots?.join(", ")}`);
  });
  after(() => {
    if (work) rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  return {
    get result() {
      if (!result) throw new Error(`${script} has not run`);
      return result;
    },
  };
}

/** The arguments a session script run by `programSession` gets. */
export function sessionArgs(script: string): { binary: string; standins: string; work: string; shots: string; result: string } {
  const [binary, standins, work, shots, result] = process.argv.slice(2);
  if (!binary || !standins || !work || !shots || !result) throw new Error(`usage: ${script} <binary> <standins> <work dir> <shots dir> <result.json>`);
  return { binary, standins, work, shots, result };
}
