// The voice conversation's microphone and speech inside the program, under a virtual X server:
// the shell allows the main window's microphone, the captured sound reaches an audio worklet
// loaded from an object URL, and a spoken clip plays to its end. voice-session.ts does the
// driving; this file checks what the page reported.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { runSession, type Reported } from "./driver.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko-test-shell");

describe("voice inside the program", { timeout: 150_000 }, () => {
  let work = "";
  let session: { failure?: string; stderr?: string; reports: Reported<any>[] };
  const reported = (name: string) => session.reports.find((entry) => entry.name === name);

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    work = mkdtempSync(join(tmpdir(), "vesko-voice-"));
    session = await runSession("voice-session.ts", [BINARY, work], join(work, "result.json"), 120_000);
    assert.equal(session.failure, undefined, `${session.failure}\n${session.stderr ?? ""}\n${JSON.stringify(session.reports)}`);
  });

  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("the shell grants the page's microphone without asking", () => {
    assert.deepEqual(reported("microphone"), { name: "microphone", ok: true, value: { tracks: 1, live: "live" } });
  });

  test("captured sound reaches the audio worklet as chunks of samples", () => {
    const capture = reported("capture");
    assert.equal(capture?.ok, true, capture?.error);
    // Two seconds of 128-sample render quanta.
    assert.ok(capture!.value.chunks > 100, JSON.stringify(capture!.value));
    assert.ok(capture!.value.loudest > 0, `the stand-in microphone gave only silence: ${JSON.stringify(capture!.value)}`);
  });

  test("a spoken clip plays to its end", () => {
    const speech = reported("speech");
    assert.equal(speech?.ok, true, speech?.error);
    assert.equal(speech!.value.ended, true);
    assert.ok(speech!.value.took >= 400, `the clip ended after ${speech!.value.took} ms`);
  });
});
