// The main window in the real program at the sizes people use, under a virtual X server: the
// crew list's faces, the window's own buttons and a readable chat column with the crew list and
// a side panel open at 1400 x 700 and at 900 x 600, the page overlay's ways out, and a file's
// preview carrying the window's buttons. The application runs in the test build beside a probe
// that reads its layout from the page itself (fixtures/window.html); window-session.ts does the
// driving and takes the screenshots, which are saved for review.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { OUTPUT_DIR, outputPath } from "../lib/browser.ts";
import { runSession, type Reported } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko-test-shell");
const CHAT_MIN = 360;

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
}
interface Layout {
  window: { width: number; height: number };
  buttons: (Box & { label: string })[];
  chat: Box | null;
  composer: Box | null;
  listFolded: boolean;
  panel: Box | null;
}
interface Result {
  failure?: string;
  stderr: string;
  reports: Reported<any>[];
  sizes: Record<string, { width: number; height: number }>;
  shots: string[];
}

describe("the main window at the sizes people use", { timeout: 240_000 }, () => {
  let work = "";
  let result: Result;
  const value = <T>(name: string): T => {
    const entry = result.reports.find((line) => line.name === name);
    assert.equal(entry?.ok, true, `${name}: ${entry?.error ?? "not reported"}\n${result.failure ?? ""}\nshots: ${result.shots.join(", ")}`);
    return entry!.value as T;
  };

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    outputPath("shell-window-1400x700-crew.png"); // makes the folder for the screenshots
    work = mkdtempSync(join(tmpdir(), "vesko-window-"));
    // In a network namespace of its own where one can be had, so its stand-in has port 8080.
    result = await runSession<Result>("window-session.ts", [BINARY, work, OUTPUT_DIR], join(work, "result.json"), 200_000, { ownNetwork: true });
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test("every crew row on screen shows its bot's face", () => {
    const faces = value<{ rows: number; withFace: number }>("faces");
    assert.ok(faces.rows >= 3, JSON.stringify(faces));
    assert.equal(faces.withFace, faces.rows);
  });

  for (const [step, size] of [["wide", [1400, 700]], ["narrow", [900, 600]]] as const) {
    test(`at ${size[0]} x ${size[1]} with the crew list and a side panel open, the window's buttons stay in the window and the chat stays readable`, () => {
      const layout = value<Layout>(step);
      assert.deepEqual(layout.window, { width: size[0], height: size[1] });
      assert.deepEqual(result.sizes[step], { width: size[0], height: size[1] }, "the X window has the page's size");
      assert.deepEqual(layout.buttons.map((b) => b.label), ["Minimize", "Maximize", "Close"]);
      for (const b of layout.buttons) assert.ok(b.left >= 0 && b.right <= size[0] && b.top >= 0 && b.width > 0, JSON.stringify(b));
      assert.ok(layout.panel, "the side panel is open");
      assert.ok(layout.chat && layout.chat.width >= CHAT_MIN, `chat column ${JSON.stringify(layout.chat)}`);
      assert.ok(layout.composer && layout.composer.width >= CHAT_MIN - 100, `composer ${JSON.stringify(layout.composer)}`);
    });
  }

  test("the crew list folds for the side panel on a narrow window and comes back when the panel closes", () => {
    assert.equal(value<Layout>("wide").listFolded, false);
    assert.equal(value<Layout>("narrow").listFolded, true);
    const closed = value<Layout>("narrow-closed");
    assert.equal(closed.panel, null);
    assert.equal(closed.listFolded, false);
  });

  test("the page overlay keeps the window's buttons, Escape leaves it open, and All pages leads to the page list", () => {
    const page = value<Layout>("page");
    assert.deepEqual(page.buttons.map((b) => b.label), ["Minimize", "Maximize", "Close"]);
    for (const b of page.buttons) assert.ok(b.left >= 0 && b.right <= 900 && b.top >= 0, JSON.stringify(b));
    assert.equal(value<boolean>("escape"), true);
    assert.deepEqual(value("all-pages"), { pagesList: true, panel: true });
  });

  test("a file's preview fills the window and carries the window's buttons", () => {
    const preview = value<Layout>("preview");
    assert.deepEqual(preview.buttons.map((b) => b.label), ["Minimize", "Maximize", "Close"]);
    for (const b of preview.buttons) assert.ok(b.left >= 0 && b.right <= 900 && b.top >= 0 && b.width > 0, JSON.stringify(b));
  });
});
