// The real program and the real page against the local stand-in of the service: a person signs
// in with the keyboard, and the page's requests travel through the shell's HTTP client (its
// commands, the permission set's scope and the page's side of the protocol all have to agree);
// with the window in the background, a bot's request reaches the desktop's notifications; then
// the page's own close button ends the program. Twice: without a usable secret store, where the
// login stays in the page's local storage, which only the user may read; and with the desktop's
// secret store unlocked, where the login goes there and local storage holds none of it.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, lstatSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { outputPath } from "../lib/browser.ts";
import { openChatSocket, type ChatSocketProbe } from "../lib/chat-socket.ts";
import type { RunningService } from "../service/main.ts";
import { SEED_EMAIL } from "../service/seed.ts";
import { startService } from "../service/main.ts";
import { jsonLines, startLocalService, until } from "./driver.ts";
import { noteSharedNetwork, openPortBridge, ownNetworkAvailable, ownNetworkCommand, type PortBridge } from "./network.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko");
const STANDINS = join(BUILD, "src/lib/tests/vesko-desktop-standins");
// The program's own folders under the XDG homes (the package's identifier).
const APP_FOLDER = "app.vesko.desktop";

interface Logged {
  method: string;
  path: string;
  status: number;
  authorized: boolean;
}

interface Entry {
  path: string;
  folder: boolean;
  mode: number;
}

/** Every folder and file under `dir`, itself included. */
function entries(dir: string): Entry[] {
  const found: Entry[] = [];
  const walk = (path: string) => {
    const stat = lstatSync(path);
    found.push({ path, folder: stat.isDirectory(), mode: stat.mode & 0o777 });
    if (stat.isDirectory()) for (const name of readdirSync(path)) walk(join(path, name));
  };
  if (existsSync(dir)) walk(dir);
  return found;
}

/** Whether any file under `dir` holds `text`, as UTF-8 or as the UTF-16 the web engine stores. */
function anyFileHolds(dir: string, text: string): boolean {
  const forms = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  return entries(dir).some((entry) => {
    if (entry.folder) return false;
    const bytes = readFileSync(entry.path);
    return forms.some((form) => bytes.includes(form));
  });
}

/** The program's session; inside a network namespace of its own when `bridge` leads there to the stand-in. */
async function signIn(home: string, keyring: boolean, screenshot: string, bridge: PortBridge | undefined) {
  const session: [string, string[]] = [
    "xvfb-run",
    ["-a", "-s", "-screen 0 1600x900x24", "dbus-run-session", "--",
     join(import.meta.dirname, "signin-session.sh"), BINARY, STANDINS, home, SEED_EMAIL, "vesko-demo-2026", screenshot],
  ];
  const [command, args] = bridge ? ownNetworkCommand(...session, bridge) : session;
  await promisify(execFile)(command, args, { timeout: 100_000, env: { ...process.env, KEYRING: keyring ? "1" : "0" } });
}

describe("signing in inside the shell", { timeout: 400_000 }, () => {
  let service: RunningService;
  let bridge: PortBridge | undefined;
  let bridgeDir = "";
  let home = "";
  let keyringHome = "";
  let log: Logged[] = [];
  let otherWindow: ChatSocketProbe | undefined;
  let askFailure = "";
  let notifications: Array<{ kind?: string; app?: string; summary?: string; body?: string }> = [];

  /** Once the window is in the background, Otto asks for a permission (sent from the user's other window). */
  async function askFromAnotherWindow(): Promise<void> {
    await until("the window in the background", () => (existsSync(join(home, "background")) ? true : undefined), 60_000);
    const user = service.store.userByEmail(SEED_EMAIL);
    const otto = [...service.store.agents.values()].find((agent) => agent.name === "Otto");
    if (!user || !otto) throw new Error("the seed has no Otto");
    otherWindow = await openChatSocket(service.url, service.store.issueLogin(user).access_token);
    otherWindow.act({ action: "message", agent_id: otto.id, message: "I need your permission" });
  }

  before(async () => {
    for (const file of [BINARY, STANDINS]) assert.ok(existsSync(file), `${file} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    // The page is built for the local environment, whose API lies on port 8080. The stand-in
    // answers from this process (the test reads its store); the program runs in a network
    // namespace of its own where that can be had, whose port 8080 (and the stand-in's own
    // ports, which its answers name) lead here, so nothing on this machine's 8080 is in the way.
    if (ownNetworkAvailable()) {
      service = await startService({ port: 0, testMode: true, seed: true });
      bridgeDir = mkdtempSync(join(tmpdir(), "vesko-signin-bridge-"));
      const storage = Number(new URL(service.storage.origin).port);
      bridge = await openPortBridge(bridgeDir, [[8080, service.port], [service.port, service.port], [storage, storage]]);
    } else {
      noteSharedNetwork("signin.test.ts");
      service = await startLocalService({ testMode: true, seed: true });
    }
    home = mkdtempSync(join(tmpdir(), "vesko-signin-"));
    keyringHome = mkdtempSync(join(tmpdir(), "vesko-signin-keyring-"));
    try {
      // Asynchronously: the stand-in answers from this process while the program runs.
      const session = signIn(home, false, outputPath("shell-dashboard.png"), bridge);
      await Promise.all([session, askFromAnotherWindow().catch((error: unknown) => (askFailure = String(error)))]);
    } finally {
      otherWindow?.ws.close();
      log = (await (await fetch(`${service.url}/__test/requests`)).json()).data as Logged[];
      notifications = jsonLines<(typeof notifications)[number]>(join(home, "standins.jsonl")).filter((line) => line.kind === "notify");
    }
    await signIn(keyringHome, true, outputPath("shell-dashboard-keyring.png"), bridge);
  });

  after(async () => {
    await bridge?.close();
    await service?.close();
    if (bridgeDir) rmSync(bridgeDir, { recursive: true, force: true });
    // The web engine's helper processes may still be writing their caches for a moment.
    for (const dir of [home, keyringHome]) if (dir) rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test("the sign-in reaches the service and the dashboard loads the bots", () => {
    const seen = log.map((entry) => `${entry.method} ${entry.path} ${entry.status}`);
    const programLog = existsSync(join(home, "program.log")) ? readFileSync(join(home, "program.log"), "utf8") : "";
    assert.ok(seen.includes("POST /api/v1/auth/login 200"), `requests: ${seen.join(", ")}\n${programLog}`);
    const bots = log.find((entry) => entry.method === "GET" && entry.path === "/api/v1/agents");
    assert.ok(bots, `requests: ${seen.join(", ")}`);
    assert.equal(bots.status, 200);
    assert.equal(bots.authorized, true);
  });

  test("a bot's request while the window is in the background shows as the desktop's notification", () => {
    assert.deepEqual(
      notifications.map((line) => [line.app, line.summary, line.body]),
      [["Vesko", "Otto needs your OK", "Send the report to the team"]],
      askFailure,
    );
  });

  test("the page's close button ends the program normally", () => {
    for (const dir of [home, keyringHome]) assert.equal(readFileSync(join(dir, "exit-status"), "utf8").trim(), "0");
  });

  test("without a secret store the login stays in local storage, which only the user may read", () => {
    const data = join(home, ".local/share", APP_FOLDER);
    assert.ok(anyFileHolds(data, "access_token"), "the login is not in the program's data folder");
    const open = [...entries(data), ...entries(join(home, ".cache", APP_FOLDER))]
      .filter((entry) => (entry.mode & 0o077) !== 0)
      .map((entry) => `${entry.path} ${entry.mode.toString(8)}`);
    assert.deepEqual(open, [], "folders must be 0700 and files 0600");
    assert.ok(entries(data).some((entry) => !entry.folder), "the web engine wrote no files");
  });

  test("with the desktop's secret store the login goes there and not into local storage", () => {
    const stored = readFileSync(join(keyringHome, "keyring-login"), "utf8");
    assert.match(stored, /"access_token"/, "the secret store holds no login");
    assert.equal(JSON.parse(stored).user.email, "demo@vesko.test");
    assert.equal(anyFileHolds(join(keyringHome, ".local/share", APP_FOLDER), "access_token"), false,
      "the login is also in local storage");
  });
});
