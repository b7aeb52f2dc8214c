// A binary WebSocket stand-in for tests: records the frames sent and lets the test open, drop
// and feed it. Closing fires its close handler at once, so handlers of replaced sockets are
// exercised.

import type { BinarySocketLike } from "./sttSocket.js";

export class FakeBinarySocket implements BinarySocketLike {
  readyState = 0;
  binaryType = "blob";
  readonly sent: Uint8Array[] = [];
  closedByPage = false;
  onopen: ((event: unknown) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;

  constructor(readonly url: string) {}

  send(data: Uint8Array): void {
    if (this.readyState !== 1) throw new Error("send on a socket that is not open");
    this.sent.push(data);
  }

  close(): void {
    if (this.readyState === 3) return;
    this.closedByPage = true;
    this.readyState = 3;
    this.onclose?.({});
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  /** The endpoint ends the connection. */
  drop(): void {
    this.readyState = 3;
    this.onerror?.({});
    this.onclose?.({});
  }

  receive(frame: Uint8Array): void {
    const copy = frame.slice();
    this.onmessage?.({ data: copy.buffer });
  }
}

/** A factory that keeps every socket it made, newest last. */
export function binarySocketFactory() {
  const made: FakeBinarySocket[] = [];
  return {
    made,
    create: (url: string) => {
      const ws = new FakeBinarySocket(url);
      made.push(ws);
      return ws;
    },
    get latest(): FakeBinarySocket {
      const ws = made[made.length - 1];
      if (!ws) throw new Error("no socket was made");
      return ws;
    },
    /** Sockets neither closed by the page nor by the endpoint. */
    get live(): FakeBinarySocket[] {
      return made.filter((ws) => ws.readyState !== 3);
    },
  };
}
