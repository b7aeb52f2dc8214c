// The speech-to-text connection: streams microphone audio as AudioEvent frames, reports
// transcripts, queues audio while not connected, and reconnects with a growing delay through a
// fresh address from the service. Every event handler first checks that its socket is still the
// current one, so a replaced socket can do nothing.

import { isApiError } from "../api/errors.js";
import { decodeSttMessage, encodeAudioEvent } from "./eventStream.js";

/** The part of a browser WebSocket this module uses, with binary messages. */
export interface BinarySocketLike {
  readonly readyState: number;
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  send(data: Uint8Array): void;
  close(): void;
}

export type BinarySocketFactory = (url: string) => BinarySocketLike;

export interface SttAddress {
  url: string;
}

export interface SttSocketOptions {
  stt: SttAddress;
  /** A new address from the service; its errors decide between retrying and giving up. */
  refresh: () => Promise<SttAddress>;
  createSocket?: BinarySocketFactory;
  onReady: () => void;
  onPartial: (text: string) => void;
  onFinal: (text: string) => void;
  /** Called once when the socket gives up; without an error after three failed attempts. */
  onFail: (error?: unknown) => void;
}

const OPEN = 1;
export const STT_MAX_RETRIES = 3;
export const STT_FIRST_RETRY_MS = 500;
/** A socket that stayed open this long counts as working: the retry count starts again. */
export const STT_STABLE_MS = 10_000;
/** About 3 seconds of audio at 100 ms per chunk. */
export const STT_QUEUE_CHUNKS = 30;
/** Refresh answers that mean the session cannot go on. */
const FINAL_STATUSES = new Set([404, 410, 503]);

const END_OF_AUDIO = new Uint8Array(0);

const defaultFactory: BinarySocketFactory = (url) => new WebSocket(url) as unknown as BinarySocketLike;

function bytesOf(data: unknown): Uint8Array | null {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

export class SttSocket {
  private readonly options: SttSocketOptions;
  private readonly createSocket: BinarySocketFactory;
  private socket: BinarySocketLike | null = null;
  private closed = false;
  private ready = false;
  private retries = 0;
  private openedAt: number | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private queue: Uint8Array[] = [];
  /**
   * Changes whenever the socket is restarted or closed, so that the answer of a refresh asked
   * for before that is dropped instead of opening a second socket.
   */
  private epoch = 0;

  constructor(options: SttSocketOptions) {
    this.options = options;
    this.createSocket = options.createSocket ?? defaultFactory;
    this.connect(options.stt.url);
  }

  /** Sends one PCM chunk, or queues it (the newest 30) while not connected. */
  send(pcm: Uint8Array): void {
    if (this.closed) return;
    const ws = this.socket;
    if (ws && ws.readyState === OPEN) {
      try {
        ws.send(encodeAudioEvent(pcm));
        return;
      } catch {
        // The socket is going away; the chunk waits for the next one.
      }
    }
    this.queue.push(pcm);
    if (this.queue.length > STT_QUEUE_CHUNKS) this.queue.shift();
  }

  /** Reconnects through a fresh address (the language changed). */
  restart(): void {
    if (this.closed) return;
    this.cancelRetry();
    this.epoch++;
    this.retire();
    this.retries = 0;
    this.refreshAndConnect();
  }

  /** Ends the audio and the connection for good. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.epoch++;
    this.cancelRetry();
    this.queue = [];
    this.retire();
  }

  /** Detaches the current socket; tells the endpoint the audio ended when it was open. */
  private retire(): void {
    const ws = this.socket;
    this.socket = null;
    this.openedAt = null;
    if (!ws) return;
    if (ws.readyState === OPEN) {
      try {
        ws.send(encodeAudioEvent(END_OF_AUDIO));
      } catch {
        // Closing anyway.
      }
    }
    try {
      ws.close();
    } catch {
      // Already gone.
    }
  }

  private connect(url: string): void {
    if (this.closed) return;
    let ws: BinarySocketLike;
    try {
      ws = this.createSocket(url);
    } catch {
      this.scheduleRetry();
      return;
    }
    ws.binaryType = "arraybuffer";
    this.socket = ws;
    const current = () => this.socket === ws && !this.closed;
    ws.onopen = () => {
      if (!current()) return;
      this.openedAt = Date.now();
      const queued = this.queue;
      this.queue = [];
      for (const pcm of queued) ws.send(encodeAudioEvent(pcm));
      if (!this.ready) {
        this.ready = true;
        this.options.onReady();
      }
    };
    ws.onmessage = (event) => {
      if (!current()) return;
      const bytes = bytesOf(event.data);
      if (!bytes) return;
      const message = decodeSttMessage(bytes);
      if (message.type === "exception") {
        this.lost(ws);
        try {
          ws.close();
        } catch {
          // Already gone.
        }
        return;
      }
      if (message.type !== "transcript") return;
      this.retries = 0;
      for (const result of message.results) {
        if (!current()) return;
        if (result.partial) this.options.onPartial(result.text);
        else this.options.onFinal(result.text);
      }
    };
    // An error is always followed by a close, which is handled.
    ws.onerror = () => {};
    ws.onclose = () => {
      if (current()) this.lost(ws);
    };
  }

  /** The current socket ended: forget it and try again. */
  private lost(ws: BinarySocketLike): void {
    if (this.socket !== ws) return;
    this.socket = null;
    if (this.openedAt !== null && Date.now() - this.openedAt >= STT_STABLE_MS) this.retries = 0;
    this.openedAt = null;
    this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (this.closed) return;
    if (this.retries >= STT_MAX_RETRIES) {
      this.giveUp();
      return;
    }
    const delay = STT_FIRST_RETRY_MS * 2 ** this.retries;
    this.retries++;
    this.cancelRetry();
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.refreshAndConnect();
    }, delay);
  }

  private refreshAndConnect(): void {
    const epoch = this.epoch;
    const stale = () => this.closed || epoch !== this.epoch;
    let answer: Promise<SttAddress>;
    try {
      answer = this.options.refresh();
    } catch (error) {
      answer = Promise.reject(error);
    }
    answer.then(
      (stt) => {
        if (!stale()) this.connect(stt.url);
      },
      (error: unknown) => {
        if (stale()) return;
        if (isApiError(error) && FINAL_STATUSES.has(error.status)) this.giveUp(error);
        else this.scheduleRetry();
      },
    );
  }

  private giveUp(error?: unknown): void {
    if (this.closed) return;
    this.close();
    if (error === undefined) this.options.onFail();
    else this.options.onFail(error);
  }

  private cancelRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }
}
