import { describe, expect, it } from "vitest";
import { MIC_PROCESSOR_NAME, MIC_WORKLET_SOURCE } from "./micWorklet.js";
import { PCM_CHUNK_SAMPLES, PcmResampler } from "./pcm.js";

/** Feeds `seconds` of a constant or generated signal in 128-sample blocks, as the audio graph does. */
function run(rate: number, seconds: number, signal: (i: number) => number, chunk = PCM_CHUNK_SAMPLES): Int16Array[] {
  const r = new PcmResampler(rate, 16_000, chunk);
  const out: Int16Array[] = [];
  const total = Math.round(rate * seconds);
  for (let at = 0; at < total; at += 128) {
    const block = new Float32Array(Math.min(128, total - at));
    for (let i = 0; i < block.length; i++) block[i] = signal(at + i);
    r.push(block, (c) => out.push(c));
  }
  return out;
}

describe("PcmResampler", () => {
  it.each([48_000, 44_100, 16_000, 11_025, 8_000])("turns one second at %i Hz into ten 100 ms chunks", (rate) => {
    // A little over a second, so that rounding of the last period cannot drop the tenth chunk.
    const out = run(rate, 1.05, () => 0.25);
    expect(out).toHaveLength(10);
    for (const c of out) expect(c).toHaveLength(1_600);
    expect(out.every((c) => c.every((s) => s === Math.trunc(0.25 * 32_767)))).toBe(true);
  });

  it("averages three samples at 48 kHz", () => {
    const out = run(48_000, 0.1, (i) => [0.3, 0.6, 0.9][i % 3]!, 4);
    expect(Array.from(out[0]!)).toEqual([19_660, 19_660, 19_660, 19_660]);
  });

  it("averages two or three samples at 44.1 kHz as the fraction carries over", () => {
    // Input i is i/1000, so each output is the mean of the input indices it covers.
    const r = new PcmResampler(44_100, 16_000, 4);
    const out: number[] = [];
    r.push(Float32Array.from({ length: 12 }, (_, i) => i / 1_000), (c) => out.push(...c));
    // Periods end after 2.75625, 5.5125, 8.26875, 11.025 samples: {0,1,2} {3,4,5} {6,7,8} {9,10,11}.
    expect(out).toEqual([1, 4, 7, 10].map((m) => Math.trunc((m / 1_000) * 32_767)));
  });

  it("interpolates up an 8 kHz input rather than sending it as 16 kHz", () => {
    const r = new PcmResampler(8_000, 16_000, 6);
    const out: number[] = [];
    r.push([0, 0.5, 1], () => {});
    r.push([0.5], (c) => out.push(...c));
    // 0, 0.25, 0.5, 0.75, 1, 0.75: every input sample plus the midpoint after it.
    expect(out).toEqual([0, 8_191, 16_383, 24_575, 32_767, 24_575]);
  });

  it.each([
    [-1, -32_768],
    [-2, -32_768],
    [1, 32_767],
    [3, 32_767],
    [-0.5, -16_384],
    [0.5, 16_383],
    [0.00001, 0],
  ])("scales %f to %i", (input, expected) => {
    const out: number[] = [];
    new PcmResampler(16_000, 16_000, 1).push([input], (c) => out.push(c[0]!));
    expect(out).toEqual([expected]);
  });

  it("hands every chunk a buffer of its own", () => {
    const out = run(16_000, 0.2, (i) => (i < 1_600 ? 0.5 : -0.5));
    expect(out).toHaveLength(2);
    expect(out[0]!.buffer).not.toBe(out[1]!.buffer);
    expect(out[0]![0]).toBe(16_383);
    expect(out[1]![0]).toBe(-16_384);
  });
});

describe("the microphone worklet", () => {
  interface Processor {
    port: { postMessage: (data: unknown, transfer: unknown[]) => void };
    process(inputs: Float32Array[][]): boolean;
  }

  function load(rate: number): { processor: Processor; posted: Array<{ data: unknown; transfer: unknown[] }>; name: string } {
    let registered: { name: string; ctor: new () => Processor } | undefined;
    const posted: Array<{ data: unknown; transfer: unknown[] }> = [];
    class AudioWorkletProcessor {
      port = { postMessage: (data: unknown, transfer: unknown[]) => posted.push({ data, transfer }) };
    }
    const register = (name: string, ctor: new () => Processor) => {
      registered = { name, ctor };
    };
    new Function("AudioWorkletProcessor", "registerProcessor", "sampleRate", MIC_WORKLET_SOURCE)(
      AudioWorkletProcessor,
      register,
      rate,
    );
    if (!registered) throw new Error("nothing registered");
    return { processor: new registered.ctor(), posted, name: registered.name };
  }

  it("registers as vesko-mic and posts transferred 3,200-byte buffers", () => {
    const { processor, posted, name } = load(48_000);
    expect(name).toBe(MIC_PROCESSOR_NAME);
    expect(name).toBe("vesko-mic");
    for (let i = 0; i < 38; i++) expect(processor.process([[new Float32Array(128).fill(-0.5)]])).toBe(true);
    // 38 × 128 = 4,864 samples at 48 kHz = 1,621 output samples: one chunk.
    expect(posted).toHaveLength(1);
    const { data, transfer } = posted[0]!;
    expect(data).toBeInstanceOf(ArrayBuffer);
    expect((data as ArrayBuffer).byteLength).toBe(3_200);
    expect(transfer).toEqual([data]);
    expect(new Int16Array(data as ArrayBuffer)[0]).toBe(-16_384);
  });

  it("keeps running without input", () => {
    const { processor, posted } = load(44_100);
    expect(processor.process([])).toBe(true);
    expect(processor.process([[]])).toBe(true);
    expect(posted).toHaveLength(0);
  });
});
