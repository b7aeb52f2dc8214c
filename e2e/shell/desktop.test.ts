// The program as a desktop citizen, end to end: the test build (vesko-test-shell) under a
// virtual X server and its own session bus, with a stand-in notification server and tray watcher
// on that bus. desktop-session.ts does the driving; this file checks what it recorded.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { runSession, type Reported } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko-test-shell");
const STANDINS = join(BUILD, "src/lib/tests/vesko-desktop-standins");

interface Session {
  failure?: string;
  reports: Reported[];
  links: unknown[];
  secondStatus: number | null;
  otherStatuses: Record<string, number | null>;
  focus: { window: string; before: string; after: string; root: string };
  notifications: { app: string; summary: string; body: string }[];
  requests: { method: string; url: string; accept: string }[];
  tray: { labels: string[]; quitStatus: number | null | string };
}

describe("the program on the desktop", { timeout: 180_000 }, () => {
  let work = "";
  let session: Session;
  const reported = (name: string) => session.reports.find((entry) => entry.name === name);

  before(async () => {
    for (const file of [BINARY, STANDINS])
      assert.ok(existsSync(file), `${file} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    work = mkdtempSync(join(tmpdir(), "vesko-desktop-"));
    session = await runSession<Session>("desktop-session.ts", [BINARY, STANDINS, work], join(work, "result.json"), 160_000);
    assert.equal(session.failure, undefined, `${session.failure}\n${JSON.stringify(session, null, 2)}`);
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("the start link is the current link; a later start's one link reaches the page and brings the window forward", () => {
    assert.deepEqual(reported("current"), { name: "current", ok: true, value: ["vesko://mcp?status=connected"] });
    assert.equal(session.secondStatus, 0);
    assert.deepEqual(session.links[0], ["vesko://billing?status=paid"]);
    assert.notEqual(session.focus.before, session.focus.window, "the focus was moved away first");
    assert.equal(session.focus.after, session.focus.window);
  });

  test("later starts with an https link or with two links hand over, and the page hears nothing", () => {
    assert.deepEqual(session.otherStatuses, { https: 0, twoLinks: 0, marker: 0 });
    assert.deepEqual(session.links, [["vesko://billing?status=paid"], ["vesko://marker"]]);
  });

  test("a notification reaches the desktop's server with its text escaped for body markup", () => {
    assert.deepEqual(reported("notify"), { name: "notify", ok: true, value: null });
    assert.equal(session.notifications.length, 1);
    assert.equal(session.notifications[0]!.app, "Vesko");
    assert.equal(session.notifications[0]!.summary, "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;");
    assert.equal(session.notifications[0]!.body, "a &lt; b &gt; c");
  });

  test("REST calls go through the shell's HTTP client, held to its scope", () => {
    assert.deepEqual(reported("rest"), { name: "rest", ok: true, value: { status: 200, body: '{"pong":true}' } });
    assert.deepEqual(session.requests, [{ method: "GET", url: "/v1/ping", accept: "application/json" }]);
    assert.deepEqual(reported("rest-outside"), {
      name: "rest-outside",
      ok: false,
      error: "url not allowed on the configured scope: https://elsewhere.example/v1/ping",
    });
  });

  test("the tray's exported menu offers Open above Quit, and Quit ends the program with 0", () => {
    assert.deepEqual(session.tray.labels, ["Open Vesko", "Quit Vesko"]);
    assert.equal(session.tray.quitStatus, 0);
  });
});
