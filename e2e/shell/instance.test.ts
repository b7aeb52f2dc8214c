// One instance per user: the real program started from a "portable image" writes its launcher
// files, and a later start with an incoming link hands over to it and ends with 0, rewriting
// nothing and opening no second window.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko");

describe("a second start of the program", { timeout: 120_000 }, () => {
  let home = "";
  const read = (name: string) => readFileSync(join(home, name), "utf8").trim();

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    home = mkdtempSync(join(tmpdir(), "vesko-instance-"));
    await promisify(execFile)(
      "xvfb-run",
      ["-a", "-s", "-screen 0 1600x900x24", "dbus-run-session", "--", join(import.meta.dirname, "instance-session.sh"), BINARY, home],
      { timeout: 90_000 },
    );
  });

  after(() => {
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("hands over and ends with 0 while the first keeps its one window", () => {
    assert.equal(read("second-status"), "0", read("second.log"));
    assert.equal(read("first-state"), "running");
    assert.equal(read("windows"), "1");
  });

  test("the launcher files are written once and not rewritten by the later start", () => {
    const entry = readFileSync(join(home, ".local/share/applications/vesko.desktop"), "utf8");
    assert.match(entry, /^\[Desktop Entry\]/m);
    assert.ok(existsSync(join(home, ".local/share/icons/hicolor/256x256/apps/vesko.png")));
    assert.notEqual(read("entry-mtime-1"), "");
    assert.equal(read("entry-mtime-2"), read("entry-mtime-1"));
  });
});
