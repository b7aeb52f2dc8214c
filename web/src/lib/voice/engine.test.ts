import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.js";
import type { VoiceSession } from "../api/records.js";
import { EventStreamCodec } from "./eventStream.js";
import { VoiceEngine, type Speech } from "./engine.js";
import { binarySocketFactory } from "./fakeSocket.js";
import { VOICE_SENTENCES, type VoiceState } from "./state.js";

const enc = new TextEncoder();

function transcriptFrame(text: string, partial: boolean): Uint8Array {
  return EventStreamCodec.encode(
    { ":message-type": "event", ":event-type": "TranscriptEvent" },
    enc.encode(JSON.stringify({ Transcript: { Results: [{ Alternatives: [{ Transcript: text }], IsPartial: partial }] } })),
  );
}

function session(overrides: Partial<VoiceSession> = {}): VoiceSession {
  return {
    session_id: "s1",
    stt: { url: "wss://stt/start" },
    expires_at: new Date(Date.now() + 3_600_000).toISOString(),
    max_seconds: 600,
    ...overrides,
  };
}

function setup(opts: { echoCancelled?: boolean; session?: () => Promise<VoiceSession>; micFails?: boolean } = {}) {
  const sockets = binarySocketFactory();
  let onChunk: ((chunk: ArrayBuffer) => void) | null = null;
  const plays: { speech: Speech; done: () => void }[] = [];
  const api = {
    start: vi.fn(opts.session ?? (async () => session())),
    refreshStt: vi.fn(async () => ({ stt: { url: "wss://stt/refreshed" } })),
    speak: vi.fn(async (_s: string, text: string): Promise<Speech> => ({ audio_base64: btoa(text), content_type: "audio/mpeg" })),
    end: vi.fn(async () => {}),
  };
  const mic = {
    echoCancelled: opts.echoCancelled ?? true,
    start: vi.fn(async (cb: (chunk: ArrayBuffer) => void) => {
      if (opts.micFails) throw new Error("denied");
      onChunk = cb;
    }),
    stop: vi.fn(),
  };
  const player = {
    play: vi.fn(
      (speech: Speech) =>
        new Promise<void>((resolve) => {
          plays.push({ speech, done: resolve });
        }),
    ),
    stop: vi.fn(),
  };
  const sent: string[] = [];
  let connected = true;
  const sendMessage = vi.fn((text: string) => {
    sent.push(text);
    return true;
  });
  const stopReply = vi.fn();
  const states: VoiceState[] = [];
  const engine = new VoiceEngine({
    agentId: "bot-1",
    api,
    mic,
    player,
    sendMessage,
    stopReply,
    language: () => "auto",
    voice: () => "v1",
    connected: () => connected,
    onState: (s) => states.push(s),
    createSocket: sockets.create,
  });
  const flush = () => vi.advanceTimersByTimeAsync(0);
  const hear = (text: string, partial = false) => sockets.latest.receive(transcriptFrame(text, partial));
  /** Starts and waits until the engine listens. */
  const listen = async () => {
    void engine.start();
    await flush();
    sockets.latest.open();
    expect(engine.state().phase).toBe("listening");
  };
  /** Finishes the playback of the oldest chunk still playing. */
  const played = async () => {
    const next = plays.shift();
    if (!next) throw new Error("nothing is playing");
    next.done();
    await flush();
  };
  return {
    engine, api, mic, player, sockets, sent, sendMessage, stopReply, states, plays, flush, hear, listen, played,
    chunk: (bytes: number[]) => onChunk?.(Uint8Array.from(bytes).buffer),
    setConnected: (value: boolean) => {
      connected = value;
    },
    spoken: () => plays.map((p) => atob(p.speech.audio_base64)),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe("VoiceEngine start", () => {
  it("goes from connecting to listening once speech-to-text is ready", async () => {
    const t = setup();
    void t.engine.start();
    expect(t.engine.state().phase).toBe("connecting");
    await t.flush();
    expect(t.api.start).toHaveBeenCalledWith("bot-1", "auto");
    expect(t.sockets.latest.url).toBe("wss://stt/start");
    expect(t.engine.state()).toMatchObject({ phase: "connecting", secondsLeft: 600 });
    t.sockets.latest.open();
    expect(t.engine.state().phase).toBe("listening");
  });

  it("sends microphone chunks to speech-to-text, as silence while muted", async () => {
    const t = setup();
    await t.listen();
    t.chunk([1, 2]);
    t.engine.setMuted(true);
    t.chunk([3, 4]);
    const payloads = t.sockets.latest.sent.map((f) => [...EventStreamCodec.decode(f).payload]);
    expect(payloads).toEqual([[1, 2], [0, 0]]);
    expect(t.engine.state().muted).toBe(true);
  });

  it.each<[string, { micFails?: boolean; session?: () => Promise<VoiceSession> }, string]>([
    ["a microphone that cannot start", { micFails: true }, VOICE_SENTENCES.microphone],
    ["voice unavailable (503)", { session: () => Promise.reject(new ApiError("X", "x", 503)) }, VOICE_SENTENCES.unavailable],
    ["voice_unavailable", { session: () => Promise.reject(new ApiError("voice_unavailable", "x", 400)) }, VOICE_SENTENCES.unavailable],
    ["a network error", { session: () => Promise.reject(ApiError.network()) }, VOICE_SENTENCES.connectionLost],
    ["any other failure", { session: () => Promise.reject(new ApiError("FORBIDDEN", "x", 403)) }, VOICE_SENTENCES.start],
  ])("ends with an error sentence after %s", async (_, opts, sentence) => {
    const t = setup(opts);
    await t.engine.start();
    await t.flush();
    expect(t.engine.state()).toMatchObject({ phase: "error", error: sentence, endReason: "error" });
    expect(t.mic.stop).toHaveBeenCalled();
    expect(t.api.end).not.toHaveBeenCalled();
  });

  it("ends the new session on the service when stopped while it was being made", async () => {
    let answer: (s: VoiceSession) => void = () => {};
    const t = setup({ session: () => new Promise((resolve) => (answer = resolve)) });
    void t.engine.start();
    await t.flush();
    t.engine.stop();
    expect(t.engine.state()).toMatchObject({ phase: "ended", endReason: "user" });
    answer(session());
    await t.flush();
    expect(t.api.end).toHaveBeenCalledWith("s1");
    expect(t.sockets.made).toHaveLength(0);
  });

  it("can start again after it ended", async () => {
    const t = setup();
    await t.listen();
    t.engine.stop();
    await t.listen();
    expect(t.api.start).toHaveBeenCalledTimes(2);
  });
});

describe("VoiceEngine listening", () => {
  it("sends a partial unchanged for 900 ms and ignores the final of the same words", async () => {
    const t = setup();
    await t.listen();
    t.hear("one two three", true);
    expect(t.engine.state().hearing).toBe("one two three");
    await vi.advanceTimersByTimeAsync(899);
    expect(t.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.sent).toEqual(["one two three"]);
    expect(t.engine.state()).toMatchObject({ phase: "thinking", hearing: "" });
    t.hear("One two three.");
    expect(t.sent).toEqual(["one two three"]);
  });

  it("sends a final transcript at once", async () => {
    const t = setup();
    await t.listen();
    t.hear("book a table");
    expect(t.sent).toEqual(["book a table"]);
    expect(t.engine.state().phase).toBe("thinking");
  });

  it("drops the reply not yet begun and sends the whole sentence once when the user goes on", async () => {
    const t = setup();
    await t.listen();
    t.hear("book a table", true);
    await vi.advanceTimersByTimeAsync(900);
    expect(t.sent).toEqual(["book a table"]);
    t.hear("book a table for two people", true);
    expect(t.stopReply).toHaveBeenCalledWith({ discard: true });
    expect(t.engine.state().phase).toBe("listening");
    t.hear("for two people at eight");
    expect(t.sent).toEqual(["book a table", "book a table for two people at eight"]);
  });

  it("keeps the phase and clears hearing when the message cannot be sent", async () => {
    const t = setup();
    await t.listen();
    t.sendMessage.mockReturnValueOnce(false);
    t.hear("hello", true);
    t.hear("hello there");
    expect(t.engine.state()).toMatchObject({ phase: "listening", hearing: "" });
  });

  it("restarts speech-to-text through a fresh address on relisten", async () => {
    const t = setup();
    await t.listen();
    t.hear("hal", true);
    t.engine.relisten();
    await t.flush();
    expect(t.api.refreshStt).toHaveBeenCalledWith("s1", "auto");
    expect(t.sockets.live.map((ws) => ws.url)).toEqual(["wss://stt/refreshed"]);
    expect(t.engine.state().hearing).toBe("");
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.sent).toEqual([]);
  });
});

describe("VoiceEngine speaking", () => {
  it("speaks the reply sentence by sentence and listens again when it is over", async () => {
    const t = setup();
    await t.listen();
    t.hear("hi");
    t.engine.reply('<voice lang="de">Hallo du. Wie', false);
    await t.flush();
    expect(t.api.speak).toHaveBeenCalledWith("s1", "Hallo du.", "de", "v1");
    expect(t.engine.state()).toMatchObject({ phase: "speaking", saying: "Hallo du." });
    t.engine.reply('<voice lang="de">Hallo du. Wie geht es? Gut.</voice>', true);
    await t.flush();
    expect(t.api.speak).toHaveBeenCalledTimes(2);
    await t.played();
    expect(t.api.speak).toHaveBeenCalledTimes(3);
    expect(t.engine.state().saying).toBe("Wie geht es?");
    await t.played();
    await t.played();
    expect(t.spoken()).toEqual([]);
    expect(t.engine.state()).toMatchObject({ phase: "listening", saying: "" });
    expect(t.api.speak.mock.calls.map((c) => c[1])).toEqual(["Hallo du.", "Wie geht es?", "Gut.</voice>"]);
  });

  it("asks for at most two chunks ahead", async () => {
    const t = setup();
    await t.listen();
    t.hear("hi");
    t.engine.reply("One. Two. Three. Four. ", true);
    await t.flush();
    expect(t.api.speak).toHaveBeenCalledTimes(2);
    await t.played();
    expect(t.api.speak).toHaveBeenCalledTimes(3);
  });

  it("speaks a numbered list as two chunks, the last on settle", async () => {
    const t = setup();
    await t.listen();
    t.hear("list");
    t.engine.reply("1. Milk. 2. Eggs.", false);
    await t.flush();
    expect(t.api.speak.mock.calls.map((c) => c[1])).toEqual(["1. Milk."]);
    await vi.advanceTimersByTimeAsync(349);
    expect(t.api.speak).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.api.speak.mock.calls.map((c) => c[1])).toEqual(["1. Milk.", "2. Eggs."]);
  });

  it.each([
    ["yes", false],
    ["no no", true],
    ["absolutely", true],
  ])("while speaking, hearing %j interrupts: %s", async (words, interrupts) => {
    const t = setup();
    await t.listen();
    t.hear("tell me");
    t.engine.reply("A long answer. More", false);
    await t.flush();
    t.hear(words, true);
    expect(t.engine.state().phase).toBe(interrupts ? "listening" : "speaking");
    expect(t.stopReply).toHaveBeenCalledTimes(interrupts ? 1 : 0);
    if (interrupts) {
      expect(t.stopReply).toHaveBeenCalledWith();
      expect(t.player.stop).toHaveBeenCalled();
    }
  });

  it("interrupt stops the reply without discarding it", async () => {
    const t = setup();
    await t.listen();
    t.hear("hi");
    t.engine.interrupt();
    expect(t.stopReply).toHaveBeenCalledWith();
    expect(t.engine.state().phase).toBe("listening");
    t.engine.reply("Late text. ", false);
    await t.flush();
    expect(t.api.speak).not.toHaveBeenCalled();
  });

  it("without echo cancellation ignores what it hears during playback and 500 ms after", async () => {
    const t = setup({ echoCancelled: false });
    await t.listen();
    t.hear("hi");
    t.engine.reply("First sentence here. ", true);
    await t.flush();
    t.chunk([5, 5]);
    t.hear("echo of the reply", true);
    expect(t.engine.state().phase).toBe("speaking");
    await t.played();
    expect(t.engine.state().phase).toBe("listening");
    t.hear("still the echo");
    await vi.advanceTimersByTimeAsync(500);
    t.hear("real words");
    expect(t.sent).toEqual(["hi", "real words"]);
    const payloads = t.sockets.latest.sent.map((f) => [...EventStreamCodec.decode(f).payload]);
    expect(payloads).toEqual([[0, 0]]);
  });

  it("ends with the unavailable sentence when speech is refused with 503", async () => {
    const t = setup();
    await t.listen();
    t.api.speak.mockRejectedValueOnce(new ApiError("X", "x", 503));
    t.hear("hi");
    t.engine.reply("Hello. ", true);
    await t.flush();
    expect(t.engine.state()).toMatchObject({ phase: "error", error: VOICE_SENTENCES.unavailable });
    expect(t.stopReply).toHaveBeenCalled();
  });

  it("skips a chunk whose speech failed and goes on", async () => {
    const t = setup();
    await t.listen();
    t.api.speak.mockRejectedValueOnce(new ApiError("INTERNAL", "x", 500));
    t.hear("hi");
    t.engine.reply("One. Two. ", true);
    await t.flush();
    expect(t.spoken()).toEqual(["Two."]);
    expect(vi.mocked(console.log).mock.calls[0]?.[0]).toBe("[voice] speech failed after 0 ms: 500 INTERNAL");
  });
});

describe("VoiceEngine diagnostics", () => {
  it("logs each speech request and, once per message, where the time to the first audio went", async () => {
    const t = setup();
    await t.listen();
    t.hear("hi there", true);
    await vi.advanceTimersByTimeAsync(900);
    await vi.advanceTimersByTimeAsync(120);
    t.engine.reply("Hello. Again. ", true);
    await t.flush();
    await t.played();
    const lines = vi.mocked(console.log).mock.calls.map((c) => String(c[0]));
    expect(lines).toEqual([
      "[voice] speech for 6 characters took 0 ms",
      "[voice] speech for 6 characters took 0 ms",
      "[voice] last word → sent 900 ms · sent → first words 120 ms · first words → first whole sentence 0 ms · sentence → voice ready 0 ms · total 1020 ms",
    ]);
  });
});

describe("VoiceEngine limits", () => {
  it("ends with reason limit at expires_at when it comes before max_seconds", async () => {
    const t = setup({ session: async () => session({ expires_at: new Date(Date.now() + 300_000).toISOString() }) });
    await t.listen();
    t.engine.setMuted(true); // muted time is no silence
    await vi.advanceTimersByTimeAsync(299_000);
    expect(t.engine.state()).toMatchObject({ phase: "listening", secondsLeft: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.engine.state()).toMatchObject({ phase: "ended", endReason: "limit", secondsLeft: 0 });
    expect(t.api.end).toHaveBeenCalledWith("s1");
    expect(t.mic.stop).toHaveBeenCalled();
  });

  it("uses max_seconds when expires_at cannot be read", async () => {
    const t = setup({ session: async () => session({ expires_at: "soon" }) });
    await t.listen();
    expect(t.engine.state().secondsLeft).toBe(600);
    t.engine.setMuted(true);
    await vi.advanceTimersByTimeAsync(599_000);
    expect(t.engine.state().phase).toBe("listening");
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.engine.state().endReason).toBe("limit");
  });

  it.each([
    [7, "listening"],
    [8, "error"],
  ])("a chat socket seen down for %i seconds leaves the phase %s", async (seconds, phase) => {
    const t = setup();
    await t.listen();
    t.setConnected(false);
    await vi.advanceTimersByTimeAsync(1000); // the first tick sees it down
    await vi.advanceTimersByTimeAsync(seconds * 1000);
    expect(t.engine.state().phase).toBe(phase);
    if (phase === "error") expect(t.engine.state().error).toBe(VOICE_SENTENCES.connectionLost);
  });

  it("forgets a disconnection once the chat socket is back", async () => {
    const t = setup();
    await t.listen();
    t.setConnected(false);
    await vi.advanceTimersByTimeAsync(7000);
    t.setConnected(true);
    await vi.advanceTimersByTimeAsync(1000);
    t.setConnected(false);
    await vi.advanceTimersByTimeAsync(7000);
    expect(t.engine.state().phase).toBe("listening");
  });

  it("ends after 60 seconds of listening without a transcript; thinking time does not count", async () => {
    const t = setup();
    await t.listen();
    t.hear("question");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.engine.state().phase).toBe("thinking");
    t.engine.reply("Answer. ", true);
    await t.flush();
    await t.played();
    expect(t.engine.state().phase).toBe("listening");
    await vi.advanceTimersByTimeAsync(59_000);
    expect(t.engine.state().phase).toBe("listening");
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.engine.state()).toMatchObject({ phase: "ended", endReason: "user" });
  });

  it("maps a speech-to-text give-up to the connection-lost sentence", async () => {
    const t = setup();
    await t.listen();
    t.api.refreshStt.mockRejectedValue(new ApiError("X", "x", 500));
    t.sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(4000);
    expect(t.engine.state()).toMatchObject({ phase: "error", error: VOICE_SENTENCES.connectionLost });
  });

  it("ends with reason limit when the fresh address is refused with 410", async () => {
    const t = setup();
    await t.listen();
    t.api.refreshStt.mockRejectedValue(new ApiError("voice_session_expired", "x", 410));
    t.sockets.latest.drop();
    await vi.advanceTimersByTimeAsync(500);
    expect(t.engine.state()).toMatchObject({ phase: "ended", endReason: "limit" });
  });

  it("counts only the first end", async () => {
    const t = setup();
    await t.listen();
    t.engine.stop();
    t.engine.stop();
    expect(t.api.end).toHaveBeenCalledTimes(1);
    expect(t.states.filter((s) => s.phase === "ended")).toHaveLength(1);
  });
});
