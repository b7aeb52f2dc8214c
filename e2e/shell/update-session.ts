// Runs inside one virtual X session (started by update.test.ts under xvfb-run and
// dbus-run-session): serves the local bundle feed over HTTPS and starts the test build three
// times, each with a fresh home, recording what update.test.ts checks into a JSON file:
//   1. without an update key: the updater's answers;
//   2. with the key, on the real page, offering a bundle whose page confirms: the page fetches
//      it and shows the banner, "Reload now" is clicked; the page the window went to and the
//      updater's record after the confirmation and after the timeout;
//   3. the same with a bundle whose page never confirms, and what the window shows before and
//      after the rollback.
// Usage: node --import tsx shell/update-session.ts <binary> <fixtures.json> <result.json>
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import {
  findWindow, jsonLines, programEnv, run, sleep, startProgram, stopProgram, until, windowField as field, type Program,
  type Reported,
} from "./driver.ts";

export interface Offer {
  version: string;
  archive: string; // the .tar.gz file
  signature: string; // base64 of the signature file's text
}

export interface Fixtures {
  work: string;
  pubkey: string; // base64 of the public-key file
  cert: string;
  key: string;
  confirming: Offer;
  neverConfirming: Offer;
  neverConfirmingColour: string; // "r,g,b" of the never-confirming page's flat background
}

const [binaryArg, fixturesArg, resultArg] = process.argv.slice(2);
if (!binaryArg || !fixturesArg || !resultArg) throw new Error("usage: update-session.ts <binary> <fixtures.json> <result.json>");
const binary: string = binaryArg;
const resultPath: string = resultArg;
const fixtures = JSON.parse(readFileSync(fixturesArg, "utf8")) as Fixtures;

// The seconds a bundle has to confirm: long enough for the real page to start, short enough
// to wait out.
const CONFIRM_SECONDS = { confirming: 8, neverConfirming: 4 };


// ---- the feed: latest.json and the offered archive under the build's fingerprint, nothing else ----

let fingerprint = "";
let offered: Offer | null = null;
const requests: string[] = [];
const server = createServer({ cert: readFileSync(fixtures.cert), key: readFileSync(fixtures.key) }, (request, response) => {
  const path = request.url ?? "";
  requests.push(`${request.method} ${path}`);
  const base = `/${fingerprint}`;
  if (request.method === "GET" && offered && path === `${base}/latest.json`) {
    const { port } = server.address() as AddressInfo;
    const manifest = {
      version: offered.version,
      url: `https://127.0.0.1:${port}${base}/bundle-${offered.version}.tar.gz`,
      signature: offered.signature,
    };
    response.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(manifest));
  } else if (request.method === "GET" && offered && path === `${base}/bundle-${offered.version}.tar.gz`) {
    response.writeHead(200, { "content-type": "application/gzip" }).end(readFileSync(offered.archive));
  } else {
    response.writeHead(404).end();
  }
});
await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
const feedUrl = `https://127.0.0.1:${(server.address() as AddressInfo).port}`;

// ---- the program ----

interface Started extends Program {
  home: string;
  report: string;
}

function start(name: string, extraEnv: NodeJS.ProcessEnv): Started {
  const home = join(fixtures.work, `home-${name}`);
  const report = join(fixtures.work, `${name}.jsonl`);
  const env = programEnv(home, { VESKO_TEST_START_PAGE: "__test/updater.html", VESKO_TEST_REPORT: report, ...extraEnv });
  return { ...startProgram(binary, [], env), home, report };
}

const stop = stopProgram;

function reports(started: Started): Record<string, Reported> {
  return Object.fromEntries(jsonLines<Reported>(started.report).map((entry) => [entry.name, entry]));
}

async function reported(started: Started, name: string): Promise<Record<string, Reported>> {
  return until(`the report "${name}"`, () => {
    if (started.child.exitCode !== null) throw new Error(`the program ended early: ${started.stderr()}`);
    const entries = reports(started);
    return name in entries ? entries : undefined;
  });
}

// The updater's state.json in the program's data directory (<data>/<identifier>/ota).
function statePath(started: Started): string | undefined {
  const data = join(started.home, ".local/share");
  if (!existsSync(data)) return undefined;
  for (const entry of readdirSync(data)) {
    const path = join(data, entry, "ota", "state.json");
    if (existsSync(path)) return path;
  }
  return undefined;
}

function record(started: Started): Record<string, unknown> | undefined {
  const path = statePath(started);
  if (!path) return undefined;
  try {
    return JSON.parse(readFileSync(path, "utf8")) as Record<string, unknown>;
  } catch {
    return undefined; // between the temporary file and the rename
  }
}

// The colour at the centre of the window and how many colours its area holds.
function windowPicture(): { centre: string; colours: number } | undefined {
  const [, info] = findWindow() ?? [];
  if (!info) return undefined;
  const [x, y, width, height] = ["Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"].map((name) => field(info, name));
  const shot = join(fixtures.work, "window.png");
  if (run("import", ["-window", "root", shot]) === undefined) return undefined;
  const crop = `${width}x${height}+${x}+${y}`;
  const colours = Number(run("convert", [shot, "-crop", crop, "+repage", "-format", "%k", "info:"]));
  const centre = run("convert", [shot, "-crop", `1x1+${x! + Math.floor(width! / 2)}+${y! + Math.floor(height! / 2)}`, "+repage",
    "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"]);
  return centre && Number.isFinite(colours) ? { centre: centre.trim(), colours } : undefined;
}

async function withoutKey() {
  offered = null;
  const app = start("no-key", {});
  try {
    const entries = await reported(app, "done");
    const saved = await until("state.json", () => record(app));
    return { reports: entries, record: saved };
  } finally {
    await stop(app);
  }
}

// The real page: no test start page.
function keyed(name: string, seconds: number): Started {
  return start(name, {
    VESKO_TEST_START_PAGE: "",
    VESKO_TEST_UPDATE_KEY: fixtures.pubkey,
    VESKO_TEST_FEED_URL: feedUrl,
    VESKO_TEST_FEED_CA: fixtures.cert,
    VESKO_TEST_CONFIRM_SECONDS: String(seconds),
  });
}

// The page fetches the offered bundle by itself at start and then shows the banner, fixed in
// the window's bottom right corner (20 px from the edges, 320 px wide, 14 px by 16 px padding);
// "Reload now" is the first button of its last row. The click is repeated until the bundle's
// page reports, in case the banner was not painted yet. Answers the number of clicks.
async function reloadFromBanner(app: Started, marker: string): Promise<number> {
  const version = offered!.version;
  await until(`${version} staged`, () => (record(app)?.staged === version ? true : undefined));
  const [id, info] = await until("the window Vesko", findWindow);
  const [width, height] = [field(info, "Width"), field(info, "Height")];
  for (let clicks = 1; clicks <= 6; clicks++) {
    await sleep(1_000);
    run("xdotool", ["mousemove", "--window", id, String(width - 20 - 320 + 16 + 30), String(height - 20 - 14 - 14), "click", "1"]);
    const end = Date.now() + 3_000;
    while (Date.now() < end) {
      if (marker in reports(app)) return clicks;
      await sleep(200);
    }
  }
  throw new Error(`"Reload now" did not bring up the bundle's page: ${app.stderr()}`);
}

async function confirming() {
  offered = fixtures.confirming;
  const app = keyed("confirming", CONFIRM_SECONDS.confirming);
  try {
    const clicks = await reloadFromBanner(app, "bundle-page");
    const confirmed = await until("the confirmation", () => {
      const saved = record(app);
      return saved && saved.active === offered!.version && saved.pending === false ? saved : undefined;
    });
    // Past the timeout a confirmed bundle is still served.
    await sleep(CONFIRM_SECONDS.confirming * 1_000 + 2_000);
    return { reports: reports(app), clicks, confirmed, later: record(app) };
  } finally {
    await stop(app);
  }
}

async function neverConfirming() {
  offered = fixtures.neverConfirming;
  const app = keyed("never-confirming", CONFIRM_SECONDS.neverConfirming);
  try {
    const clicks = await reloadFromBanner(app, "never-page");
    const applied = record(app);
    // The bundle's page is one flat colour.
    const before = await until("the bundle's page on screen", () => {
      const picture = windowPicture();
      return picture && picture.centre === fixtures.neverConfirmingColour ? picture : undefined;
    });
    const rolledBack = await until("the rollback", () => {
      const saved = record(app);
      return saved && saved.active === null && Array.isArray(saved.bad) && saved.bad.length > 0 ? saved : undefined;
    }, CONFIRM_SECONDS.neverConfirming * 1_000 + 20_000);
    // The embedded page paints once its script runs.
    const after = await until("the embedded page on screen", () => {
      const picture = windowPicture();
      return picture && picture.colours > 1 && picture.centre !== before.centre ? picture : undefined;
    });
    return { reports: reports(app), clicks, applied, rolledBack, before, after };
  } finally {
    await stop(app);
  }
}

let result: Record<string, unknown>;
try {
  const none = await withoutKey();
  fingerprint = String(none.record.fingerprint);
  result = { none, confirming: await confirming(), neverConfirming: await neverConfirming(), seconds: CONFIRM_SECONDS };
} catch (error) {
  result = { failure: String(error) };
}
result.requests = requests;
server.close();
writeFileSync(resultPath, JSON.stringify(result, null, 2));
