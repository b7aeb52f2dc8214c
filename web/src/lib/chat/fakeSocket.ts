// A WebSocket stand-in for tests: records what is sent and lets the test open, drop and feed it.

import { SOCKET_CLOSED, SOCKET_OPEN, type WebSocketLike } from "./socket.js";

export class FakeWebSocket implements WebSocketLike {
  readyState = 0;
  readonly sent: Record<string, unknown>[] = [];
  onopen: ((event: unknown) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;

  constructor(readonly url: string) {}

  send(data: string): void {
    if (this.readyState !== SOCKET_OPEN) throw new Error("send on a socket that is not open");
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }

  close(): void {
    this.readyState = SOCKET_CLOSED;
  }

  open(): void {
    this.readyState = SOCKET_OPEN;
    this.onopen?.({});
  }

  drop(): void {
    this.readyState = SOCKET_CLOSED;
    this.onclose?.({});
  }

  receive(frame: unknown): void {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }
}

/** A factory that keeps every socket it made, newest last. */
export function socketFactory() {
  const made: FakeWebSocket[] = [];
  return {
    made,
    create: (url: string) => {
      const ws = new FakeWebSocket(url);
      made.push(ws);
      return ws;
    },
    get latest(): FakeWebSocket {
      const ws = made[made.length - 1];
      if (!ws) throw new Error("no socket was made");
      return ws;
    },
  };
}

/** Actions as the tests compare them: without the token. */
export function actions(ws: FakeWebSocket): Record<string, unknown>[] {
  return ws.sent.map(({ token: _token, ...rest }) => rest);
}
