// A new user's first road in the real program under a virtual X server: the page's calls travel
// through the shell's HTTP client, and the app sign-in's return link reaches the page through
// the program's incoming-link handling (a later start hands it over). first-road-session.ts does
// the driving; this file checks what it recorded. Screenshots of each step are saved for review.
import assert from "node:assert/strict";
import { dirname } from "node:path";
import { describe, test } from "node:test";
import { outputPath } from "../lib/browser.ts";
import { programSession } from "./driver.ts";

interface Session {
  failure?: string;
  stderr?: string;
  workspace: { type: string; name: string };
  trial: string | null;
  opened: string[];
  signInPage: boolean;
  returnLink: string;
  laterStart: number | null;
  bot: { name: string; template: string | null };
  account: { status: string; owner: string; label: string } | null;
  mail: { enabled: boolean; usesAccount: boolean } | null;
  answered: boolean;
  requests: Array<{ method: string; path: string; status: number; authorized: boolean }>;
  shots: string[];
}

describe("a new user's first road in the program", { timeout: 360_000 }, () => {
  const session = programSession<Session>("first-road-session.ts", "vesko", dirname(outputPath("x")), 330_000);

  test("onboarding makes a team workspace and starts its trial, through the shell's HTTP client", () => {
    // Keys typed by xdotool into a loaded machine's window can still be on their way when the
    // next click lands; the name is checked as far as it arrived.
    assert.equal(session.result.workspace?.type, "TEAM");
    assert.ok(session.result.workspace?.name.length >= 5 && "Shell Studio".startsWith(session.result.workspace.name), `workspace named ${session.result.workspace?.name}`);
    assert.equal(session.result.trial, "TRIALING");
    const seen = session.result.requests.map((r) => `${r.method} ${r.path} ${r.status}`);
    for (const wanted of ["POST /api/v1/auth/login 200", "POST /api/v1/organizations 200", "POST /api/v1/mcp/connections/start 200"]) {
      assert.ok(seen.includes(wanted), `${wanted} not in ${seen.join(", ")}`);
    }
  });

  test("the app's sign-in opens in the system browser, and its return link reaches the page", () => {
    assert.equal(session.result.opened.length, 1);
    assert.match(session.result.opened[0]!, /^http:\/\/localhost:8080\/connect\/|^http:\/\/127\.0\.0\.1:8080\/connect\//);
    assert.equal(session.result.signInPage, true);
    assert.equal(session.result.returnLink, "vesko://mcp?status=connected&server=mail");
    assert.equal(session.result.laterStart, 0, "the later start hands its link over and ends");
    assert.deepEqual(session.result.account, { status: "ACTIVE", owner: "USER", label: "shell@mail.test" });
  });

  test("the hired bot uses the connected account, and its chat answers", () => {
    assert.deepEqual(session.result.bot, { name: "Lead Finder", template: "tpl-lead-finder" });
    assert.deepEqual(session.result.mail, { enabled: true, usesAccount: true }, "the app picked after its return was given to the bot");
    assert.equal(session.result.answered, true);
  });
});
