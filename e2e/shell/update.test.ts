// The web-bundle updater end to end: the test build of the program (vesko-test-shell) under a
// virtual X server and its own session bus, a local HTTPS feed and two signed bundles made
// from the real page's build output. update-session.ts does the driving; this file makes the
// key pair, the certificate and the bundles, and checks what the session recorded.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { runSession, type Reported } from "./driver.ts";
import type { Fixtures, Offer } from "./update-session.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko-test-shell");
const DIST = join(ROOT, "web/dist");

// Both newer than the page the program embeds (0.12.0).
const CONFIRMING = "0.12.1";
const NEVER_CONFIRMING = "0.12.2";
const FLAT_COLOUR = [192, 57, 43];

// What a bundle's marker script reports from the page it runs in.
type Marker = Reported<{ version: string; path: string }>;
// The window's page: the start page the package names, or the page it reloaded.
const START_PAGE = /^\/(index\.html)?$/;

type Saved = { fingerprint: string; active: string | null; staged: string | null; pending: boolean; bad: string[] };

interface Session {
  failure?: string;
  requests: string[];
  seconds: { confirming: number; neverConfirming: number };
  none: { reports: Record<string, Reported>; record: Saved };
  confirming: { reports: Record<string, Marker>; clicks: number; confirmed: Saved; later: Saved };
  neverConfirming: {
    reports: Record<string, Marker>;
    clicks: number;
    applied: Saved;
    rolledBack: Saved;
    before: { centre: string; colours: number };
    after: { centre: string; colours: number };
  };
}

const quiet = { stdio: ["ignore", "ignore", "pipe"] as ["ignore", "ignore", "pipe"] };

// A bundle: the real build output with `index.html` replaced, packed, and signed for `version`.
function makeBundle(work: string, secretKey: string, version: string, index: string, files: Record<string, string>): Offer {
  const dir = join(work, `bundle-${version}`);
  cpSync(DIST, dir, { recursive: true });
  writeFileSync(join(dir, "index.html"), index);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  const archive = join(work, `bundle-${version}.tar.gz`);
  execFileSync("tar", ["-czf", archive, "-C", dir, ...readdirSync(dir)], quiet);
  const signature = `${archive}.minisig`;
  execFileSync("minisign", ["-S", "-s", secretKey, "-m", archive, "-x", signature, "-t", `version:${version}`], quiet);
  return { version, archive, signature: readFileSync(signature).toString("base64") };
}

// Reports, through the test build's command, that a bundle's own page was served.
const reporter = (name: string, version: string) =>
  `window.__VESKO_SHELL__.invoke("test_report", { line: JSON.stringify({ name: ${JSON.stringify(name)}, ok: true, ` +
  `value: { version: ${JSON.stringify(version)}, path: location.pathname } }) });\n`;

function makeFixtures(work: string): Fixtures {
  const pub = join(work, "update.pub");
  const secret = join(work, "update.key");
  execFileSync("minisign", ["-G", "-W", "-p", pub, "-s", secret], quiet);
  const cert = join(work, "feed-cert.pem");
  const key = join(work, "feed-key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"], quiet);

  // The real page, with a marker script of its own before the application's.
  const realIndex = readFileSync(join(DIST, "index.html"), "utf8");
  assert.match(realIndex, /<title>/);
  const marked = realIndex.replace("<title>", `<script src="/bundle-marker.js"></script>\n    <title>`);
  const confirming = makeBundle(work, secret, CONFIRMING, marked, { "bundle-marker.js": reporter("bundle-page", CONFIRMING) });
  // A static page of one flat colour that never confirms.
  const [r, g, b] = FLAT_COLOUR;
  const flat = `<!doctype html>\n<html lang="en"><head><meta charset="UTF-8" /><title>Vesko</title>` +
    `<script src="/never-marker.js"></script></head><body style="margin: 0; background: rgb(${r}, ${g}, ${b})"></body></html>\n`;
  const neverConfirming = makeBundle(work, secret, NEVER_CONFIRMING, flat, { "never-marker.js": reporter("never-page", NEVER_CONFIRMING) });

  return {
    work,
    pubkey: readFileSync(pub).toString("base64"),
    cert,
    key,
    confirming,
    neverConfirming,
    neverConfirmingColour: FLAT_COLOUR.join(","),
  };
}

describe("the web-bundle updater in the shell", { timeout: 180_000 }, () => {
  let work = "";
  let session: Session;

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    assert.ok(existsSync(join(DIST, "index.html")), `${DIST} is missing: build the page first (cd web && npx vite build)`);
    work = mkdtempSync(join(tmpdir(), "vesko-update-"));
    const fixturesPath = join(work, "fixtures.json");
    writeFileSync(fixturesPath, JSON.stringify(makeFixtures(work)));
    session = await runSession<Session>("update-session.ts", [BINARY, fixturesPath], join(work, "result.json"), 160_000);
    assert.equal(session.failure, undefined, `${session.failure}\nfeed requests: ${session.requests?.join(", ")}`);
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("without an update key the updater is off and fetches nothing", () => {
    const { reports } = session.none;
    assert.deepEqual(reports.status, { name: "status", ok: true, value: { enabled: false, active: null, staged: null } });
    assert.deepEqual(reports.fetch, { name: "fetch", ok: true, value: null });
    assert.equal(reports.apply, undefined);
    assert.equal(session.none.record.active, null);
  });

  test("the page fetches a bundle, \"Reload now\" serves it, and its confirming page keeps it", (t) => {
    const { reports, clicks, confirmed, later } = session.confirming;
    t.diagnostic(`"Reload now" clicked ${clicks} time(s)`);
    // After "Reload now" the window's start page is the bundle's index.html (only that one
    // carries the marker script), not the embedded one.
    assert.equal(reports["bundle-page"]?.value?.version, CONFIRMING);
    assert.match(reports["bundle-page"].value.path, START_PAGE);
    const kept = { fingerprint: session.none.record.fingerprint, active: CONFIRMING, staged: null, pending: false, bad: [] };
    assert.deepEqual(confirmed, kept);
    // Still served once the confirmation timeout has passed.
    assert.deepEqual(later, kept);
  });

  test("a bundle whose page never confirms is rolled back onto the embedded page", () => {
    const { reports, applied, rolledBack, before: shown, after: reloaded } = session.neverConfirming;
    assert.equal(reports["never-page"]?.value?.version, NEVER_CONFIRMING);
    assert.match(reports["never-page"].value.path, START_PAGE);
    assert.equal(applied.active, NEVER_CONFIRMING);
    assert.equal(applied.pending, true);
    assert.deepEqual(rolledBack, {
      fingerprint: session.none.record.fingerprint, active: null, staged: null, pending: false, bad: [NEVER_CONFIRMING],
    });
    // The window reloaded: the flat page gave way to the embedded application.
    assert.equal(shown.centre, FLAT_COLOUR.join(","));
    assert.notEqual(reloaded.centre, shown.centre);
    assert.ok(reloaded.colours > 1, `the window shows ${reloaded.colours} colour(s)`);
  });

  test("the feed is asked only for latest.json and the offered archives", () => {
    const fingerprint = session.none.record.fingerprint;
    assert.match(fingerprint, /^[0-9a-f]{16}$/);
    const allowed = new Set([
      `GET /${fingerprint}/latest.json`,
      `GET /${fingerprint}/bundle-${CONFIRMING}.tar.gz`,
      `GET /${fingerprint}/bundle-${NEVER_CONFIRMING}.tar.gz`,
    ]);
    assert.deepEqual(session.requests.filter((request) => !allowed.has(request)), []);
    for (const request of allowed) assert.ok(session.requests.includes(request), `${request} never came`);
  });
});
