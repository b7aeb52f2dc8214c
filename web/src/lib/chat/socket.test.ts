import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { actions, socketFactory } from "./fakeSocket.js";
import { ApiError } from "../api/errors.js";
import { ChatSocket, isSignedOutError, type ChatSocketHandlers } from "./socket.js";
import type { ChatFrame } from "./types.js";

const flush = () => vi.advanceTimersByTimeAsync(0);

function setup(handlers: ChatSocketHandlers = {}, getToken?: () => Promise<string>) {
  const factory = socketFactory();
  let n = 0;
  const socket = new ChatSocket({
    url: "ws://chat/ws",
    getToken: getToken ?? (async () => `tok-${++n}`),
    handlers,
    createSocket: factory.create,
  });
  return { factory, socket };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ChatSocket reconnecting", () => {
  it("waits 1, 2, 4, 8, then 15 seconds between attempts and starts over after an open", async () => {
    const onClose = vi.fn();
    const { factory } = setup({ onClose });
    const waits: number[] = [];
    for (let drop = 0; drop < 6; drop++) {
      const count = factory.made.length;
      factory.latest.drop();
      let waited = 0;
      while (factory.made.length === count) {
        await vi.advanceTimersByTimeAsync(500);
        waited += 500;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1_000, 2_000, 4_000, 8_000, 15_000, 15_000]);
    expect(onClose).toHaveBeenCalledTimes(6);

    factory.latest.open();
    factory.latest.drop();
    await vi.advanceTimersByTimeAsync(999);
    const before = factory.made.length;
    await vi.advanceTimersByTimeAsync(1);
    expect(factory.made.length).toBe(before + 1);
  });

  it("sends what was asked while closed first, then re-opens threads, then re-subscribes", async () => {
    const { factory, socket } = setup();
    factory.latest.open();
    socket.open("bot-1");
    socket.open("group:g1");
    socket.subscribe("org-1");
    await flush();
    const first = factory.latest;
    first.drop();
    socket.send("bot-1", "  hello  ");
    socket.stop("T9", "bot-1");
    await flush();
    await vi.advanceTimersByTimeAsync(1_000);
    factory.latest.open();
    await flush();
    expect(factory.made.length).toBe(2);
    expect(actions(factory.latest).map((a) => [a.action, a.agent_id ?? a.group_id ?? a.org_id ?? a.turn_id])).toEqual([
      ["message", "bot-1"],
      ["stop", "bot-1"],
      ["open", "bot-1"],
      ["open", "g1"],
      ["subscribe", "org-1"],
    ]);
    expect(actions(factory.latest)[0]).toMatchObject({ message: "hello" });
  });

  it("a workspace that was unsubscribed is not subscribed again", async () => {
    const { factory, socket } = setup();
    factory.latest.open();
    socket.subscribe("a");
    socket.subscribe("b");
    socket.unsubscribe("a");
    await flush();
    factory.latest.drop();
    await vi.advanceTimersByTimeAsync(1_000);
    factory.latest.open();
    await flush();
    expect(actions(factory.latest)).toEqual([{ action: "subscribe", org_id: "b" }]);
  });
});

describe("ChatSocket actions", () => {
  it("asks a fresh token for every action", async () => {
    const { factory, socket } = setup();
    factory.latest.open();
    socket.open("bot-1");
    socket.answer("T", "C", "allow_once", "bot-1");
    socket.answerInput("T", "F", null);
    await flush();
    expect(factory.latest.sent.map((a) => a.token)).toEqual(["tok-1", "tok-2", "tok-3"]);
    expect(actions(factory.latest)).toEqual([
      { action: "open", agent_id: "bot-1" },
      { action: "permission", turn_id: "T", call_id: "C", decision: "allow_once", agent_id: "bot-1" },
      { action: "input", turn_id: "T", call_id: "F", cancel: true },
    ]);
  });

  it("keeps the asked order even when a later token arrives first", async () => {
    const pending: ((token: string) => void)[] = [];
    const getToken = () => new Promise<string>((resolve) => pending.push(resolve));
    const { factory, socket } = setup({}, getToken);
    factory.latest.open();
    socket.send("bot-1", "first");
    socket.send("bot-1", "second");
    await flush();
    // Only one token request runs at a time.
    expect(pending.length).toBe(1);
    pending[0]!("a");
    await flush();
    pending[1]!("b");
    await flush();
    expect(actions(factory.latest).map((a) => a.message)).toEqual(["first", "second"]);
  });

  it("the message carries the time zone, the voice mark and the file ids", async () => {
    const { factory, socket } = setup();
    factory.latest.open();
    socket.send("routine:r1", "x", { voice: true, files: [{ id: "f1", name: "a", mime: "b", size: 1 }] });
    socket.send("bot", "y", { files: [] });
    await flush();
    const [withFiles, plain] = actions(factory.latest);
    expect(withFiles).toMatchObject({ action: "message", routine_id: "r1", voice: true, file_ids: ["f1"] });
    expect(typeof withFiles!.timezone).toBe("string");
    expect(plain).not.toHaveProperty("file_ids");
    expect(plain).not.toHaveProperty("voice");
  });

  it("without a token nothing is sent and the page hears it is signed out", async () => {
    const frames: ChatFrame[] = [];
    const { factory, socket } = setup({ onError: (f) => frames.push(f) }, () => Promise.reject(new Error("signed out")));
    factory.latest.open();
    socket.send("bot", "hi");
    await flush();
    expect(factory.latest.sent).toEqual([]);
    expect(frames).toEqual([{ type: "error", code: "UNAUTHORIZED", message: "You're signed out." }]);
  });
});

describe("ChatSocket while the service is away", () => {
  it("asks for the token only once the connection is open, so a queued action leaves with a fresh one", async () => {
    const getToken = vi.fn(async () => `tok-${getToken.mock.calls.length}`);
    const { factory, socket } = setup({}, getToken);
    socket.send("bot", "written offline");
    await flush();
    expect(getToken).not.toHaveBeenCalled();
    factory.latest.open();
    await flush();
    expect(factory.latest.sent).toMatchObject([{ action: "message", message: "written offline", token: "tok-1" }]);
  });

  it("a token that fails on the network keeps the action queued and sends it once a token comes", async () => {
    const answers: Array<() => Promise<string>> = [
      () => Promise.reject(ApiError.network()),
      () => Promise.reject(new ApiError("INTERNAL_ERROR", "refresh is down", 500)),
    ];
    const getToken = vi.fn(() => (answers.shift() ?? (async () => "fresh"))());
    const frames: ChatFrame[] = [];
    const { factory, socket } = setup({ onError: (f) => frames.push(f) }, getToken);
    const track = { queued: vi.fn(), sent: vi.fn(), dropped: vi.fn() };
    factory.latest.open();
    socket.send("bot", "hi", { track });
    socket.stop("T", "bot");
    await flush();
    expect(factory.latest.sent).toEqual([]);
    expect(track.queued).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(factory.latest.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(actions(factory.latest).map((a) => a.action)).toEqual(["message", "stop"]);
    expect(factory.latest.sent.map((a) => a.token)).toEqual(["fresh", "fresh"]);
    expect([track.queued.mock.calls.length, track.sent.mock.calls.length, track.dropped.mock.calls.length]).toEqual([1, 1, 0]);
    expect(frames).toEqual([]);
  });

  it("a reconnect sends what waited for a token at once, before the threads are opened again", async () => {
    let down = true;
    const { factory, socket } = setup({}, () => (down ? Promise.reject(ApiError.network()) : Promise.resolve("fresh")));
    factory.latest.open();
    socket.open("bot");
    await flush();
    factory.latest.drop();
    socket.send("bot", "hi");
    down = false;
    await vi.advanceTimersByTimeAsync(1_000);
    factory.latest.open();
    await flush();
    expect(actions(factory.latest).map((a) => a.action)).toEqual(["open", "message", "open"]);
  });

  it("only a missing or refused login counts as signed out", () => {
    const cases: Array<[unknown, boolean]> = [
      [ApiError.signedOut(), true],
      [new ApiError("UNAUTHORIZED", "invalid token", 401), true],
      [new ApiError("INVALID_REFRESH_TOKEN", "expired", 400), true],
      [new Error("signed out"), true],
      [ApiError.network(), false],
      [ApiError.unknown(502), false],
      [new ApiError("INTERNAL_ERROR", "down", 500), false],
    ];
    expect(cases.map(([error]) => isSignedOutError(error))).toEqual(cases.map(([, expected]) => expected));
  });
});

describe("ChatSocket frames and closing", () => {
  it("routes frames to their named handler or to onFrame and ignores what is not a frame", () => {
    const onDelta = vi.fn();
    const onFrame = vi.fn();
    const onSocketError = vi.fn();
    const { factory } = setup({ onDelta, onFrame, onSocketError });
    const ws = factory.latest;
    ws.open();
    ws.receive({ type: "delta", turn_id: "T", text: "a" });
    ws.receive({ type: "step", turn_id: "T", text: "b" });
    ws.receive("not json");
    ws.receive({ no: "type" });
    ws.receive(null);
    ws.onerror?.({});
    expect(onDelta).toHaveBeenCalledTimes(1);
    expect(onFrame).toHaveBeenCalledTimes(1);
    expect(onFrame.mock.calls[0]![0]).toMatchObject({ type: "step" });
    expect(onSocketError).toHaveBeenCalledTimes(1);
  });

  it("close() drops the queue, cancels the reconnect and ignores later messages", async () => {
    const onFrame = vi.fn();
    const onClose = vi.fn();
    const { factory, socket } = setup({ onFrame, onClose });
    const ws = factory.latest;
    ws.open();
    ws.drop();
    socket.send("bot", "queued");
    await flush();
    socket.close();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(factory.made.length).toBe(1);
    ws.receive({ type: "step" });
    expect(onFrame).not.toHaveBeenCalled();
    expect(socket.readyState).toBe(3);
  });
});
