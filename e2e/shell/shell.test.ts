// The shell end to end: the test build of the program (vesko-test-shell) under a virtual X
// server and its own session bus, with a temporary home. session.ts does the driving; this file
// checks what it recorded.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { runSession, type Reported } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko-test-shell");

interface Session {
  failure?: string;
  real: {
    window: { x: number; y: number; width: number; height: number };
    screen: { width: number; height: number };
    hints: string;
    colours: number;
  };
  first: Record<string, Reported>;
  second: Record<string, Reported>;
}

describe("the shell under a virtual display", { timeout: 240_000 }, () => {
  let work = "";
  let session: Session;

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    work = mkdtempSync(join(tmpdir(), "vesko-shell-"));
    session = await runSession<Session>("session.ts", [BINARY, work], join(work, "result.json"), 220_000);
    assert.equal(session.failure, undefined, session.failure);
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("the window Vesko is 1400 x 700, centred, without decorations", () => {
    const { window, screen, hints } = session.real;
    assert.deepEqual([window.width, window.height], [1400, 700]);
    assert.ok(Math.abs(window.x - (screen.width - 1400) / 2) <= 2, `x ${window.x} on a ${screen.width} screen`);
    assert.ok(Math.abs(window.y - (screen.height - 700) / 2) <= 2, `y ${window.y} on a ${screen.height} screen`);
    // _MOTIF_WM_HINTS: flags, functions, decorations, …; the decorations flag set and none asked.
    const values = hints.split("=")[1]?.split(",").map((value) => Number(value.trim()));
    assert.ok(values && values.length >= 3, `no _MOTIF_WM_HINTS: ${hints}`);
    assert.ok(((values[0] ?? 0) & 2) !== 0, hints);
    assert.equal(values[2], 0, hints);
  });

  test("the embedded page renders", () => {
    assert.ok(session.real.colours > 1, `the window shows ${session.real.colours} colour(s)`);
  });

  test("greet answers its greeting; bad arguments get the argument error", () => {
    assert.deepEqual(session.first.greet, {
      name: "greet", ok: true, value: "Hello, Shell! You've been greeted from C++!",
    });
    const wrong = session.first["greet-number"];
    assert.equal(wrong?.ok, false);
    assert.match(wrong?.error ?? "", /^invalid args `name` for command `greet`: /);
  });

  test("window changes outside the grants are refused by the ACL", () => {
    for (const [name, command] of [["set_title", "plugin:window|set_title"], ["maximize", "plugin:window|maximize"]]) {
      assert.deepEqual(session.first[name!], {
        name, ok: false, error: `Command ${command} not allowed by ACL`,
      });
    }
    // A granted query passes, and the refused set_title changed nothing.
    assert.deepEqual(session.first.title, { name: "title", ok: true, value: "Vesko" });
  });

  test("an unknown command is not found", () => {
    assert.deepEqual(session.first.unknown, {
      name: "unknown", ok: false, error: "Command no_such_command not found",
    });
  });

  test("local storage survives a restart", () => {
    assert.equal(session.first["starts-before"]?.value, 0);
    assert.equal(session.second["starts-before"]?.value, 1);
  });
});
