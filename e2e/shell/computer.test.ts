// The workspace computer reached from inside the program, under a virtual X server: the test
// build shows a page that calls the API and the computer's own origin through the shell's HTTP
// client (so both must be inside its scope) and opens the tab's live screen over a WebSocket.
// computer-session.ts does the driving; this file checks what the page reported.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { runSession, type Reported } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko-test-shell");

describe("the workspace computer inside the program", { timeout: 150_000 }, () => {
  let work = "";
  let session: { failure?: string; stderr?: string; reports: Reported<any>[] };
  const reported = (name: string) => session.reports.find((entry) => entry.name === name);

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    work = mkdtempSync(join(tmpdir(), "vesko-computer-"));
    session = await runSession("computer-session.ts", [BINARY, work], join(work, "result.json"), 120_000);
    assert.equal(session.failure, undefined, `${session.failure}\n${session.stderr ?? ""}\n${JSON.stringify(session.reports)}`);
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("the status comes from the API and names the computer's own origin", () => {
    const status = reported("status");
    assert.equal(status?.ok, true, status?.error);
    assert.equal(status!.value.status, 200);
    assert.equal(status!.value.state, "running");
    assert.match(status!.value.socket_url, /^ws:\/\/(127\.0\.0\.1|localhost):\d+$/);
  });

  test("a file goes to the computer's origin and comes back through the shell, and only with the token", () => {
    assert.deepEqual(reported("upload"), { name: "upload", ok: true, value: 204 });
    assert.deepEqual(reported("download"), { name: "download", ok: true, value: { status: 200, text: "written through the shell ✓" } });
    assert.deepEqual(reported("download-without-token"), { name: "download-without-token", ok: true, value: 401 });
  });

  test("the tab's screen streams frames that the page decodes", () => {
    const screen = reported("screen");
    assert.equal(screen?.ok, true, screen?.error);
    assert.ok(screen!.value.frames >= 5);
    assert.ok(screen!.value.width > 0 && screen!.value.height > 0, JSON.stringify(screen!.value));
  });
});
