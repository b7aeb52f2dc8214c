// The idle program: the real shell under a virtual X display, signed in to a workspace of 50 bots
// on the local stand-in of the service, left alone. One run, ratios against baselines of the same run:
//
// 1. CPU: the shell's and its web process's time over 20 s idle, with the window shown and with it
//    hidden, against the same page with reduced motion asked for (GTK's animations switched off,
//    which the web view turns into prefers-reduced-motion). Targets: hidden at most 1 % of one
//    core, shown at most 0.25 of one core.
// 2. Memory: the proportional and unique set sizes (PSS, USS) of the shell, its web process and its
//    network process signed in and idle, against the smallest WebKitGTK window with the program's
//    own engine settings (bench/baseline_webview.cpp) on a hello page, both windows shown side by
//    side and read at the same moments. Target: PSS at most 1.3 x.
//
// Needs DISPLAY (bench/shell/run starts Xvfb, a session bus and a network namespace of its own, so
// the stand-in can take the page's port 8080 without meeting anything else on the machine).
//   VESKO_BUILD=build BASELINE_WEBVIEW=build/bench/baseline_webview node --import tsx bench/shell/idle.bench.ts
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { startService } from "../../e2e/service/main.ts";

const ROOT = resolve(import.meta.dirname, "../..");
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const PROGRAM = join(BUILD, "src/lib/vesko");
const BASELINE = resolve(process.env.BASELINE_WEBVIEW ?? join(BUILD, "bench/baseline_webview"));
const EMAIL = "demo@vesko.test";
const PASSWORD = "vesko-demo-2026";
const BOTS = Number(process.env.BOTS ?? 50);
const IDLE_MS = Number(process.env.IDLE_MS ?? 20_000);
/** Time for the page to finish loading and settle before anything is measured. */
const SETTLE_MS = 5_000;
const CLOCK_TICKS = 100;
/** The virtual screen bench/shell/run starts: wide enough for two windows side by side. */
const SCREEN = { width: 2880, height: 1080 };
const run = promisify(execFile);
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]!;

/** The characters and colours the mascot knows, so every seeded bot has a look of its own. */
const CHARACTERS = ["chief", "expense", "talent", "account", "research", "inbox", "dataops", "sales", "heart", "diamond",
  "hexagon", "ghost", "flower", "shield", "egg", "bean", "mushroom", "cat", "bear", "square", "pentagon", "leaf", "gem", "blob"];
const COLOURS = ["coral", "tangerine", "amber", "lime", "moss", "teal", "sky", "cobalt", "violet", "plum", "pink", "slate"];

async function xdotool(...args: string[]): Promise<string> {
  return (await run("xdotool", args, { timeout: 40_000 })).stdout.trim();
}

interface Processes {
  shell: number;
  web: number[];
  network: number[];
}

function stat(pid: number): { ppid: number; ticks: number; name: string } | null {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = text.lastIndexOf(")");
    const name = text.slice(text.indexOf("(") + 1, close);
    const fields = text.slice(close + 2).split(" ");
    return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), name };
  } catch {
    return null;
  }
}

/** The shell and the web engine's helper processes it started. */
function processesOf(shell: number): Processes {
  const found: Processes = { shell, web: [], network: [] };
  for (const entry of readdirSync("/proc")) {
    const pid = Number(entry);
    if (!Number.isInteger(pid)) continue;
    const info = stat(pid);
    if (!info || info.ppid !== shell) continue;
    if (info.name.startsWith("WebKitWebProces")) found.web.push(pid);
    else if (info.name.startsWith("WebKitNetworkP")) found.network.push(pid);
  }
  return found;
}

const ticksOf = (pids: number[]) => pids.reduce((sum, pid) => sum + (stat(pid)?.ticks ?? 0), 0);

/** Cores used by the shell and its web process over `ms`. */
async function cpu(processes: Processes, ms: number): Promise<{ shell: number; web: number; network: number }> {
  const before = { shell: ticksOf([processes.shell]), web: ticksOf(processes.web), network: ticksOf(processes.network) };
  const began = performance.now();
  await sleep(ms);
  const seconds = (performance.now() - began) / 1000;
  const used = (pids: number[], from: number) => (ticksOf(pids) - from) / CLOCK_TICKS / seconds;
  return {
    shell: used([processes.shell], before.shell),
    web: used(processes.web, before.web),
    network: used(processes.network, before.network),
  };
}

interface Sizes {
  /** Proportional set size: each shared page split among the processes that map it. */
  pss: number;
  /** Unique set size: the pages this process alone maps (what ending it gives back). */
  uss: number;
  /**
   * The pages this process wrote (Private_Dirty). Unlike USS it does not move when another
   * process on the machine maps the same libraries, and so it shows what the page itself holds.
   */
  dirty: number;
}

function sizes(pid: number): Sizes {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0) * 1024;
  return { pss: field("Pss"), uss: field("Private_Clean") + field("Private_Dirty"), dirty: field("Private_Dirty") };
}

const add = (a: Sizes, b: Sizes): Sizes => ({ pss: a.pss + b.pss, uss: a.uss + b.uss, dirty: a.dirty + b.dirty });
const sizesOf = (pids: number[]) => pids.map(sizes).reduce(add, { pss: 0, uss: 0, dirty: 0 });
const memoryOf = (p: Processes) => ({ shell: sizes(p.shell), web: sizesOf(p.web), network: sizesOf(p.network) });
type Memory = ReturnType<typeof memoryOf>;

interface Started {
  child: ChildProcess;
  window: string;
  home: string;
  processes: Processes;
  stop(): Promise<void>;
}

/** Starts a program with a fresh home and waits for its window "Vesko". */
async function start(binary: string, args: string[], options: { reducedMotion?: boolean } = {}): Promise<Started> {
  const home = mkdtempSync(join(tmpdir(), "vesko-idle-"));
  if (options.reducedMotion) {
    mkdirSync(join(home, ".config/gtk-3.0"), { recursive: true });
    writeFileSync(join(home, ".config/gtk-3.0/settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
  }
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
  };
  const child = spawn(binary, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  child.stderr!.on("data", (chunk: Buffer) => (log += chunk.toString()));
  const window = (await xdotool("search", "--sync", "--onlyvisible", "--pid", String(child.pid), "--name", "^Vesko$")).split("\n")[0]!;
  // Ends the program once, however often it is asked (a child ended by a signal keeps a null
  // exit code, so that alone cannot tell).
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  let stopping: Promise<void> | null = null;
  const stop = () =>
    (stopping ??= (async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
      rmSync(home, { recursive: true, force: true });
      if (process.env.SHOW_LOG) process.stderr.write(log);
    })());
  return { child, window, home, processes: processesOf(child.pid!), stop };
}

async function main() {
  if (!existsSync(PROGRAM)) throw new Error(`${PROGRAM} is missing: build the program first (scripts/build build)`);
  if (!existsSync(BASELINE)) throw new Error(`${BASELINE} is missing: bench/shell/run builds it`);
  if (!process.env.DISPLAY) throw new Error("no DISPLAY: run bench/shell/run");

  // The page is built for the local environment, whose API lies on port 8080.
  const service = await startService({ port: 8080, testMode: true, seed: true });
  const api = async <T>(path: string, init: RequestInit = {}, token?: string): Promise<T> => {
    const headers: Record<string, string> = { "content-type": "application/json" };
    if (token) headers.authorization = `Bearer ${token}`;
    const res = await fetch(`${service.url}/api/v1${path}`, { ...init, headers });
    const body = (await res.json()) as { data: T };
    if (!res.ok) throw new Error(`${init.method ?? "GET"} ${path}: ${res.status} ${JSON.stringify(body)}`);
    return body.data;
  };
  const login = await api<{ access_token: string }>("/auth/login", { method: "POST", body: JSON.stringify({ email: EMAIL, password: PASSWORD }) });
  const token = login.access_token;
  const [workspace] = await api<{ id: string }[]>("/organizations", {}, token);
  const have = (await api<unknown[]>(`/agents?org_id=${workspace!.id}`, {}, token)).length;
  for (let index = have; index < BOTS; index++) {
    const icon = `${CHARACTERS[index % CHARACTERS.length]}:${COLOURS[index % COLOURS.length]}`;
    await api("/agents", { method: "POST", body: JSON.stringify({ org_id: workspace!.id, name: `Bot ${index + 1}`, title: "Helper", icon }) }, token);
  }

  /** Starts the program, signs in with the keyboard as a person would and waits for the bots. */
  const signedIn = async (reducedMotion: boolean) => {
    const since = Date.now();
    const program = await start(PROGRAM, [], { reducedMotion });
    await sleep(3_000);
    await xdotool("windowfocus", "--sync", program.window);
    await xdotool("key", "Tab");
    await sleep(300);
    await xdotool("key", "Return");
    await sleep(1_000);
    await xdotool("type", "--delay", "10", EMAIL);
    await xdotool("key", "Tab");
    await xdotool("type", "--delay", "10", PASSWORD);
    await xdotool("key", "Return");
    for (let waited = 0; ; waited += 200) {
      const log = ((await (await fetch(`${service.url}/__test/requests`)).json()) as { data: { method: string; path: string; status: number; at: string }[] }).data;
      if (log.some((entry) => entry.method === "GET" && entry.path === "/api/v1/agents" && entry.status === 200 && Date.parse(entry.at) >= since)) break;
      if (waited > 30_000) throw new Error("the dashboard never loaded the bots");
      await sleep(200);
    }
    await sleep(SETTLE_MS);
    program.processes = processesOf(program.child.pid!);
    if (process.env.SCREENSHOT) await run("import", ["-window", "root", process.env.SCREENSHOT]);
    return program;
  };

  const hello = mkdtempSync(join(tmpdir(), "vesko-hello-"));
  writeFileSync(join(hello, "index.html"), "<!doctype html><title>Hello</title><p>Hello</p>\n");
  /**
   * PSS splits each shared page among the processes that map it, so it moves with whatever else
   * runs on the machine. The bare window therefore runs beside the idle program, both shown whole
   * side by side (a covered view is hidden and gives memory back), and both are read at the same
   * moments; the medians of a few readings are compared. The bare window then covers the program
   * for the covered part of the CPU figures.
   */
  const memoryBeside = async (program: Started) => {
    const bare = await start(BASELINE, [hello]);
    try {
      await xdotool("windowmove", "--sync", program.window, "0", "0");
      await xdotool("windowmove", "--sync", bare.window, "1440", "0");
      await sleep(SETTLE_MS);
      const bareProcesses = processesOf(bare.child.pid!);
      const readings: { program: Memory; bare: Memory }[] = [];
      for (let round = 0; round < 5; round++) {
        readings.push({ program: memoryOf(program.processes), bare: memoryOf(bareProcesses) });
        await sleep(500);
      }
      // SMAPS_DIR=DIR keeps each process's memory map of the last reading, for a closer look.
      if (process.env.SMAPS_DIR) {
        mkdirSync(process.env.SMAPS_DIR, { recursive: true });
        for (const [side, p] of [["program", program.processes], ["bare", bareProcesses]] as const) {
          for (const [kind, pids] of [["shell", [p.shell]], ["web", p.web], ["network", p.network]] as const) {
            for (const pid of pids) writeFileSync(join(process.env.SMAPS_DIR, `${side}-${kind}-${pid}.smaps`), readFileSync(`/proc/${pid}/smaps`));
          }
        }
      }
      // Another bare window, opened where both centre themselves, lies on top of the program
      // with the same size and place: the program is covered.
      await bare.stop();
      await xdotool("windowmove", program.window, String((SCREEN.width - 1400) / 2), String((SCREEN.height - 700) / 2));
      const cover = await start(BASELINE, [hello]);
      let covered: Awaited<ReturnType<typeof cpu>>;
      try {
        await sleep(1_000);
        covered = await cpu(program.processes, IDLE_MS);
      } finally {
        await cover.stop();
      }
      const middle = (pick: (r: (typeof readings)[number]) => number) => median(readings.map(pick));
      const of = (side: "program" | "bare"): Memory => {
        const part = (name: keyof Memory) => ({
          pss: middle((r) => r[side][name].pss),
          uss: middle((r) => r[side][name].uss),
          dirty: middle((r) => r[side][name].dirty),
        });
        return { shell: part("shell"), web: part("web"), network: part("network") };
      };
      return { program: of("program"), bare: of("bare"), covered };
    } finally {
      await bare.stop();
    }
  };

  const results: Record<string, { shown: Awaited<ReturnType<typeof cpu>>; hidden: Awaited<ReturnType<typeof cpu>> }> = {};
  let memory: Awaited<ReturnType<typeof memoryBeside>> | null = null;
  try {
    // MEMORY_TRACE_S=N: only the memory of the signed-in program, shown and idle, every 5 s for N s.
    if (process.env.MEMORY_TRACE_S) {
      const program = await signedIn(process.env.REDUCED_MOTION === "1");
      try {
        for (let at = 0; at <= Number(process.env.MEMORY_TRACE_S); at += 5) {
          const m = memoryOf(program.processes);
          const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);
          console.log(`memory trace ${at} s: USS shell ${mib(m.shell.uss)}, web ${mib(m.web.uss)}, network ${mib(m.network.uss)} MiB; private dirty shell ${mib(m.shell.dirty)}, web ${mib(m.web.dirty)}, network ${mib(m.network.dirty)} MiB`);
          await sleep(5_000);
        }
      } finally {
        await program.stop();
      }
      return;
    }
    for (const [name, reduced] of [["animated", false], ["reduced motion", true]] as const) {
      const program = await signedIn(reduced);
      try {
        const shown = await cpu(program.processes, IDLE_MS);
        // What a window manager does to a minimised window, and what hiding to the tray does.
        await xdotool("windowunmap", "--sync", program.window);
        await sleep(1_000);
        const hidden = await cpu(program.processes, IDLE_MS);
        await xdotool("windowmap", "--sync", program.window);
        results[name] = { shown, hidden };
        if (!reduced) memory = await memoryBeside(program);
      } finally {
        await program.stop();
      }
    }

    const pct = (cores: number) => `${(cores * 100).toFixed(2)} %`;
    const mib = (bytes: number) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
    for (const [name, result] of Object.entries(results)) {
      for (const [state, used] of [["shown", result.shown], ["hidden", result.hidden]] as const) {
        console.log(`idle ${name}, window ${state}: shell ${pct(used.shell)}, web ${pct(used.web)}, network ${pct(used.network)} of one core`);
      }
    }
    const animated = results["animated"]!;
    const reduced = results["reduced motion"]!;
    const total = (used: { shell: number; web: number }) => used.shell + used.web;
    console.log(`idle: shell + web, window shown ${pct(total(animated.shown))} (reduced motion ${pct(total(reduced.shown))}), target <= 25 %; hidden ${pct(total(animated.hidden))} (reduced motion ${pct(total(reduced.hidden))}), target <= 1 %`);
    const { program, bare, covered } = memory!;
    console.log(`idle animated, window covered by another: shell ${pct(covered.shell)}, web ${pct(covered.web)}, network ${pct(covered.network)} of one core`);
    const sum = (m: Memory, kind: keyof Sizes) => m.shell[kind] + m.web[kind] + m.network[kind];
    const line = (m: Memory, kind: keyof Sizes) =>
      `shell ${mib(m.shell[kind])}, web ${mib(m.web[kind])}, network ${mib(m.network[kind])}, total ${mib(sum(m, kind))}`;
    for (const kind of ["pss", "uss", "dirty"] as const) {
      const name = kind === "dirty" ? "private dirty" : kind.toUpperCase();
      console.log(`memory: ${name} signed in and idle, shown: ${line(program, kind)}`);
      console.log(`memory: ${name} bare web view on a hello page, shown beside it: ${line(bare, kind)}`);
    }
    const ratio = (kind: keyof Sizes) => (sum(program, kind) / sum(bare, kind)).toFixed(2);
    console.log(`memory: ratio program/bare PSS ${ratio("pss")}, USS ${ratio("uss")}, private dirty ${ratio("dirty")} (median of 5 readings at the same moments; target PSS <= 1.3)`);
  } finally {
    await service.close();
    rmSync(hello, { recursive: true, force: true });
  }
}

main().catch((error: unknown) => {
  console.error(`idle bench: ${(error as Error).stack ?? error}`);
  process.exit(1);
});
