// Paying for a plan in the real program under a virtual X server: the checkout address goes to
// the desktop's link opener, and the payment's return link (a later start hands it over) brings
// the window forward and ends the page's wait. checkout-session.ts does the driving; this file
// checks what it recorded. Screenshots of each step are saved for review.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { outputPath } from "../lib/browser.ts";
import { runSession } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko");
const STANDINS = join(BUILD, "src/lib/tests/vesko-desktop-standins");

interface Session {
  failure?: string;
  stderr?: string;
  checkoutUrl: string;
  opened: string[];
  readsWhileWaiting: number;
  returnLink: string;
  laterStart: number | null;
  focus: { window: string; before: string; after: string };
  readsRightAfterReturn: number;
  readsLaterAfterReturn: number;
  subscription: string | null;
  shots: string[];
}

describe("paying for a plan in the program", { timeout: 300_000 }, () => {
  let work = "";
  let session: Session;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "vesko-checkout-"));
    session = await runSession<Session>("checkout-session.ts", [BINARY, STANDINS, work, dirname(outputPath("x"))], join(work, "result.json"), 280_000);
    assert.equal(session.failure, undefined, `${session.failure}\n${session.stderr ?? ""}\nshots: ${session.shots?.join(", ")}`);
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test("the checkout address goes to the desktop's link opener, once, and the page waits for the payment", () => {
    assert.equal(session.opened.length, 1);
    assert.match(session.checkoutUrl, /^https:\/\/pay\.vesko\.test\/checkout\/[0-9a-f-]{36}$/);
    assert.ok(session.readsWhileWaiting >= 2, `the summary was read ${session.readsWhileWaiting} times while waiting`);
  });

  test("the return link is handed over, brings the window forward, and ends the wait", () => {
    assert.equal(session.returnLink, "vesko://billing?status=succeeded");
    assert.equal(session.laterStart, 0, "the later start hands its link over and ends");
    assert.notEqual(session.focus.before, session.focus.window, "the focus was moved away first");
    assert.equal(session.focus.after, session.focus.window);
    assert.equal(session.subscription, "ACTIVE");
    assert.ok(session.readsRightAfterReturn >= 1, "the return reads the summary at once");
    assert.equal(session.readsLaterAfterReturn, 0, "once the payment shows, the page stops polling");
  });
});
