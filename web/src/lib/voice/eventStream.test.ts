// @vitest-environment node
import { crc32 as zlibCrc32 } from "node:zlib";
import { describe, expect, it } from "vitest";
import { EventStreamCodec as LibraryCodec } from "@smithy/eventstream-codec";
import { fromUtf8, toUtf8 } from "@smithy/util-utf8";
import { EventStreamCodec, crc32, decodeSttMessage, encodeAudioEvent } from "./eventStream.js";

const library = new LibraryCodec(toUtf8, fromUtf8);
const enc = new TextEncoder();

function u32(bytes: Uint8Array, at: number): number {
  return new DataView(bytes.buffer, bytes.byteOffset).getUint32(at);
}

/** A frame around raw header-section bytes, with both checksums right (zlib computes them). */
function rawFrame(headerSection: number[] | Uint8Array, payload: Uint8Array = new Uint8Array()): Uint8Array {
  const headers = Uint8Array.from(headerSection);
  const total = 12 + headers.length + payload.length + 4;
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  view.setUint32(0, total);
  view.setUint32(4, headers.length);
  view.setUint32(8, zlibCrc32(out.subarray(0, 8)));
  out.set(headers, 12);
  out.set(payload, 12 + headers.length);
  view.setUint32(total - 4, zlibCrc32(out.subarray(0, total - 4)));
  return out;
}

/** Re-stamps both checksums after a test has changed the prelude or the headers. */
function restamp(frame: Uint8Array): Uint8Array {
  const view = new DataView(frame.buffer, frame.byteOffset, frame.byteLength);
  view.setUint32(8, zlibCrc32(frame.subarray(0, 8)));
  view.setUint32(frame.length - 4, zlibCrc32(frame.subarray(0, frame.length - 4)));
  return frame;
}

function stringHeader(name: string, value: string): number[] {
  const n = enc.encode(name);
  const v = enc.encode(value);
  return [n.length, ...n, 7, v.length >> 8, v.length & 0xff, ...v];
}

function pcm(length: number, seed = 1): Uint8Array {
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i++) out[i] = (i * 31 + seed * 7) & 0xff;
  return out;
}

describe("crc32", () => {
  it.each([
    ["empty", new Uint8Array()],
    ["check string", enc.encode("123456789")],
    ["every byte value", Uint8Array.from({ length: 256 }, (_, i) => i)],
    ["audio chunk", pcm(3200)],
  ])("matches zlib for %s", (_, bytes) => {
    expect(crc32(bytes)).toBe(zlibCrc32(bytes));
  });

  it("matches zlib for every length up to 64 at every offset within eight bytes", () => {
    const bytes = pcm(80, 5);
    for (let start = 0; start < 8; start++) {
      for (let end = start; end <= start + 64; end++) {
        expect(crc32(bytes, start, end)).toBe(zlibCrc32(bytes.subarray(start, end)));
      }
    }
  });

  it("gives the standard check value", () => {
    expect(crc32(enc.encode("123456789"))).toBe(0xcbf43926);
  });
});

describe("AudioEvent frame", () => {
  const payload = pcm(3200);
  const frame = encodeAudioEvent(payload);

  it("is 12 + 88 + 3,200 + 4 = 3,304 bytes with a header section of 22 + 25 + 41", () => {
    expect(1 + 13 + 1 + 2 + 5).toBe(22);
    expect(1 + 11 + 1 + 2 + 10).toBe(25);
    expect(1 + 13 + 1 + 2 + 24).toBe(41);
    expect(frame.length).toBe(3304);
    expect(u32(frame, 0)).toBe(3304);
    expect(u32(frame, 4)).toBe(88);
  });

  it("carries two checksums that check", () => {
    expect(u32(frame, 8)).toBe(zlibCrc32(frame.subarray(0, 8)));
    expect(u32(frame, 3300)).toBe(zlibCrc32(frame.subarray(0, 3300)));
  });

  it("decodes to its three headers and the payload", () => {
    const message = EventStreamCodec.decode(frame);
    expect({ ...message.headers }).toEqual({
      ":message-type": "event",
      ":event-type": "AudioEvent",
      ":content-type": "application/octet-stream",
    });
    expect(Object.keys(message.headers)).toEqual([":message-type", ":event-type", ":content-type"]);
    expect(message.payload).toEqual(payload);
  });

  it("is byte for byte what the library writes for the same headers", () => {
    const theirs = library.encode({
      headers: {
        ":message-type": { type: "string", value: "event" },
        ":event-type": { type: "string", value: "AudioEvent" },
        ":content-type": { type: "string", value: "application/octet-stream" },
      },
      body: payload,
    });
    expect(frame).toEqual(theirs);
  });

  it("with an empty payload ends the audio in a 104-byte frame", () => {
    const end = encodeAudioEvent(new Uint8Array());
    expect(end.length).toBe(104);
    expect(EventStreamCodec.decode(end).payload.length).toBe(0);
  });
});

describe("decode errors", () => {
  const good = () => encodeAudioEvent(pcm(40));

  const cases: [string, () => Uint8Array, string][] = [
    ["an empty message", () => new Uint8Array(), "event stream: message too short"],
    ["15 bytes", () => good().subarray(0, 15), "event stream: message too short"],
    [
      "a total one byte more than the length",
      () => {
        const f = good();
        new DataView(f.buffer).setUint32(0, f.length + 1);
        return f;
      },
      "event stream: wrong length",
    ],
    ["a frame cut short", () => good().subarray(0, 100), "event stream: wrong length"],
    [
      "a headers length reaching past the message checksum",
      () => {
        const f = rawFrame([], new Uint8Array(4));
        new DataView(f.buffer).setUint32(4, 5);
        return restamp(f);
      },
      "event stream: wrong length",
    ],
    [
      "a headers length near 2^32 (no overflow into a small sum)",
      () => {
        const f = rawFrame([]);
        new DataView(f.buffer).setUint32(4, 0xfffffff4);
        return restamp(f);
      },
      "event stream: wrong length",
    ],
    [
      "a changed prelude checksum",
      () => {
        const f = good();
        f[9]! ^= 1;
        return f;
      },
      "event stream: prelude checksum",
    ],
    [
      "one payload bit flipped",
      () => {
        const f = good();
        f[f.length - 10]! ^= 0x10;
        return f;
      },
      "event stream: message checksum",
    ],
    [
      "a changed message checksum",
      () => {
        const f = good();
        f[f.length - 1]! ^= 1;
        return f;
      },
      "event stream: message checksum",
    ],
    ["a header type of 10", () => rawFrame([1, 0x61, 10]), "event stream: unknown header type"],
    ["a header type of 255", () => rawFrame([...stringHeader("a", "b"), 1, 0x62, 255]), "event stream: unknown header type"],
    ["a string value longer than the section", () => rawFrame([1, 0x61, 7, 0, 5, 0x62]), "event stream: header runs past its end"],
    ["a byte-array value longer than the section", () => rawFrame([1, 0x61, 6, 0, 2, 0x62]), "event stream: header runs past its end"],
    ["a length prefix cut by the section's end", () => rawFrame([1, 0x61, 7, 0]), "event stream: header runs past its end"],
    ["a long value cut by the section's end", () => rawFrame([1, 0x61, 5, 0, 0, 0, 0]), "event stream: header runs past its end"],
    ["a UUID value cut by the section's end", () => rawFrame([1, 0x61, 9, ...new Array(15).fill(0)]), "event stream: header runs past its end"],
    ["an integer value cut by the section's end", () => rawFrame([1, 0x61, 4, 0]), "event stream: header runs past its end"],
    ["a name running past the section", () => rawFrame([9, 0x61, 0x62]), "event stream: header runs past its end"],
    ["a name with no type byte after it", () => rawFrame([2, 0x61, 0x62]), "event stream: header runs past its end"],
    [
      "a value that would run into the payload",
      () => rawFrame([1, 0x61, 7, 0, 4], enc.encode("abcd")),
      "event stream: header runs past its end",
    ],
    [
      "a name that would run into the payload",
      () => rawFrame([3, 0x61], enc.encode("b\u0007\u0000\u0000")),
      "event stream: header runs past its end",
    ],
  ];

  it.each(cases)("%s", (_, make, text) => {
    expect(() => EventStreamCodec.decode(make())).toThrow(text);
  });

  it("checks in order: length before checksums, prelude before message", () => {
    const f = good();
    f[9]! ^= 1;
    f[f.length - 1]! ^= 1;
    expect(() => EventStreamCodec.decode(f)).toThrow("event stream: prelude checksum");
    expect(() => EventStreamCodec.decode(f.subarray(0, f.length - 1))).toThrow("event stream: wrong length");
  });
});

describe("header types", () => {
  it("skips every non-string type and keeps the string headers around them", () => {
    const section = [
      1, 0x61, 0, // true
      1, 0x62, 1, // false
      1, 0x63, 2, 9, // byte
      1, 0x64, 3, 0, 9, // short
      1, 0x65, 4, 0, 0, 0, 9, // integer
      ...stringHeader("kept", "yes"),
      1, 0x66, 5, ...new Array(8).fill(1), // long
      1, 0x67, 6, 0, 3, 1, 2, 3, // byte array
      1, 0x68, 8, ...new Array(8).fill(2), // timestamp
      1, 0x69, 9, ...new Array(16).fill(3), // UUID
      ...stringHeader(":event-type", "TranscriptEvent"),
    ];
    const message = EventStreamCodec.decode(rawFrame(section, enc.encode("{}")));
    expect({ ...message.headers }).toEqual({ kept: "yes", ":event-type": "TranscriptEvent" });
    expect(message.payload).toEqual(enc.encode("{}"));
  });

  it("skips a header of type 4 and returns the string header after it", () => {
    const message = EventStreamCodec.decode(rawFrame([1, 0x6e, 4, 0, 0, 1, 0, ...stringHeader("after", "ok")]));
    expect({ ...message.headers }).toEqual({ after: "ok" });
  });

  it("reads a header named __proto__ as a plain header", () => {
    const message = EventStreamCodec.decode(rawFrame(stringHeader("__proto__", "x")));
    expect(message.headers["__proto__"]).toBe("x");
    expect(Object.keys(message.headers)).toEqual(["__proto__"]);
  });
});

describe("encode", () => {
  it("writes the smallest frame: 16 bytes without headers or payload", () => {
    const f = EventStreamCodec.encode({}, new Uint8Array());
    expect(f.length).toBe(16);
    expect(EventStreamCodec.decode(f)).toEqual({ headers: {}, payload: new Uint8Array() });
  });

  it("refuses names over 255 bytes and values over 65,535 bytes", () => {
    expect(() => EventStreamCodec.encode({ ["é".repeat(128)]: "" }, new Uint8Array())).toThrow(
      "event stream: header name too long",
    );
    expect(() => EventStreamCodec.encode({ a: "x".repeat(65536) }, new Uint8Array())).toThrow(
      "event stream: header value too long",
    );
    expect(EventStreamCodec.encode({ ["n".repeat(255)]: "x".repeat(65535) }, new Uint8Array()).length).toBe(
      16 + 1 + 255 + 1 + 2 + 65535,
    );
  });
});

describe("round trips with the library codec", () => {
  const tables: [string, Record<string, string>, Uint8Array][] = [
    ["no headers", {}, pcm(10)],
    ["audio", { ":message-type": "event", ":event-type": "AudioEvent" }, pcm(3200, 3)],
    ["non-ASCII names and values", { "größe": "日本語 and 🎤", "ключ": "" }, enc.encode("{\"a\":1}")],
    ["a lone surrogate", { k: "a\ud800b" }, new Uint8Array()],
    ["a long value", { long: "v".repeat(30000) }, pcm(1)],
  ];
  // A lone surrogate travels as U+FFFD.
  const wellFormed = (headers: Record<string, string>) =>
    Object.fromEntries(Object.entries(headers).map(([k, v]) => [k, new TextDecoder().decode(enc.encode(v))]));

  it.each(tables)("ours to theirs: %s", (_, headers, payload) => {
    const decoded = library.decode(EventStreamCodec.encode(headers, payload));
    const strings = Object.fromEntries(
      Object.entries(decoded.headers).map(([name, h]) => [name, h.type === "string" ? h.value : `<${h.type}>`]),
    );
    expect(strings).toEqual(wellFormed(headers));
    expect(decoded.body).toEqual(payload);
  });

  it.each(tables)("theirs to ours: %s", (_, headers, payload) => {
    const frame = library.encode({
      headers: Object.fromEntries(Object.entries(headers).map(([k, v]) => [k, { type: "string", value: v }])),
      body: payload,
    });
    const decoded = EventStreamCodec.decode(frame);
    expect({ ...decoded.headers }).toEqual(wellFormed(headers));
    expect(decoded.payload).toEqual(payload);
  });

  it("theirs to ours: every header type of the library, strings kept", () => {
    const frame = library.encode({
      headers: {
        t: { type: "boolean", value: true },
        f: { type: "boolean", value: false },
        b: { type: "byte", value: -3 },
        s: { type: "short", value: 300 },
        i: { type: "integer", value: 70000 },
        first: { type: "string", value: "one" },
        bin: { type: "binary", value: pcm(300) },
        ts: { type: "timestamp", value: new Date(1_700_000_000_000) },
        id: { type: "uuid", value: "123e4567-e89b-12d3-a456-426614174000" },
        last: { type: "string", value: "two" },
      },
      body: enc.encode("body"),
    });
    const decoded = EventStreamCodec.decode(frame);
    expect({ ...decoded.headers }).toEqual({ first: "one", last: "two" });
    expect(decoded.payload).toEqual(enc.encode("body"));
  });
});

describe("decodeSttMessage", () => {
  const event = (payload: unknown, eventType = "TranscriptEvent") =>
    EventStreamCodec.encode(
      { ":message-type": "event", ":event-type": eventType, ":content-type": "application/json" },
      enc.encode(typeof payload === "string" ? payload : JSON.stringify(payload)),
    );
  const result = (text: unknown, partial: unknown) => ({ Alternatives: [{ Transcript: text }], IsPartial: partial });

  it("reads results in order, trimmed, and drops empty ones", () => {
    const message = decodeSttMessage(
      event({
        Transcript: {
          Results: [result(" hel ", true), result("   ", false), result("hello", false), { Alternatives: [] }, result(5, false)],
        },
      }),
    );
    expect(message).toEqual({
      type: "transcript",
      results: [
        { text: "hel", partial: true },
        { text: "hello", partial: false },
      ],
    });
  });

  it.each([
    ["no Transcript", {}],
    ["no Results", { Transcript: {} }],
    ["an empty payload", ""],
    ["a JSON value that is not an object", "null"],
  ])("gives a transcript without results for %s", (_, payload) => {
    expect(decodeSttMessage(event(payload))).toEqual({ type: "transcript", results: [] });
  });

  it("reads an exception's code and message", () => {
    const frame = EventStreamCodec.encode(
      { ":message-type": "exception", ":exception-type": "BadRequestException" },
      enc.encode(JSON.stringify({ Message: "Your request timed out" })),
    );
    expect(decodeSttMessage(frame)).toEqual({
      type: "exception",
      code: "BadRequestException",
      message: "Your request timed out",
    });
  });

  it("gives an exception without its header or Message empty texts", () => {
    const frame = EventStreamCodec.encode({ ":message-type": "exception" }, new Uint8Array());
    expect(decodeSttMessage(frame)).toEqual({ type: "exception", code: "", message: "" });
  });

  it.each([
    ["a broken frame", () => encodeAudioEvent(pcm(3)).subarray(1)],
    ["a payload that is not JSON", () => event("{not json")],
    ["another event type", () => event({ Transcript: { Results: [result("hi", false)] } }, "AudioEvent")],
    [
      "a transcript frame without the message type",
      () => EventStreamCodec.encode({ ":event-type": "TranscriptEvent" }, enc.encode("{}")),
    ],
  ])("gives other for %s", (_, make) => {
    expect(decodeSttMessage(make())).toEqual({ type: "other" });
  });

  it("reads a transcript the library framed", () => {
    const frame = library.encode({
      headers: {
        ":message-type": { type: "string", value: "event" },
        ":event-type": { type: "string", value: "TranscriptEvent" },
      },
      body: fromUtf8(JSON.stringify({ Transcript: { Results: [result("grüß dich", false)] } })),
    });
    expect(decodeSttMessage(frame)).toEqual({ type: "transcript", results: [{ text: "grüß dich", partial: false }] });
  });
});
