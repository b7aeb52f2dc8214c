import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.js";
import { EventStreamCodec } from "./eventStream.js";
import { binarySocketFactory, type FakeBinarySocket } from "./fakeSocket.js";
import { SttSocket, type SttAddress } from "./sttSocket.js";

const enc = new TextEncoder();

function transcript(...results: [string, boolean][]): Uint8Array {
  return EventStreamCodec.encode(
    { ":message-type": "event", ":event-type": "TranscriptEvent" },
    enc.encode(
      JSON.stringify({
        Transcript: { Results: results.map(([text, partial]) => ({ Alternatives: [{ Transcript: text }], IsPartial: partial })) },
      }),
    ),
  );
}

function exception(code: string): Uint8Array {
  return EventStreamCodec.encode(
    { ":message-type": "exception", ":exception-type": code },
    enc.encode(JSON.stringify({ Message: "stop" })),
  );
}

/** The PCM payloads of the AudioEvent frames a socket was sent. */
function audio(ws: FakeBinarySocket): number[][] {
  return ws.sent.map((frame) => {
    const message = EventStreamCodec.decode(frame);
    expect(message.headers[":event-type"]).toBe("AudioEvent");
    return [...message.payload];
  });
}

interface Deferred {
  resolve: (stt: SttAddress) => void;
  reject: (error: unknown) => void;
}

function setup(refreshAnswer?: () => Promise<SttAddress>) {
  const sockets = binarySocketFactory();
  const pending: Deferred[] = [];
  let n = 0;
  const refresh = vi.fn(
    refreshAnswer ??
      (() =>
        new Promise<SttAddress>((resolve, reject) => {
          pending.push({ resolve, reject });
        })),
  );
  const events: string[] = [];
  const onFail = vi.fn();
  const stt = new SttSocket({
    stt: { url: "wss://stt/0" },
    refresh,
    createSocket: sockets.create,
    onReady: () => events.push("ready"),
    onPartial: (text) => events.push(`partial:${text}`),
    onFinal: (text) => events.push(`final:${text}`),
    onFail,
  });
  /** Answers the oldest open refresh with the next address. */
  const answer = async () => {
    const next = pending.shift();
    if (!next) throw new Error("no refresh is waiting");
    next.resolve({ url: `wss://stt/${++n}` });
    await vi.advanceTimersByTimeAsync(0);
  };
  /** The endpoint drops the current socket (opened first unless told); the retry after `wait` gets its address. */
  const reconnect = async (wait: number, opened = true) => {
    if (opened) sockets.latest.open();
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(wait);
    await answer();
  };
  return { stt, sockets, refresh, pending, events, onFail, answer, reconnect };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("SttSocket sending", () => {
  it("connects at once, asks for array buffers and sends audio as AudioEvents while open", () => {
    const { stt, sockets, events } = setup();
    expect(sockets.made.map((ws) => ws.url)).toEqual(["wss://stt/0"]);
    expect(sockets.latest.binaryType).toBe("arraybuffer");
    sockets.latest.open();
    expect(events).toEqual(["ready"]);
    stt.send(Uint8Array.of(1, 2));
    expect(audio(sockets.latest)).toEqual([[1, 2]]);
  });

  it("sends the newest 30 of 40 chunks queued while connecting, in order, when it opens", () => {
    const { stt, sockets } = setup();
    for (let i = 0; i < 40; i++) stt.send(Uint8Array.of(i));
    expect(sockets.latest.sent).toEqual([]);
    sockets.latest.open();
    expect(audio(sockets.latest)).toEqual(Array.from({ length: 30 }, (_, i) => [i + 10]));
  });

  it("queues audio between a drop and the next socket and sends it there", async () => {
    const { stt, sockets, answer } = setup();
    sockets.latest.open();
    sockets.latest.drop();
    stt.send(Uint8Array.of(7));
    await vi.advanceTimersByTimeAsync(500);
    await answer();
    sockets.latest.open();
    expect(audio(sockets.latest)).toEqual([[7]]);
  });
});

describe("SttSocket transcripts", () => {
  it("reports partial and final results in order and drops blank ones", () => {
    const { sockets, events } = setup();
    sockets.latest.open();
    sockets.latest.receive(transcript(["hel", true], ["   ", false], ["hello", false]));
    expect(events).toEqual(["ready", "partial:hel", "final:hello"]);
  });

  it("ignores frames that do not decode", () => {
    const { sockets, events, onFail } = setup();
    sockets.latest.open();
    sockets.latest.receive(Uint8Array.of(1, 2, 3));
    sockets.latest.onmessage?.({ data: "text" });
    expect(events).toEqual(["ready"]);
    expect(onFail).not.toHaveBeenCalled();
    expect(sockets.made).toHaveLength(1);
  });

  it("calls onReady only on the first open ever", async () => {
    const { sockets, events, reconnect } = setup();
    await reconnect(500);
    sockets.latest.open();
    expect(events).toEqual(["ready"]);
  });
});

describe("SttSocket retries", () => {
  it("waits 500, 1,000 and 2,000 ms before three reconnects and gives up on the fourth close", async () => {
    const { sockets, refresh, answer, onFail } = setup();
    for (const wait of [500, 1000, 2000]) {
      sockets.latest.open();
      sockets.latest.drop();
      await vi.advanceTimersByTimeAsync(wait - 1);
      const asked = refresh.mock.calls.length;
      await vi.advanceTimersByTimeAsync(1);
      expect(refresh.mock.calls.length).toBe(asked + 1);
      await answer();
    }
    expect(sockets.made.map((ws) => ws.url)).toEqual(["wss://stt/0", "wss://stt/1", "wss://stt/2", "wss://stt/3"]);
    sockets.latest.open();
    sockets.latest.drop();
    expect(onFail).toHaveBeenCalledTimes(1);
    expect(onFail.mock.calls[0]).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(refresh).toHaveBeenCalledTimes(3);
  });

  it("starts the count again after a socket stayed open 10 seconds", async () => {
    const { sockets, refresh, reconnect } = setup();
    await reconnect(500);
    sockets.latest.open();
    await vi.advanceTimersByTimeAsync(10_000);
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(499);
    expect(refresh).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it("starts the count again after a transcript", async () => {
    const { sockets, refresh, reconnect } = setup();
    await reconnect(500);
    sockets.latest.open();
    sockets.latest.receive(transcript(["hi", true]));
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(500);
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it("counts sockets that never opened", async () => {
    const { sockets, refresh, reconnect, onFail } = setup();
    await reconnect(500, false);
    await reconnect(1000, false);
    await reconnect(2000, false);
    sockets.latest.drop();
    expect(refresh).toHaveBeenCalledTimes(3);
    expect(onFail).toHaveBeenCalledTimes(1);
  });

  it("closes the socket on an exception frame and takes the retry path", async () => {
    const { sockets, refresh, events } = setup();
    const first = sockets.latest;
    first.open();
    first.receive(exception("BadRequestException"));
    expect(first.closedByPage).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(refresh).toHaveBeenCalledTimes(1);
    first.receive(transcript(["late", false]));
    expect(events).toEqual(["ready"]);
  });

  it("retries when the socket cannot even be created", async () => {
    const sockets = binarySocketFactory();
    let fail = true;
    const refresh = vi.fn(async () => ({ url: "wss://stt/next" }));
    new SttSocket({
      stt: { url: "wss://stt/0" },
      refresh,
      createSocket: (url) => {
        if (fail) throw new Error("bad address");
        return sockets.create(url);
      },
      onReady: () => {},
      onPartial: () => {},
      onFinal: () => {},
      onFail: () => {},
    });
    fail = false;
    await vi.advanceTimersByTimeAsync(500);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(sockets.made.map((ws) => ws.url)).toEqual(["wss://stt/next"]);
  });

  it.each([404, 410, 503])("gives up with the error when the refresh is answered %i", async (status) => {
    const error = new ApiError("X", "x", status);
    const { sockets, onFail, refresh } = setup(() => Promise.reject(error));
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(500);
    expect(onFail).toHaveBeenCalledWith(error);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a network error", ApiError.network()],
    ["a 500", new ApiError("INTERNAL", "x", 500)],
    ["a plain error", new Error("x")],
  ])("schedules the next retry after a refresh that failed with %s", async (_, error) => {
    const { sockets, onFail, refresh } = setup(() => Promise.reject(error));
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(500);
    expect(refresh).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(refresh).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(refresh).toHaveBeenCalledTimes(3);
    expect(onFail).toHaveBeenCalledTimes(1);
    expect(onFail.mock.calls[0]).toEqual([]);
  });
});

describe("SttSocket restart", () => {
  it("ends the audio on the open socket, closes it and connects through a fresh address", async () => {
    const { stt, sockets, refresh, answer, events } = setup();
    const first = sockets.latest;
    first.open();
    stt.restart();
    expect(audio(first)).toEqual([[]]);
    expect(first.closedByPage).toBe(true);
    expect(refresh).toHaveBeenCalledTimes(1);
    await answer();
    expect(sockets.live.map((ws) => ws.url)).toEqual(["wss://stt/1"]);
    first.onmessage?.({ data: transcript(["old", false]).buffer });
    sockets.latest.open();
    sockets.latest.receive(transcript(["new", false]));
    expect(events).toEqual(["ready", "final:new"]);
  });

  it("closes a socket that was still connecting without sending to it", () => {
    const { stt, sockets } = setup();
    const first = sockets.latest;
    stt.restart();
    expect(first.closedByPage).toBe(true);
    expect(first.sent).toEqual([]);
  });

  it("cancels a retry that is waiting for its timer", async () => {
    const { stt, sockets, refresh, answer } = setup();
    sockets.latest.drop();
    stt.restart();
    expect(refresh).toHaveBeenCalledTimes(1);
    await answer();
    await vi.advanceTimersByTimeAsync(5000);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(sockets.live).toHaveLength(1);
  });

  it.each([
    ["the fresh answer first", [1, 0]],
    ["the stale answer first", [0, 1]],
  ])("while a retry waits for its refresh leaves one socket, %s", async (_, order) => {
    const { stt, sockets, refresh, pending } = setup();
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(500);
    expect(refresh).toHaveBeenCalledTimes(1);
    stt.restart();
    expect(refresh).toHaveBeenCalledTimes(2);
    const [stale, fresh] = [pending[0]!, pending[1]!];
    for (const which of order) {
      (which === 0 ? stale : fresh).resolve({ url: which === 0 ? "wss://stt/stale" : "wss://stt/fresh" });
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(sockets.live.map((ws) => ws.url)).toEqual(["wss://stt/fresh"]);
  });

  it("drops the failure of a refresh asked for before the restart", async () => {
    const { stt, sockets, pending, onFail } = setup();
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(500);
    stt.restart();
    pending[0]!.reject(new ApiError("GONE", "x", 410));
    await vi.advanceTimersByTimeAsync(0);
    expect(onFail).not.toHaveBeenCalled();
    pending[1]!.resolve({ url: "wss://stt/fresh" });
    await vi.advanceTimersByTimeAsync(0);
    expect(sockets.live.map((ws) => ws.url)).toEqual(["wss://stt/fresh"]);
  });

  it("starts the retry count again", async () => {
    const { stt, sockets, refresh, reconnect, answer } = setup();
    await reconnect(500, false);
    await reconnect(1000, false);
    stt.restart();
    await answer();
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(500);
    expect(refresh).toHaveBeenCalledTimes(4);
  });

  it("retries when the restart's refresh fails", async () => {
    let calls = 0;
    const { stt, sockets, refresh } = setup(async () => {
      calls++;
      if (calls === 1) throw ApiError.network();
      return { url: "wss://stt/after" };
    });
    sockets.latest.open();
    stt.restart();
    await vi.advanceTimersByTimeAsync(0);
    expect(sockets.live).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(500);
    expect(refresh).toHaveBeenCalledTimes(2);
    expect(sockets.live.map((ws) => ws.url)).toEqual(["wss://stt/after"]);
  });
});

describe("SttSocket close", () => {
  it("ends the audio, closes the socket and ignores everything after", async () => {
    const { stt, sockets, refresh, onFail, events } = setup();
    const ws = sockets.latest;
    ws.open();
    stt.close();
    expect(audio(ws)).toEqual([[]]);
    expect(ws.closedByPage).toBe(true);
    stt.send(Uint8Array.of(1));
    stt.restart();
    stt.close();
    ws.onmessage?.({ data: transcript(["late", false]).buffer });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(audio(ws)).toEqual([[]]);
    expect(refresh).not.toHaveBeenCalled();
    expect(onFail).not.toHaveBeenCalled();
    expect(events).toEqual(["ready"]);
  });

  it("cancels a waiting retry and drops a refresh answer that comes later", async () => {
    const { stt, sockets, pending, refresh } = setup();
    sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(500);
    stt.close();
    pending[0]!.resolve({ url: "wss://stt/late" });
    await vi.advanceTimersByTimeAsync(5000);
    expect(sockets.made).toHaveLength(1);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it("drops the queue", () => {
    const { stt, sockets } = setup();
    stt.send(Uint8Array.of(1));
    stt.close();
    sockets.latest.open();
    expect(sockets.latest.sent).toEqual([]);
  });
});
