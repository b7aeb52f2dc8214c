// The real program and page against the local stand-in: a login that an earlier start kept in
// the page's local storage (no secret store then) moves into the desktop's secret store once
// one answers. The web engine's local-storage database keeps removed values readable in its
// file, so the move must leave behind only tokens that no longer work: the page trades the old
// pair for a new one on the way, and the new pair is never written to local storage.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, lstatSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { startService, type RunningService } from "../service/main.ts";
import { SEED_EMAIL } from "../service/seed.ts";
import { startLocalService, until } from "./driver.ts";
import { noteSharedNetwork, openPortBridge, ownNetworkAvailable, ownNetworkCommand, type PortBridge } from "./network.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko");
const APP_FOLDER = "app.vesko.desktop";

interface Logged {
  method: string;
  path: string;
  status: number;
}

interface Pair {
  access: string;
  refresh: string;
}

/** Every file under `dir`. */
function files(dir: string): string[] {
  if (!existsSync(dir)) return [];
  if (!lstatSync(dir).isDirectory()) return [dir];
  return readdirSync(dir).flatMap((name) => files(join(dir, name)));
}

/** The bytes of every file under `dir` read as UTF-8 and as the UTF-16 the web engine stores. */
function texts(dir: string): string[] {
  return files(dir).flatMap((path) => {
    const bytes = readFileSync(path);
    return [bytes.toString("utf8"), bytes.toString("utf16le"), bytes.subarray(1).toString("utf16le")];
  });
}

/** The token pairs of the logins written anywhere under `dir`, deleted records included. */
function pairsIn(dir: string): Pair[] {
  const found = new Map<string, Pair>();
  for (const text of texts(dir)) {
    for (const match of text.matchAll(/"access_token":"(at_[\w-]+)","refresh_token":"(rt_[\w-]+)"/g)) {
      found.set(match[1]!, { access: match[1]!, refresh: match[2]! });
    }
  }
  return [...found.values()];
}

describe("a login moved from local storage into the secret store", { timeout: 300_000 }, () => {
  let service: RunningService;
  let bridge: PortBridge | undefined;
  let bridgeDir = "";
  let home = "";
  let old: Pair[] = [];
  let moved: { access_token: string; refresh_token: string; user: { email: string } } | null = null;
  let requests: Logged[] = [];

  const log = async () => (await (await fetch(`${service.url}/__test/requests`)).json()).data as Logged[];

  /** One start of the program; `ready` says from the request log when the test has seen enough. */
  async function start(keyring: boolean, ready: (seen: Logged[]) => boolean) {
    const program: [string, string[]] = [
      "xvfb-run",
      ["-a", "-s", "-screen 0 1600x900x24", "dbus-run-session", "--",
       join(import.meta.dirname, "keyring-move-session.sh"), BINARY, home, SEED_EMAIL, "vesko-demo-2026"],
    ];
    const [command, args] = bridge ? ownNetworkCommand(...program, bridge) : program;
    const session = promisify(execFile)(command, args, { timeout: 120_000, env: { ...process.env, KEYRING: keyring ? "1" : "0" } });
    const seen = until("the page's requests", async () => (ready(await log()) ? true : undefined), 90_000).finally(() =>
      writeFileSync(join(home, "done"), ""));
    await Promise.all([session, seen]);
    assert.equal(readFileSync(join(home, "exit-status"), "utf8").trim(), "0");
  }

  const loadedBots = (seen: Logged[]) => seen.some((entry) => entry.method === "GET" && entry.path === "/api/v1/agents" && entry.status === 200);

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    // The page is built for the local environment, whose API lies on port 8080. The stand-in
    // answers from this process (the test reads its request log); the program runs in a network
    // namespace of its own where that can be had, whose port 8080 leads here, so nothing on this
    // machine's 8080 is in the way.
    if (ownNetworkAvailable()) {
      service = await startService({ port: 0, testMode: true, seed: true });
      bridgeDir = mkdtempSync(join(tmpdir(), "vesko-keyring-bridge-"));
      bridge = await openPortBridge(bridgeDir, [[8080, service.port], [service.port, service.port]]);
    } else {
      noteSharedNetwork("keyring-move.test.ts");
      service = await startLocalService({ testMode: true, seed: true });
    }
    home = mkdtempSync(join(tmpdir(), "vesko-keyring-move-"));
    // First start: no secret store, so the login lands in local storage.
    await start(false, loadedBots);
    old = pairsIn(join(home, ".local/share", APP_FOLDER));
    const before = (await log()).length;
    // Second start: the secret store answers; the page finds the login and moves it.
    await start(true, (seen) => loadedBots(seen.slice(before)));
    requests = (await log()).slice(before);
    const stored = readFileSync(join(home, "keyring-login"), "utf8");
    moved = stored ? JSON.parse(stored) : null;
  });

  after(async () => {
    await bridge?.close();
    await service?.close();
    if (bridgeDir) rmSync(bridgeDir, { recursive: true, force: true });
    // The web engine's helper processes may still be writing their caches for a moment.
    if (home) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test("the first start kept one login in local storage", () => {
    assert.equal(old.length, 1, `logins in local storage: ${old.length}`);
  });

  test("the secret store holds a new login, refreshed once on the way, and the page went on with it", () => {
    assert.ok(moved, "the secret store holds no login");
    assert.equal(moved.user.email, SEED_EMAIL);
    assert.notEqual(moved.access_token, old[0]!.access, "the secret store holds the old access token");
    assert.notEqual(moved.refresh_token, old[0]!.refresh, "the secret store holds the old refresh token");
    const refreshes = requests.filter((entry) => entry.path === "/api/v1/auth/refresh");
    assert.deepEqual(refreshes.map((entry) => entry.status), [200]);
  });

  test("the new tokens are nowhere in the local-storage files", () => {
    assert.ok(moved);
    const leftovers = texts(join(home, ".local/share", APP_FOLDER));
    for (const token of [moved.access_token, moved.refresh_token]) {
      assert.equal(leftovers.some((text) => text.includes(token)), false, "a new token is on disk in clear");
    }
  });

  test("what the local-storage files still hold of the old login no longer works", async () => {
    const onDisk = pairsIn(join(home, ".local/share", APP_FOLDER));
    // Whatever the database kept of the removed record: every pair in it is dead.
    for (const pair of [...old, ...onDisk]) {
      const me = await fetch(`${service.url}/api/v1/me`, { headers: { Authorization: `Bearer ${pair.access}` } });
      assert.equal(me.status, 401, "an old access token still works");
      const refresh = await fetch(`${service.url}/api/v1/auth/refresh`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ refresh_token: pair.refresh }),
      });
      assert.equal(refresh.status, 401, "an old refresh token still works");
    }
    assert.ok(moved);
    const me = await fetch(`${service.url}/api/v1/me`, { headers: { Authorization: `Bearer ${moved.access_token}` } });
    assert.equal(me.status, 200);
  });
});
