// The Debian package end to end: built by scripts/package (or given as VESKO_PACKAGE), unpacked
// with dpkg-deb into a temporary folder, the program started from there under a virtual X
// server and its own session bus (package-session.ts), and checked by lintian.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { runSession } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));

interface Session {
  failure?: string;
  colours: number;
  wmClass: string[];
}

/** The package to check: the one named by VESKO_PACKAGE, else one built now in the build folder. */
function packagePath(): string {
  const given = process.env.VESKO_PACKAGE;
  if (given) return resolve(given);
  const output = execFileSync(join(ROOT, "scripts/package"), [BUILD], { cwd: ROOT, encoding: "utf8", timeout: 600_000 });
  return resolve(ROOT, output.trim().split("\n").at(-1)!);
}

/** Width and height from a PNG file's header. */
function pngSize(path: string): [number, number] {
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG", `${path} is not a PNG file`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

/** The key=value lines of a desktop entry's main group. */
function desktopEntry(path: string): Map<string, string> {
  const entries = new Map<string, string>();
  for (const line of readFileSync(path, "utf8").split("\n")) {
    const at = line.indexOf("=");
    if (at > 0) entries.set(line.slice(0, at), line.slice(at + 1));
  }
  return entries;
}

describe("the Debian package", { timeout: 600_000 }, () => {
  let work = "";
  let deb = "";
  let root = "";
  let entry = new Map<string, string>();

  before(() => {
    deb = packagePath();
    assert.ok(existsSync(deb), `${deb} is missing`);
    work = mkdtempSync(join(tmpdir(), "vesko-package-"));
    root = join(work, "root");
    execFileSync("dpkg-deb", ["-x", deb, root]);
    const entries = execFileSync("find", [join(root, "usr/share/applications"), "-name", "*.desktop"], { encoding: "utf8" })
      .trim().split("\n").filter(Boolean);
    assert.equal(entries.length, 1, `desktop entries: ${entries.join(", ")}`);
    entry = desktopEntry(entries[0]!);
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("the desktop entry starts the program and handles vesko: links", () => {
    assert.equal(entry.get("Type"), "Application");
    assert.equal(entry.get("Name"), "Vesko");
    assert.equal(entry.get("Exec"), "vesko %u");
    assert.ok(existsSync(join(root, "usr/bin/vesko")), "usr/bin/vesko is missing");
    assert.ok((entry.get("MimeType") ?? "").split(";").includes("x-scheme-handler/vesko"), entry.get("MimeType"));
  });

  test("the entry's icon is in the hicolor theme at 32, 128 and 256 pixels", () => {
    const icon = entry.get("Icon");
    assert.ok(icon, "the entry names no icon");
    for (const size of [32, 128, 256]) {
      const path = join(root, `usr/share/icons/hicolor/${size}x${size}/apps/${icon}.png`);
      assert.ok(existsSync(path), `${path} is missing`);
      assert.deepEqual(pngSize(path), [size, size], path);
    }
  });

  test("it depends on the libraries the program links and recommends the emoji font", () => {
    const fields = execFileSync("dpkg-deb", ["-f", deb, "Depends", "Recommends"], { encoding: "utf8" });
    for (const library of ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libicu"])
      assert.match(fields, new RegExp(`^Depends:.*\\b${library}`, "m"), fields);
    assert.match(fields, /^Recommends:.*\bfonts-noto-color-emoji\b/m, fields);
  });

  test("the unpacked program opens its window, which the entry's window class names", async () => {
    const session = await runSession<Session>(
      "package-session.ts", [join(root, "usr/bin/vesko"), work], join(work, "result.json"), 180_000);
    assert.equal(session.failure, undefined, session.failure);
    assert.ok(session.colours > 1, `the window shows ${session.colours} colour(s)`);
    assert.ok(session.wmClass.includes(entry.get("StartupWMClass") ?? ""),
      `StartupWMClass ${entry.get("StartupWMClass")}, the window's class ${session.wmClass.join(", ")}`);
  });

  test("lintian reports no error", () => {
    const lint = spawnSync("lintian", ["--fail-on", "error", deb], { encoding: "utf8" });
    const errors = lint.stdout.split("\n").filter((line) => line.startsWith("E: "));
    assert.deepEqual(errors, [], lint.stdout);
    assert.equal(lint.status, 0, `${lint.stdout}${lint.stderr}`);
  });
});
