// A raw chat socket for the stand-in's own tests: it keeps every frame it hears and waits for
// the first frame that fits.
import { WebSocket } from "ws";

export type Frame = Record<string, any> & { type: string };

export interface ChatSocketProbe {
  ws: WebSocket;
  frames: Frame[];
  /** The first frame from index `from` on that fits, waiting up to 5 s for it. */
  next(fits: (frame: Frame) => boolean, from?: number): Promise<Frame>;
  /** Sends an action with the socket's token (an action's own `token` wins). */
  act(action: Record<string, unknown>): void;
  /** The close code, once the server closed the connection. */
  closed: Promise<number>;
}

export async function openChatSocket(baseUrl: string, token: string): Promise<ChatSocketProbe> {
  const ws = new WebSocket(`${baseUrl.replace(/^http/, "ws")}/api/v1/chat/ws`);
  const frames: Frame[] = [];
  const waiters: Array<() => void> = [];
  ws.on("message", (data) => {
    frames.push(JSON.parse(data.toString()) as Frame);
    for (const wake of waiters.splice(0)) wake();
  });
  const closed = new Promise<number>((resolve) => ws.once("close", (code) => resolve(code)));
  await new Promise((resolve, reject) => ws.once("open", resolve).once("error", reject));
  const next = async (fits: (frame: Frame) => boolean, from = 0): Promise<Frame> => {
    for (;;) {
      const found = frames.slice(from).find(fits);
      if (found) return found;
      await new Promise<void>((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no fitting frame; heard ${JSON.stringify(frames.map((f) => f.type))}`)), 5_000);
        waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  };
  const act = (action: Record<string, unknown>) => ws.send(JSON.stringify({ token, ...action }));
  return { ws, frames, next, act, closed };
}
