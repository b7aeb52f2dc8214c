// Small helpers for the session scripts that drive the real program under a virtual display.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Polls `probe` every 200 ms until it gives a value, or fails after `timeoutMs`. */
export async function until<T>(what: string, probe: () => T | undefined, timeoutMs = 30_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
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
 * `args` and then the path it writes its JSON result to; gives that result back.
 */
export function runSession<T>(script: string, args: string[], resultPath: string, timeoutMs: number): Promise<T> {
  return new Promise((done, fail) => {
    const child = spawn(
      "xvfb-run",
      ["-a", "-s", "-screen 0 1920x1080x24", "dbus-run-session", "--",
       process.execPath, "--import", "tsx", join(import.meta.dirname, script), ...args, resultPath],
      { cwd: join(import.meta.dirname, ".."), stdio: ["ignore", "inherit", "inherit"] },
    );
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
