// The live screen's message handling, kept apart from the view so it can be tested alone:
// what each socket message means, the one live frame address, and the error's 4-second life.
import type { ComputerTab } from "../api/records.js";
import { SCREEN_HEIGHT, SCREEN_WIDTH } from "./input.js";

export const TAB_CLOSED_MESSAGE = "This tab was closed.";
/** Shown in place of a frame whose picture is too large, or in a format the view doesn't take. */
export const FRAME_REFUSED_MESSAGE = "This tab sent a picture that can't be shown.";
/** How long an error sentence stays over the picture. */
export const SCREEN_ERROR_MS = 4000;

/**
 * The largest frame the view lets the web engine decode: the remote screen at up to twice its
 * density. A few compressed bytes can describe a picture of billions of pixels, so the size is
 * read from the picture's header and checked before anything is decoded.
 */
export const MAX_FRAME_WIDTH = SCREEN_WIDTH * 2;
export const MAX_FRAME_HEIGHT = SCREEN_HEIGHT * 2;

export type FrameType = "image/jpeg" | "image/png";

export interface FrameSize {
  type: FrameType;
  width: number;
  height: number;
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** The JPEG markers that start a frame header and carry its size (every SOFn but DHT, JPG and DAC). */
function isStartOfFrame(marker: number): boolean {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

/** Markers that stand alone, with no length after them. */
function isStandalone(marker: number): boolean {
  return marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8);
}

function jpegSize(bytes: Uint8Array): FrameSize | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 2;
  while (at < bytes.length) {
    if (bytes[at] !== 0xff) return null;
    // Any number of fill bytes may come before a marker.
    while (at < bytes.length && bytes[at] === 0xff) at++;
    if (at >= bytes.length) return null;
    const marker = bytes[at]!;
    at++;
    if (isStandalone(marker)) continue;
    // The picture's data or its end before any frame header: no size to go by.
    if (marker === 0xda || marker === 0xd9 || at + 2 > bytes.length) return null;
    const length = view.getUint16(at);
    if (length < 2) return null;
    if (isStartOfFrame(marker)) {
      if (length < 7 || at + 7 > bytes.length) return null;
      const height = view.getUint16(at + 3);
      const width = view.getUint16(at + 5);
      // A height of 0 is given later in the data; nothing to check it against before decoding.
      if (width === 0 || height === 0) return null;
      return { type: "image/jpeg", width, height };
    }
    at += length;
  }
  return null;
}

function pngSize(bytes: Uint8Array): FrameSize | null {
  // The header chunk must come first: its length (13), its name, then width and height.
  if (bytes.length < 24) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const name = String.fromCharCode(bytes[12]!, bytes[13]!, bytes[14]!, bytes[15]!);
  if (view.getUint32(8) !== 13 || name !== "IHDR") return null;
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  if (width === 0 || height === 0) return null;
  return { type: "image/png", width, height };
}

/**
 * The format and pixel size a frame's header declares, without decoding it: JPEG (from its
 * frame header) and PNG (from its header chunk). Null for any other format or a header that
 * cannot be read.
 */
export function frameSize(frame: ArrayBuffer): FrameSize | null {
  const bytes = new Uint8Array(frame);
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return jpegSize(bytes);
  if (bytes.length >= 8 && PNG_SIGNATURE.every((value, i) => bytes[i] === value)) return pngSize(bytes);
  return null;
}

/** Whether a frame may be shown: a known format no larger than `MAX_FRAME_WIDTH` x `MAX_FRAME_HEIGHT`. */
export function acceptedFrame(frame: ArrayBuffer): FrameType | null {
  const size = frameSize(frame);
  if (!size || size.width > MAX_FRAME_WIDTH || size.height > MAX_FRAME_HEIGHT) return null;
  return size.type;
}

export type ScreenMessage =
  | { kind: "frame"; bytes: ArrayBuffer; type: FrameType }
  | { kind: "tab"; tab: ComputerTab }
  | { kind: "error"; error: string };

/**
 * One socket message; null for text that is not JSON or not a known message. A binary frame
 * that is too large or of an unknown format becomes the error `FRAME_REFUSED_MESSAGE`, so it
 * never reaches the picture and the last good frame stays.
 */
export function parseScreenMessage(data: unknown): ScreenMessage | null {
  if (data instanceof ArrayBuffer) {
    const type = acceptedFrame(data);
    return type ? { kind: "frame", bytes: data, type } : { kind: "error", error: FRAME_REFUSED_MESSAGE };
  }
  if (typeof data !== "string") return null;
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof message !== "object" || message === null) return null;
  const { type, tab, error } = message as { type?: unknown; tab?: unknown; error?: unknown };
  if (type === "tab" && typeof tab === "object" && tab !== null) return { kind: "tab", tab: tab as ComputerTab };
  if (type === "error" && typeof error === "string") return { kind: "error", error };
  if (type === "closed") return { kind: "error", error: TAB_CLOSED_MESSAGE };
  return null;
}

export interface ObjectUrls {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
}

/**
 * Holds the shown frame as an object URL of the received bytes; each new frame revokes the
 * one before at once, so at most one frame is ever alive whatever the frame count.
 */
export function createFrameKeeper(urls: ObjectUrls = URL) {
  let current: string | null = null;
  return {
    show(bytes: ArrayBuffer, type: FrameType = "image/jpeg"): string {
      const next = urls.createObjectURL(new Blob([bytes], { type }));
      if (current !== null) urls.revokeObjectURL(current);
      current = next;
      return next;
    },
    clear(): void {
      if (current !== null) urls.revokeObjectURL(current);
      current = null;
    },
    current: () => current,
  };
}

/** Shows an error sentence and clears it 4,000 ms later; a newer sentence restarts the time. */
export function createErrorClock(
  onChange: (error: string | null) => void,
  setTimer: (run: () => void, ms: number) => unknown = (run, ms) => setTimeout(run, ms),
  clearTimer: (timer: unknown) => void = (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
) {
  let timer: unknown = null;
  const stop = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };
  return {
    show(error: string): void {
      stop();
      onChange(error);
      timer = setTimer(() => {
        timer = null;
        onChange(null);
      }, SCREEN_ERROR_MS);
    },
    /** Ends the clock without a change, when the view goes away. */
    dispose: stop,
  };
}
