// Attachments in the real program against the local stand-in: a file picked through the file
// dialog and a PNG pasted from the X clipboard (put there by another program) become
// attachments, go with a PUT made by the page itself straight to the stand-in's storage origin
// (a second origin, so the page's CORS road is taken, not the shell's HTTP client), and are sent
// with a message; the pasted image's preview loads it back from there. The start and completion
// calls go to the API through the shell's HTTP client and its scope.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { OUTPUT_DIR, outputPath } from "../lib/browser.ts";
import { runSession } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko");

interface Result {
  picked: { name: string; text: string };
  pasted: { width: number; height: number };
  failures: string[];
  sent: { file_ids?: string[] } | null;
  files: { id: string; name: string; mime: string; size: number; content: string | null }[];
  storage: { method: string; area: string; origin: string | null; status: number }[];
  storageOrigin: string;
  api: { method: string; path: string; status: number; authorized: boolean }[];
  stderr: string;
}

/** The width and height of a PNG, from its header. */
function pngSize(bytes: Buffer): [number, number] {
  assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG", "not a PNG");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe("attachments inside the shell", { timeout: 200_000 }, () => {
  let work = "";
  let result: Result;

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    outputPath("shell-attach-ready.png"); // makes the folder for the screenshots
    work = mkdtempSync(join(tmpdir(), "vesko-attach-"));
    // In a network namespace of its own where one can be had, so its stand-in has port 8080.
    result = await runSession<Result>("attach-session.ts", [BINARY, work, OUTPUT_DIR], join(work, "result.json"), 150_000, { ownNetwork: true });
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test("the session ran to the end", () => {
    assert.deepEqual(result.failures, [], result.stderr);
  });

  test("the picked file and the pasted image are sent with the message, stored as they were", () => {
    const picked = result.files.find((file) => file.name === result.picked.name);
    assert.ok(picked, `files: ${result.files.map((file) => file.name).join(", ")}`);
    assert.equal(picked.mime, "text/plain");
    assert.equal(Buffer.from(picked.content ?? "", "base64").toString(), result.picked.text);

    const pasted = result.files.filter((file) => file.mime === "image/png");
    assert.equal(pasted.length, 1, "one paste is one attachment");
    assert.match(pasted[0]!.name, /^Pasted image \d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}\.png$/);
    const image = Buffer.from(pasted[0]!.content ?? "", "base64");
    assert.equal(image.length, pasted[0]!.size);
    assert.deepEqual(pngSize(image), [result.pasted.width, result.pasted.height]);

    assert.deepEqual(new Set(result.sent?.file_ids), new Set([picked.id, pasted[0]!.id]));
  });

  test("the bytes go from the page itself to the storage origin, which lets the page's origin in, and come back from there", () => {
    assert.match(result.storageOrigin, /^http:\/\/127\.0\.0\.1:\d+$/);
    const uploads = result.storage.filter((entry) => entry.area === "uploads");
    // Each PUT carries a Content-Type a form cannot send, so each is asked for first.
    assert.deepEqual(
      uploads.map((entry) => [entry.method, entry.status]),
      [["OPTIONS", 204], ["PUT", 200], ["OPTIONS", 204], ["PUT", 200]],
    );
    assert.deepEqual(new Set(uploads.map((entry) => entry.origin)), new Set(["app://localhost"]));
    // The preview's image element loads it back (a plain image load, without an Origin).
    const downloads = result.storage.filter((entry) => entry.area === "downloads");
    assert.ok(downloads.some((entry) => entry.method === "GET" && entry.status === 200), JSON.stringify(downloads));
  });

  test("the start and completion calls reach the API signed in", () => {
    const calls = result.api.filter((entry) => entry.path.startsWith("/api/v1/chat/files"));
    assert.deepEqual(
      calls.map((entry) => `${entry.method} ${entry.path.replace(/file-[\w-]+/, "ID")} ${entry.status} ${entry.authorized}`),
      [
        "POST /api/v1/chat/files 200 true",
        "POST /api/v1/chat/files/ID/complete 200 true",
        "POST /api/v1/chat/files 200 true",
        "POST /api/v1/chat/files/ID/complete 200 true",
        "GET /api/v1/chat/files/ID/url 200 true",
      ],
    );
  });
});
