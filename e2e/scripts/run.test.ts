// scripts/run as a user runs it, without a display: it refuses a port that something else holds,
// and Ctrl-C ends everything it started (the stand-in's processes and the program's, virtual X
// server included), leaving the port free. It builds the web application and the program, so
// scripts/test runs this file on its own, after the tests that read web/dist.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { connect, createServer, type Server } from "node:net";
import { mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const PORT = 8080;

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

// The program's and the stand-in's data go to a folder of the test's own, never the user's.
const DATA_HOME = mkdtempSync(join(tmpdir(), "vesko-run-"));

function userEnv(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: join(DATA_HOME, "data"), XDG_CACHE_HOME: join(DATA_HOME, "cache"), XDG_CONFIG_HOME: join(DATA_HOME, "config") };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

/** A listener on the stand-in's port, or none when the port is taken already. */
async function holdPort(): Promise<Server | undefined> {
  const server = createServer();
  server.listen(PORT, "127.0.0.1");
  try {
    await Promise.race([once(server, "listening"), once(server, "error").then(([error]) => Promise.reject(error))]);
    return server;
  } catch {
    return undefined;
  }
}

/** Whether anything accepts connections on the port (a connection, so the port is never held). */
async function portAnswers(): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect(PORT, "127.0.0.1");
    socket.on("connect", () => (socket.destroy(), done(true)));
    socket.on("error", () => done(false));
  });
}

interface Process {
  pid: number;
  ppid: number;
  pgid: number;
  zombie: boolean;
  command: string;
}

function processes(): Process[] {
  return execFileSync("ps", ["-eo", "pid=,ppid=,pgid=,stat=,args="], { encoding: "utf8" }).trim().split("\n").map((line) => {
    const [pid, ppid, pgid, stat, ...command] = line.trim().split(/\s+/);
    return { pid: Number(pid), ppid: Number(ppid), pgid: Number(pgid), zombie: stat!.startsWith("Z"), command: command.join(" ") };
  });
}

/**
 * Every live process that `pid` started: its descendants, and everything in their process
 * groups (helpers such as the accessibility bus outlive their parent and belong to init).
 */
function startedBy(pid: number): Process[] {
  const all = processes().filter((entry) => !entry.zombie);
  const below = new Set<number>();
  for (let grew = true; grew;) {
    grew = false;
    for (const entry of all)
      if ((entry.ppid === pid || below.has(entry.ppid)) && !below.has(entry.pid)) {
        below.add(entry.pid);
        grew = true;
      }
  }
  const groups = new Set([pid, ...all.filter((entry) => below.has(entry.pid)).map((entry) => entry.pgid)]);
  return all.filter((entry) => entry.pid !== pid && (below.has(entry.pid) || groups.has(entry.pgid)));
}

/** The web build's page and the program, by their change times: a rebuild changes them. */
function builtTimes(): Record<string, number> {
  return Object.fromEntries(["web/dist/index.html", "build/src/lib/vesko"].map((path) => [path, statSync(resolve(ROOT, path)).mtimeMs]));
}

describe("scripts/run", { timeout: 600_000 }, () => {
  test("refuses in one line when the port is taken", { timeout: 60_000 }, async (t) => {
    // Held here, or already held by something else: either way the port is taken.
    const holder = await holdPort();
    if (!holder && !(await portAnswers())) return t.skip(`port ${PORT} can be neither held nor reached`);
    try {
      const child = spawn(resolve(ROOT, "scripts/run"), [], { cwd: ROOT, env: userEnv(), stdio: ["ignore", "pipe", "pipe"] });
      let stderr = "";
      child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
      const [code] = (await once(child, "exit")) as [number | null];
      assert.equal(code, 1);
      assert.match(stderr, new RegExp(`^scripts/run: port ${PORT} is already in use by another program[^\n]*\n$`));
    } finally {
      holder?.close();
    }
  });

  test("a second start with nothing changed builds nothing", async (t) => {
    if (await portAnswers()) return t.skip(`port ${PORT} is taken by another program on this machine`);
    // Whatever is missing is built first, so this start is a second one.
    execFileSync(resolve(ROOT, "scripts/build"), ["--target", "vesko", "build"], { cwd: ROOT, env: userEnv(), stdio: "ignore" });
    const built = builtTimes();
    const script = spawn(resolve(ROOT, "scripts/run"), [], { cwd: ROOT, env: userEnv(), detached: true, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    script.stdout.on("data", (chunk: Buffer) => (output += chunk.toString()));
    script.stderr.on("data", (chunk: Buffer) => (output += chunk.toString()));
    const exited = once(script, "exit");
    try {
      while (script.exitCode === null && !startedBy(script.pid!).some((entry) => entry.command.endsWith("src/lib/vesko"))) await sleep(200);
      assert.equal(script.exitCode, null, `scripts/run ended early:\n${output}`);
      assert.match(output, /the web build is up to date/);
      assert.deepEqual(builtTimes(), built, "the second start rebuilt the page or relinked the program");
    } finally {
      if (script.exitCode === null) process.kill(script.pid!, "SIGINT");
      await exited;
    }
  });

  test("Ctrl-C ends the stand-in and the program", async (t) => {
    if (await portAnswers()) return t.skip(`port ${PORT} is taken by another program on this machine`);
    // Its own process group, as a terminal's job is; SIGINT reaches only the script.
    const script = spawn(resolve(ROOT, "scripts/run"), [], {
      cwd: ROOT, env: userEnv(), detached: true, stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    script.stdout.on("data", (chunk: Buffer) => (output += chunk.toString()));
    script.stderr.on("data", (chunk: Buffer) => (output += chunk.toString()));
    const exited = once(script, "exit") as Promise<[number | null, string | null]>;

    // Up: the stand-in answers and the program runs under its virtual X server.
    const end = Date.now() + 400_000;
    while (Date.now() < end && script.exitCode === null) {
      if (startedBy(script.pid!).some((entry) => entry.command.endsWith("src/lib/vesko")) && (await portAnswers())) break;
      await sleep(500);
    }
    assert.equal(script.exitCode, null, `scripts/run ended early:\n${output}`);
    await sleep(3_000); // let the program's helpers (web processes, bus) start too
    const started = startedBy(script.pid!);
    assert.ok(started.some((entry) => entry.command.includes("service/main.ts")), "no stand-in process");
    assert.ok(started.some((entry) => entry.command.startsWith("Xvfb")), "no virtual X server");

    process.kill(script.pid!, "SIGINT");
    let timer: NodeJS.Timeout | undefined;
    const [code, signal] = await Promise.race([
      exited,
      new Promise<[null, string]>((done) => (timer = setTimeout(() => done([null, "still running after 30 s"]), 30_000))),
    ]);
    clearTimeout(timer);
    assert.deepEqual([code, signal], [130, null], output);
    const live = new Set(processes().filter((entry) => !entry.zombie).map((entry) => entry.pid));
    const left = started.filter((entry) => live.has(entry.pid)).map((entry) => `${entry.pid} ${entry.command}`);
    assert.deepEqual(left, [], "processes that outlived scripts/run");
    assert.equal(await portAnswers(), false, `port ${PORT} still answers`);
  });
});
