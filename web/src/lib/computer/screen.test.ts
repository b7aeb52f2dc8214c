import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createErrorClock,
  createFrameKeeper,
  FRAME_REFUSED_MESSAGE,
  frameSize,
  parseScreenMessage,
  TAB_CLOSED_MESSAGE,
} from "./screen.js";

const u16 = (n: number) => [(n >> 8) & 255, n & 255];
const u32 = (n: number) => [(n >>> 24) & 255, (n >> 16) & 255, (n >> 8) & 255, n & 255];
const bytes = (...parts: number[][]) => new Uint8Array(parts.flat()).buffer;

/** A JPEG's start: the start marker, the given segments, then a frame header (SOF0 unless told). */
function jpeg(width: number, height: number, { before = [] as number[][], marker = 0xc0, fill = 0 } = {}) {
  const sof = [0xff, marker, ...u16(17), 8, ...u16(height), ...u16(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1];
  return bytes([0xff, 0xd8], ...before, new Array<number>(fill).fill(0xff), sof, [0xff, 0xda, 0, 2, 0xff, 0xd9]);
}
/** A segment of `size` payload bytes under `marker` (an APPn, a comment, tables). */
const segment = (marker: number, payload: number[]) => [0xff, marker, ...u16(payload.length + 2), ...payload];

/** A PNG's signature and header chunk, then some bytes that stand for the compressed data. */
function png(width: number, height: number, name = "IHDR") {
  const chunkName = [...name].map((c) => c.charCodeAt(0));
  return bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], u32(13), chunkName, u32(width), u32(height), [8, 6, 0, 0, 0], u32(0), new Array<number>(64).fill(0));
}

describe("parseScreenMessage", () => {
  const tab = { id: "t", owner: "bot", controller: null, label: "L", short: "S", url: "https://x", title: "X", last_active: "" };
  it.each([
    ["a tab", JSON.stringify({ type: "tab", tab }), { kind: "tab", tab }],
    ["an error", JSON.stringify({ type: "error", error: "The page crashed." }), { kind: "error", error: "The page crashed." }],
    ["closed", JSON.stringify({ type: "closed" }), { kind: "error", error: TAB_CLOSED_MESSAGE }],
    ["not JSON", "{oops", null],
    ["JSON that is not an object", "42", null],
    ["null", "null", null],
    ["an unknown type", JSON.stringify({ type: "later" }), null],
    ["an error without text", JSON.stringify({ type: "error" }), null],
    ["a tab without details", JSON.stringify({ type: "tab" }), null],
  ])("%s", (_, data, expected) => {
    expect(parseScreenMessage(data)).toEqual(expected);
  });

  it("takes binary messages of a readable, screen-sized picture as frames", () => {
    const frame = jpeg(1280, 800);
    expect(parseScreenMessage(frame)).toEqual({ kind: "frame", bytes: frame, type: "image/jpeg" });
    const picture = png(1280, 800);
    expect(parseScreenMessage(picture)).toEqual({ kind: "frame", bytes: picture, type: "image/png" });
    expect(parseScreenMessage(new Blob())).toBeNull();
  });

  // A few compressed bytes can declare a picture of billions of pixels: the size in the header
  // is checked before the web engine is given anything to decode.
  it.each([
    ["a PNG of 20000 x 20000", png(20000, 20000)],
    ["a PNG one pixel wider than twice the screen", png(2561, 800)],
    ["a JPEG of 20000 x 20000", jpeg(20000, 20000)],
    ["a progressive JPEG one pixel taller than twice the screen", jpeg(1280, 1601, { marker: 0xc2 })],
    ["a JPEG whose height comes later in its data", jpeg(1280, 0)],
    ["a JPEG with no frame header", bytes([0xff, 0xd8, 0xff, 0xda, 0, 2, 0xff, 0xd9])],
    ["a JPEG cut inside its frame header", jpeg(20000, 20000).slice(0, 8)],
    ["a PNG whose first chunk is not its header", png(100, 100, "tEXt")],
    ["a GIF", bytes([0x47, 0x49, 0x46, 0x38, 0x39, 0x61], u16(20000).reverse(), u16(20000).reverse())],
    ["an SVG", bytes([..."<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='20000'/>"].map((c) => c.charCodeAt(0)))],
    ["nothing at all", new ArrayBuffer(0)],
  ])("refuses %s without showing it", (_, frame) => {
    expect(parseScreenMessage(frame)).toEqual({ kind: "error", error: FRAME_REFUSED_MESSAGE });
  });
});

describe("frameSize", () => {
  it.each([
    ["a baseline JPEG", jpeg(1280, 800), { type: "image/jpeg", width: 1280, height: 800 }],
    // The size inside a thumbnail's or a comment's bytes is not the picture's: segments are skipped whole.
    [
      "a JPEG whose earlier segments hold bytes that look like a frame header",
      jpeg(20000, 20000, { before: [segment(0xe1, [0xff, 0xc0, 0, 17, 8, 0, 10, 0, 10]), segment(0xfe, [0xff, 0xc0])] }),
      { type: "image/jpeg", width: 20000, height: 20000 },
    ],
    ["a JPEG with fill bytes before its frame header", jpeg(640, 400, { fill: 3 }), { type: "image/jpeg", width: 640, height: 400 }],
    ["a PNG", png(2560, 1600), { type: "image/png", width: 2560, height: 1600 }],
    ["a PNG of the largest declarable size", png(0xffffffff, 1), { type: "image/png", width: 0xffffffff, height: 1 }],
  ])("reads %s", (_, frame, size) => {
    expect(frameSize(frame)).toEqual(size);
  });

  it("finds no size when only a segment's inner bytes look like a frame header", () => {
    const thumbnailOnly = bytes([0xff, 0xd8], segment(0xe1, [0xff, 0xc0, 0, 17, 8, 0, 10, 0, 10]), [0xff, 0xda, 0, 2]);
    expect(frameSize(thumbnailOnly)).toBeNull();
  });
});

describe("createFrameKeeper", () => {
  it("keeps at most one live frame address over 500 frames, and none after clear", async () => {
    const live = new Set<string>();
    let count = 0;
    let type = "";
    const keeper = createFrameKeeper({
      createObjectURL: (blob) => {
        type = blob.type;
        const url = `blob:${++count}`;
        live.add(url);
        return url;
      },
      revokeObjectURL: (url) => live.delete(url),
    });
    for (let i = 0; i < 500; i++) {
      const url = keeper.show(new Uint8Array([i & 255]).buffer);
      expect(live).toEqual(new Set([url]));
    }
    expect(type).toBe("image/jpeg");
    expect(keeper.current()).toBe("blob:500");
    keeper.clear();
    expect(live.size).toBe(0);
    expect(keeper.current()).toBeNull();
  });
});

describe("createErrorClock", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("keeps a second error, 3 s after the first, for a full 4,000 ms", () => {
    const shown: Array<string | null> = [];
    const clock = createErrorClock((error) => shown.push(error));
    clock.show("first");
    vi.advanceTimersByTime(3000);
    clock.show("second");
    vi.advanceTimersByTime(3999);
    expect(shown).toEqual(["first", "second"]);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual(["first", "second", null]);
  });

  it("changes nothing after dispose", () => {
    const shown: Array<string | null> = [];
    const clock = createErrorClock((error) => shown.push(error));
    clock.show("gone");
    clock.dispose();
    vi.advanceTimersByTime(10_000);
    expect(shown).toEqual(["gone"]);
  });
});
