// Taking a few named parts out of a ZIP archive (the container of office files) without trusting
// it: the declared sizes are checked before anything is inflated, no part may grow past what it
// declared, and the inflating is done in slices that hand the page back its event loop, so a
// large part never freezes the page.

import { Inflate } from "fflate";

/** One part may unpack to at most this many bytes. */
export const MAX_PART_BYTES = 50 * 1024 * 1024;
/** All the parts taken from one archive together may unpack to at most this many bytes. */
export const MAX_TOTAL_BYTES = 200 * 1024 * 1024;

export const PART_TOO_LARGE_TEXT = "This file is too large to preview: one of its parts unpacks to more than 50 MB.";
export const TOTAL_TOO_LARGE_TEXT = "This file is too large to preview: its parts unpack to more than 200 MB.";
export const DAMAGED_ARCHIVE_TEXT = "This file is damaged and can't be opened.";

export interface ZipEntry {
  name: string;
  /** 0 stored, 8 deflate; anything else cannot be read. */
  method: number;
  compressedSize: number;
  /** The unpacked size the archive declares. */
  size: number;
  headerOffset: number;
}

export interface ZipLimits {
  maxPartBytes: number;
  maxTotalBytes: number;
  /** Longest stretch of inflating, in milliseconds, before the page gets its event loop back. */
  sliceMs: number;
}

const DEFAULT_LIMITS: ZipLimits = { maxPartBytes: MAX_PART_BYTES, maxTotalBytes: MAX_TOTAL_BYTES, sliceMs: 20 };

const END_OF_DIRECTORY = 0x06054b50;
const DIRECTORY_ENTRY = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;
// Packed bytes handed to the inflater at a time. Text that repeats itself packs about a
// thousand to one, so one slice may unpack to about 4 MB: that bounds one stretch of work.
const SLICE_BYTES = 4 * 1024;

function damaged(): Error {
  return new Error(DAMAGED_ARCHIVE_TEXT);
}

/** The archive's table of contents, from its central directory. */
export function listZip(bytes: Uint8Array): ZipEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  // The end record sits in the last 22 bytes plus an optional comment of up to 65,535 bytes.
  let end = -1;
  for (let at = bytes.length - 22; at >= 0 && at >= bytes.length - 22 - 65_535; at--) {
    if (u32(at) === END_OF_DIRECTORY) {
      end = at;
      break;
    }
  }
  if (end < 0) throw damaged();
  const count = u16(end + 10);
  let at = u32(end + 16);
  const names = new TextDecoder();
  const entries: ZipEntry[] = [];
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || u32(at) !== DIRECTORY_ENTRY) throw damaged();
    const nameLength = u16(at + 28);
    const next = at + 46 + nameLength + u16(at + 30) + u16(at + 32);
    if (next > bytes.length) throw damaged();
    entries.push({
      name: names.decode(bytes.subarray(at + 46, at + 46 + nameLength)),
      method: u16(at + 10),
      compressedSize: u32(at + 20),
      size: u32(at + 24),
      headerOffset: u32(at + 42),
    });
    at = next;
  }
  return entries;
}

/**
 * Raises the size sentences when the named parts, read one after another, would pass a limit
 * together or alone (what `readZipParts` checks for the parts of one call).
 */
export function checkDeclaredSizes(entries: readonly ZipEntry[], names: ReadonlySet<string>, limits: Partial<ZipLimits> = {}): void {
  const chosen = { ...DEFAULT_LIMITS, ...limits };
  let total = 0;
  for (const entry of entries) {
    if (!names.has(entry.name)) continue;
    if (entry.size > chosen.maxPartBytes) throw new Error(PART_TOO_LARGE_TEXT);
    total += entry.size;
  }
  if (total > chosen.maxTotalBytes) throw new Error(TOTAL_TOO_LARGE_TEXT);
}

function dataStart(bytes: Uint8Array, entry: ZipEntry): number {
  const at = entry.headerOffset;
  if (at + 30 > bytes.length) throw damaged();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(at, true) !== LOCAL_HEADER) throw damaged();
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  if (start + entry.compressedSize > bytes.length) throw damaged();
  return start;
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Parts that were unpacked only as far as their reader needed (their end is missing). */
const partialParts = new WeakSet<Uint8Array>();

/** Whether a part from `readZipParts` is only the start of the part. */
export const isPartial = (part: Uint8Array): boolean => partialParts.has(part);

/** Told each unpacked slice of a part; answers true once the reader has all it needs. */
export type Enough = (slice: Uint8Array) => boolean;

async function inflatePart(bytes: Uint8Array, entry: ZipEntry, start: number, clock: Clock, enough?: Enough): Promise<Uint8Array> {
  const packed = bytes.subarray(start, start + entry.compressedSize);
  if (entry.method === 0) {
    if (entry.compressedSize !== entry.size) throw damaged();
    return packed.slice();
  }
  // The unpacked chunks, joined at the end: a part read only as far as the reader needs holds
  // no more memory than that start, whatever size it declares.
  const chunks: Uint8Array[] = [];
  let written = 0;
  let failure: Error | null = null;
  let ended = false;
  let satisfied = false;
  const inflate = new Inflate((chunk, final) => {
    if (failure || satisfied) return;
    if (written + chunk.length > entry.size) {
      // A part that grows past its declared size is a lie and may be a bomb: stop here.
      failure = damaged();
      return;
    }
    chunks.push(chunk.slice());
    written += chunk.length;
    if (final) ended = true;
    if (enough?.(chunk)) satisfied = true;
  });
  const joined = () => {
    if (chunks.length === 1) return chunks[0]!;
    const out = new Uint8Array(written);
    let at = 0;
    for (const chunk of chunks) {
      out.set(chunk, at);
      at += chunk.length;
    }
    return out;
  };
  for (let offset = 0; offset < packed.length && !failure && !satisfied; offset += SLICE_BYTES) {
    await clock.maybeYield();
    try {
      inflate.push(packed.subarray(offset, offset + SLICE_BYTES), offset + SLICE_BYTES >= packed.length);
    } catch {
      throw damaged();
    }
  }
  if (packed.length === 0) throw damaged();
  if (failure) throw failure;
  // The reader had enough: the rest is never unpacked (its start may end mid-element).
  if (satisfied) {
    const start = joined();
    if (written < entry.size) partialParts.add(start);
    return start;
  }
  if (!ended || written !== entry.size) throw damaged();
  return joined();
}

/** Hands the page its event loop back whenever the current stretch of work has run long. */
export class Clock {
  private started = performance.now();
  constructor(private readonly sliceMs: number) {}

  async maybeYield(): Promise<void> {
    if (performance.now() - this.started < this.sliceMs) return;
    await nextTask();
    this.started = performance.now();
  }
}

/**
 * The unpacked bytes of every part whose name `wanted` accepts (parts not in the archive are
 * simply absent). A part for which `enoughOf` gives a test stops unpacking as soon as the test
 * is met, and is then only the start of the part. Raises a sentence for a damaged archive, a part over its limit, parts that
 * together pass the total limit, and "unknown compression type <n>" for a method other than
 * stored or deflate.
 */
export async function readZipParts(
  bytes: Uint8Array,
  wanted: (name: string) => boolean,
  limits: Partial<ZipLimits> = {},
  enoughOf: (name: string) => Enough | undefined = () => undefined,
): Promise<Map<string, Uint8Array>> {
  const chosen = { ...DEFAULT_LIMITS, ...limits };
  const entries = listZip(bytes).filter((entry) => wanted(entry.name));
  let total = 0;
  for (const entry of entries) {
    if (entry.size > chosen.maxPartBytes) throw new Error(PART_TOO_LARGE_TEXT);
    total += entry.size;
  }
  if (total > chosen.maxTotalBytes) throw new Error(TOTAL_TOO_LARGE_TEXT);
  for (const entry of entries) {
    if (entry.method !== 0 && entry.method !== 8) throw new Error(`unknown compression type ${entry.method}`);
  }
  const clock = new Clock(chosen.sliceMs);
  const parts = new Map<string, Uint8Array>();
  for (const entry of entries) {
    parts.set(entry.name, await inflatePart(bytes, entry, dataStart(bytes, entry), clock, enoughOf(entry.name)));
  }
  return parts;
}
