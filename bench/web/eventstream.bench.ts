// Event-stream codec throughput: encoding and decoding 10,000 audio frames (100 ms of 16 kHz
// PCM each, as the microphone sends them) with the page's codec against the library codec the
// stand-in uses, in the same run. The library checks its CRC-32 with Node's native zlib under
// Node and with plain JavaScript in a browser build, so the script runs twice: once as Node
// resolves the library, once with the "browser" export condition (what a page would bundle).
// Prints each median and the ratio (library / ours; above 1 is faster than the library). A
// script, not a test: run it and read the numbers.
//
//   cd e2e && node --import tsx ../bench/web/eventstream.bench.ts
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { EventStreamCodec, encodeAudioEvent } from "../../web/src/lib/voice/eventStream.ts";

const FRAMES = 10_000;
const ROUNDS = 9;
const CHILD = "VESKO_EVENTSTREAM_BENCH_BUILD";

interface LibraryCodec {
  encode(message: { headers: Record<string, { type: "string"; value: string }>; body: Uint8Array }): Uint8Array;
  decode(frame: Uint8Array): { headers: Record<string, unknown>; body: Uint8Array };
}

async function measure(build: string): Promise<void> {
  const require = createRequire(resolve(import.meta.dirname, "../../web/package.json"));
  // Loaded as ES modules so that the export conditions of this process pick the build.
  const { EventStreamCodec: Library } = (await import(require.resolve("@smithy/eventstream-codec").replace(/dist-cjs/, "dist-es"))) as {
    EventStreamCodec: new (toUtf8: unknown, fromUtf8: unknown) => LibraryCodec;
  };
  const utf8 = (await import(require.resolve("@smithy/util-utf8").replace(/dist-cjs/, "dist-es"))) as {
    toUtf8: unknown;
    fromUtf8: unknown;
  };
  const library = new Library(utf8.toUtf8, utf8.fromUtf8);

  const chunks = Array.from({ length: 16 }, (_, k) => {
    const pcm = new Uint8Array(3200);
    for (let i = 0; i < pcm.length; i++) pcm[i] = (i * 131 + k * 17) & 0xff;
    return pcm;
  });
  const headers = {
    ":message-type": { type: "string" as const, value: "event" },
    ":event-type": { type: "string" as const, value: "AudioEvent" },
    ":content-type": { type: "string" as const, value: "application/octet-stream" },
  };

  let check = 0;
  const ours = () => {
    for (let i = 0; i < FRAMES; i++) {
      const frame = encodeAudioEvent(chunks[i & 15]!);
      check += EventStreamCodec.decode(frame).payload.length;
    }
  };
  const theirs = () => {
    for (let i = 0; i < FRAMES; i++) {
      const frame = library.encode({ headers, body: chunks[i & 15]! });
      check += library.decode(frame).body.length;
    }
  };

  // Both sides produce the same bytes, so they do the same work.
  const a = encodeAudioEvent(chunks[0]!);
  const b = library.encode({ headers, body: chunks[0]! });
  if (a.length !== b.length || a.some((x, i) => x !== b[i])) throw new Error("the two codecs disagree");

  ours();
  theirs();
  const samples: { ours: number[]; theirs: number[] } = { ours: [], theirs: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const [name, fn] of [["ours", ours], ["theirs", theirs]] as const) {
      const start = performance.now();
      fn();
      samples[name].push(performance.now() - start);
    }
  }
  const median = (xs: number[]) => xs.sort((x, y) => x - y)[Math.floor(xs.length / 2)]!;
  const mine = median(samples.ours);
  const base = median(samples.theirs);
  if (check !== (ROUNDS + 1) * 2 * FRAMES * 3200) throw new Error("a frame lost bytes");
  console.log(
    `eventstream (${build}): ${FRAMES} audio frames encode+decode, ours ${mine.toFixed(1)} ms, library ${base.toFixed(1)} ms ` +
      `(median of ${ROUNDS}), ratio ${(base / mine).toFixed(2)}x (target >= 1.0)`,
  );
}

const build = process.env[CHILD];
if (build) {
  measure(build).catch((error: unknown) => {
    console.error(error);
    process.exit(1);
  });
} else {
  for (const [name, conditions] of [
    ["library's Node build, native CRC-32", []],
    ["library's browser build", ["--conditions=browser"]],
  ] as const) {
    const run = spawnSync(process.execPath, [...conditions, "--import", "tsx", import.meta.filename], {
      stdio: "inherit",
      env: { ...process.env, [CHILD]: name },
    });
    if (run.status !== 0) process.exit(run.status ?? 1);
  }
}
