// The binary framing of the speech-to-text socket: every WebSocket message, both ways, is one
// frame of prelude (total length, headers length, their CRC-32), headers, payload and a CRC-32
// of everything before it. All integers are big-endian and unsigned.

import { decodeUtf8, utf8Length, writeUtf8 } from "./utf8.js";

export type EventHeaders = Record<string, string>;

export interface EventMessage {
  /** The string headers of the frame; headers of other types are skipped. */
  headers: EventHeaders;
  /** The payload, a view into the decoded bytes. */
  payload: Uint8Array;
}

/** A frame that cannot be decoded or a header that cannot be encoded. */
export class EventStreamError extends Error {
  override readonly name = "EventStreamError";
}

const PRELUDE = 12;
const TRAILER = 4;
const SMALLEST = PRELUDE + TRAILER;
const STRING = 7;
const MAX_NAME = 0xff;
const MAX_VALUE = 0xffff;

// The standard 256-entry table, and seven more derived from it once so that eight bytes are
// folded in per step ("slicing by 8"): the same CRC, several times faster in JavaScript, where
// audio frames are checksummed twice each way.
const TABLES = (() => {
  const t = new Int32Array(8 * 256);
  for (let i = 0; i < 256; i++) {
    let c = i;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[i] = c;
  }
  for (let i = 0; i < 256; i++) {
    let c = t[i]!;
    for (let k = 1; k < 8; k++) {
      c = t[c & 0xff]! ^ (c >>> 8);
      t[k * 256 + i] = c;
    }
  }
  return t;
})();

/** The standard CRC-32 (reflected 0xEDB88320, initial and final XOR 0xFFFFFFFF) of `bytes[start, end)`. */
export function crc32(bytes: Uint8Array, start = 0, end = bytes.length): number {
  const t = TABLES;
  let c = -1;
  let i = start;
  for (const last = end - 8; i <= last; i += 8) {
    const lo = c ^ (bytes[i]! | (bytes[i + 1]! << 8) | (bytes[i + 2]! << 16) | (bytes[i + 3]! << 24));
    c =
      t[1792 + (lo & 0xff)]! ^
      t[1536 + ((lo >>> 8) & 0xff)]! ^
      t[1280 + ((lo >>> 16) & 0xff)]! ^
      t[1024 + (lo >>> 24)]! ^
      t[768 + bytes[i + 4]!]! ^
      t[512 + bytes[i + 5]!]! ^
      t[256 + bytes[i + 6]!]! ^
      t[bytes[i + 7]!]!;
  }
  for (; i < end; i++) c = t[(c ^ bytes[i]!) & 0xff]! ^ (c >>> 8);
  return ~c >>> 0;
}

/** The size of the fixed-size values by header type; -1 for the length-prefixed ones. */
const VALUE_SIZE: readonly number[] = [0, 0, 1, 2, 4, 8, -1, -1, 8, 16];

interface EncodedHeader {
  name: string;
  nameBytes: number;
  value: string;
  valueBytes: number;
}

function measureHeaders(headers: EventHeaders): { list: EncodedHeader[]; size: number } {
  const list: EncodedHeader[] = [];
  let size = 0;
  for (const name of Object.keys(headers)) {
    const value = headers[name]!;
    const nameBytes = utf8Length(name);
    const valueBytes = utf8Length(value);
    if (nameBytes > MAX_NAME) throw new EventStreamError("event stream: header name too long");
    if (valueBytes > MAX_VALUE) throw new EventStreamError("event stream: header value too long");
    list.push({ name, nameBytes, value, valueBytes });
    size += 1 + nameBytes + 1 + 2 + valueBytes;
  }
  return { list, size };
}

function writeHeaders(list: EncodedHeader[], out: Uint8Array, at: number): number {
  let p = at;
  for (const h of list) {
    out[p++] = h.nameBytes;
    p = writeUtf8(h.name, out, p);
    out[p++] = STRING;
    out[p++] = h.valueBytes >> 8;
    out[p++] = h.valueBytes & 0xff;
    p = writeUtf8(h.value, out, p);
  }
  return p;
}

function writeU32(out: Uint8Array, at: number, value: number): void {
  out[at] = value >>> 24;
  out[at + 1] = (value >>> 16) & 0xff;
  out[at + 2] = (value >>> 8) & 0xff;
  out[at + 3] = value & 0xff;
}

function readU32(bytes: Uint8Array, at: number): number {
  return ((bytes[at]! << 24) | (bytes[at + 1]! << 16) | (bytes[at + 2]! << 8) | bytes[at + 3]!) >>> 0;
}

/** Frames `payload` behind a header section of `headerSize` bytes that `fill` writes at 12. */
function frame(headerSize: number, payload: Uint8Array, fill: (out: Uint8Array) => void): Uint8Array {
  const total = PRELUDE + headerSize + payload.length + TRAILER;
  const out = new Uint8Array(total);
  writeU32(out, 0, total);
  writeU32(out, 4, headerSize);
  writeU32(out, 8, crc32(out, 0, 8));
  fill(out);
  out.set(payload, PRELUDE + headerSize);
  writeU32(out, total - TRAILER, crc32(out, 0, total - TRAILER));
  return out;
}

function encode(headers: EventHeaders, payload: Uint8Array): Uint8Array {
  const { list, size } = measureHeaders(headers);
  return frame(size, payload, (out) => writeHeaders(list, out, PRELUDE));
}

function fail(message: string): never {
  throw new EventStreamError(`event stream: ${message}`);
}

function decode(bytes: Uint8Array): EventMessage {
  if (bytes.length < SMALLEST) fail("message too short");
  const total = readU32(bytes, 0);
  const headerSize = readU32(bytes, 4);
  if (total !== bytes.length || PRELUDE + headerSize + TRAILER > total) fail("wrong length");
  if (readU32(bytes, 8) !== crc32(bytes, 0, 8)) fail("prelude checksum");
  if (readU32(bytes, total - TRAILER) !== crc32(bytes, 0, total - TRAILER)) fail("message checksum");

  const headers: EventHeaders = Object.create(null) as EventHeaders;
  const end = PRELUDE + headerSize;
  let p = PRELUDE;
  while (p < end) {
    // Every read below stays inside the header section: a name, a type byte, a fixed-size value
    // or a length prefix that would reach past it is a broken frame, never a read of the payload.
    const nameLength = bytes[p]!;
    const nameStart = p + 1;
    const typeAt = nameStart + nameLength;
    if (typeAt >= end) fail("header runs past its end");
    const type = bytes[typeAt]!;
    if (type > 9) fail("unknown header type");
    let valueStart = typeAt + 1;
    let valueLength = VALUE_SIZE[type]!;
    if (valueLength < 0) {
      if (valueStart + 2 > end) fail("header runs past its end");
      valueLength = (bytes[valueStart]! << 8) | bytes[valueStart + 1]!;
      valueStart += 2;
    }
    const next = valueStart + valueLength;
    if (next > end) fail("header runs past its end");
    if (type === STRING) {
      headers[decodeUtf8(bytes, nameStart, typeAt)] = decodeUtf8(bytes, valueStart, next);
    }
    p = next;
  }
  return { headers, payload: bytes.subarray(end, total - TRAILER) };
}

/** The page's own codec of the event-stream framing. Only string headers are written and read. */
export const EventStreamCodec = Object.freeze({ encode, decode });

const AUDIO_HEADERS: EventHeaders = {
  ":message-type": "event",
  ":event-type": "AudioEvent",
  ":content-type": "application/octet-stream",
};

// Every audio frame carries the same headers, so they are encoded once.
const audio = measureHeaders(AUDIO_HEADERS);
const AUDIO_HEADER_BYTES = new Uint8Array(audio.size);
writeHeaders(audio.list, AUDIO_HEADER_BYTES, 0);
const fillAudioHeaders = (out: Uint8Array) => out.set(AUDIO_HEADER_BYTES, PRELUDE);

/** One AudioEvent frame around PCM bytes; an empty payload tells the endpoint the audio ended. */
export function encodeAudioEvent(pcm: Uint8Array): Uint8Array {
  return frame(audio.size, pcm, fillAudioHeaders);
}

export interface TranscriptResult {
  /** Trimmed, never empty. */
  text: string;
  partial: boolean;
}

export type SttMessage =
  | { type: "transcript"; results: TranscriptResult[] }
  | { type: "exception"; code: string; message: string }
  | { type: "other" };

const OTHER: SttMessage = { type: "other" };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function transcriptResults(body: unknown): TranscriptResult[] {
  const transcript = isRecord(body) ? body.Transcript : undefined;
  const results = isRecord(transcript) ? transcript.Results : undefined;
  if (!Array.isArray(results)) return [];
  const out: TranscriptResult[] = [];
  for (const result of results) {
    if (!isRecord(result)) continue;
    const alternatives = result.Alternatives;
    const first: unknown = Array.isArray(alternatives) ? alternatives[0] : undefined;
    const raw = isRecord(first) ? first.Transcript : undefined;
    const text = typeof raw === "string" ? raw.trim() : "";
    if (text !== "") out.push({ text, partial: result.IsPartial === true });
  }
  return out;
}

/** What a frame from the speech-to-text endpoint says; anything unreadable is "other". */
export function decodeSttMessage(bytes: Uint8Array): SttMessage {
  let message: EventMessage;
  let body: unknown;
  try {
    message = decode(bytes);
    body = message.payload.length === 0 ? {} : JSON.parse(decodeUtf8(message.payload));
  } catch {
    return OTHER;
  }
  const kind = message.headers[":message-type"];
  if (kind === "exception") {
    const text = isRecord(body) ? body.Message : undefined;
    return {
      type: "exception",
      code: message.headers[":exception-type"] ?? "",
      message: typeof text === "string" ? text : "",
    };
  }
  if (kind === "event" && message.headers[":event-type"] === "TranscriptEvent") {
    return { type: "transcript", results: transcriptResults(body) };
  }
  return OTHER;
}
