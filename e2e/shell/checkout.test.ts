// Paying for a plan in the real program under a virtual X server: the checkout address goes to
// the desktop's link opener, and the payment's return link (a later start hands it over) brings
// the window forward and ends the page's wait. checkout-session.ts does the driving; this file
// checks what it recorded. Screenshots of each step are saved for review.
import assert from "node:assert/strict";
import { dirname } from "node:path";
import { describe, test } from "node:test";
import { outputPath } from "../lib/browser.ts";
import { programSession } from "./driver.ts";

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
  const session = programSession<Session>("checkout-session.ts", "vesko", dirname(outputPath("x")), 280_000);

  test("the checkout address goes to the desktop's link opener, once, and the page waits for the payment", () => {
    assert.equal(session.result.opened.length, 1);
    assert.match(session.result.checkoutUrl, /^https:\/\/pay\.vesko\.test\/checkout\/[0-9a-f-]{36}$/);
    assert.ok(session.result.readsWhileWaiting >= 2, `the summary was read ${session.result.readsWhileWaiting} times while waiting`);
  });

  test("the return link is handed over, brings the window forward, and ends the wait", () => {
    assert.equal(session.result.returnLink, "vesko://billing?status=succeeded");
    assert.equal(session.result.laterStart, 0, "the later start hands its link over and ends");
    assert.notEqual(session.result.focus.before, session.result.focus.window, "the focus was moved away first");
    assert.equal(session.result.focus.after, session.result.focus.window);
    assert.equal(session.result.subscription, "ACTIVE");
    assert.ok(session.result.readsRightAfterReturn >= 1, "the return reads the summary at once");
    assert.equal(session.result.readsLaterAfterReturn, 0, "once the payment shows, the page stops polling");
  });
});
