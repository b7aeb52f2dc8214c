import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.js";
import type { ChatMessage } from "../chat/types.js";
import type { Speech } from "./engine.js";
import { EventStreamCodec } from "./eventStream.js";
import { binarySocketFactory } from "./fakeSocket.js";
import { runSessionResetHooks } from "../api/session.js";
import { VoiceSettingsStore, readVoiceChoices, voiceSettingsStore } from "./settings.js";
import { findSpokenReply, useVoicePanel, type VoiceChatApi, type VoiceChatThread } from "./voiceChat.js";

const enc = new TextEncoder();
const finalTranscript = (text: string) =>
  EventStreamCodec.encode(
    { ":message-type": "event", ":event-type": "TranscriptEvent" },
    enc.encode(JSON.stringify({ Transcript: { Results: [{ Alternatives: [{ Transcript: text }], IsPartial: false }] } })),
  );

function fakeApi(overrides: Partial<VoiceChatApi> = {}) {
  return {
    start: vi.fn(async () => ({
      session_id: "s1",
      stt: { url: "wss://stt" },
      expires_at: new Date(Date.now() + 3_600_000).toISOString(),
      max_seconds: 600,
    })),
    refreshStt: vi.fn(async () => ({ stt: { url: "wss://stt/2" } })),
    speak: vi.fn(async (_s: string, text: string): Promise<Speech> => ({ audio_base64: btoa(text), content_type: "audio/mpeg" })),
    end: vi.fn(async () => {}),
    settings: vi.fn(async () => ({ language: "en-IN", voices: { "bot-1": "v1" } })),
    options: vi.fn(async () => ({
      languages: [{ code: "en-IN", name: "English (India)" }],
      voices: [{ id: "v1", name: "Asha", language: "en-IN", language_name: "English (India)", gender: "female" }],
    })),
    saveSettings: vi.fn(async () => ({})),
    ...overrides,
  };
}

const refused = () => Promise.reject(new ApiError("INVALID_REQUEST", "That language isn't offered.", 400));

describe("VoiceSettingsStore", () => {
  it("is one store per API until the login changes, then the next user's settings are loaded afresh", async () => {
    const api = fakeApi();
    const first = voiceSettingsStore(api);
    expect(voiceSettingsStore(api)).toBe(first);
    await first.load();
    runSessionResetHooks();
    const next = voiceSettingsStore(api);
    expect(next).not.toBe(first);
    expect(next.get().loaded).toBe(false);
    await next.load();
    expect(api.settings).toHaveBeenCalledTimes(2);
  });

  it("loads settings and options once, and a failure of either counts as none", async () => {
    const api = fakeApi({ settings: vi.fn(() => Promise.reject(new Error("down"))) });
    const store = new VoiceSettingsStore(api);
    const a = store.load();
    const b = store.load();
    await a;
    await b;
    expect(api.settings).toHaveBeenCalledTimes(1);
    expect(store.get()).toMatchObject({ loaded: true, settings: { language: "auto", voices: {} } });
    expect(store.get().options.voices.map((v) => v.id)).toEqual(["v1"]);
  });

  it("shows a language change at once and saves it", async () => {
    const api = fakeApi();
    const store = new VoiceSettingsStore(api);
    await store.load();
    const saving = store.setLanguage("hi-IN");
    expect(store.get().settings.language).toBe("hi-IN");
    await saving;
    expect(api.saveSettings).toHaveBeenCalledWith({ language: "hi-IN" });
    expect(store.get()).toMatchObject({ settings: { language: "hi-IN" }, error: null });
  });

  it("returns a refused language change to the stored value with the error's sentence", async () => {
    const store = new VoiceSettingsStore(fakeApi({ saveSettings: vi.fn(refused) }));
    await store.load();
    await store.setLanguage("ta-IN");
    expect(store.get().settings.language).toBe("en-IN");
    expect(store.get().error).toBe("That language isn't offered.");
  });

  it("sets and removes a bot's voice, and returns a refused one to the stored voice", async () => {
    const save = vi.fn(async () => ({}));
    const api = fakeApi({ saveSettings: save });
    const store = new VoiceSettingsStore(api);
    await store.load();
    await store.setVoice("bot-2", "v9");
    expect(save).toHaveBeenLastCalledWith({ voices: { "bot-2": "v9" } });
    await store.setVoice("bot-1", null);
    expect(save).toHaveBeenLastCalledWith({ voices: { "bot-1": null } });
    expect(store.get().settings.voices).toEqual({ "bot-2": "v9" });

    save.mockImplementationOnce(refused);
    await store.setVoice("bot-2", "v3");
    expect(store.get().settings.voices).toEqual({ "bot-2": "v9" });
    expect(store.get().error).toBe("That language isn't offered.");
  });

  it("keeps only refusal of the newest change", async () => {
    let reject!: (e: unknown) => void;
    const save = vi
      .fn()
      .mockImplementationOnce(() => new Promise((_r, rej) => (reject = rej)))
      .mockImplementationOnce(async () => ({}));
    const store = new VoiceSettingsStore(fakeApi({ saveSettings: save }));
    await store.load();
    const first = store.setLanguage("ta-IN");
    await store.setLanguage("hi-IN");
    reject(new Error("late"));
    await first;
    expect(store.get().settings.language).toBe("hi-IN");
    expect(store.get().error).toBeNull();
  });
});

describe("readVoiceChoices", () => {
  it("takes either name field and drops entries without an id or code", () => {
    expect(
      readVoiceChoices({
        languages: [{ code: "hi-IN", language_name: "Hindi" }, { name: "nothing" }],
        voices: [{ id: "v1", name: "Ravi", language: "hi-IN", gender: "male" }, { name: "no id" }, null],
      }),
    ).toEqual({
      languages: [{ code: "hi-IN", name: "Hindi" }],
      voices: [{ id: "v1", name: "Ravi", language: "hi-IN", language_name: "hi-IN", gender: "male" }],
    });
  });
});

const user = (id: string, text: string): ChatMessage => ({ id, role: "user", text });
const bot = (id: string, text: string, pending = true): ChatMessage => ({ id, role: "assistant", text, pending });

describe("findSpokenReply", () => {
  const before = new Set(["m1", "m2"]);
  it.each<[string, ChatMessage[], string | null]>([
    ["the placeholder of a new local message", [user("m1", "hi"), bot("m2", "old", false), user("local-pending-3", "hi"), bot("pending-3", "Hel")], "pending-3"],
    ["nothing while only the old message has the text", [user("m1", "hi"), bot("m2", "old", false)], null],
    ["nothing for a new message with other text", [user("m1", "hi"), user("local-pending-3", "hello"), bot("pending-3", "")], null],
    ["the following reply of a message the service named", [user("m1", "hi"), user("u9", "hi"), bot("r9", "Hey")], "r9"],
  ])("finds %s", (_name, messages, expected) => {
    expect(findSpokenReply(messages, { text: "hi", before, replyId: null })?.id ?? null).toBe(expected);
  });

  it("follows the reply it found", () => {
    expect(findSpokenReply([bot("pending-3", "x"), bot("r1", "y")], { text: "zz", before, replyId: "r1" })?.id).toBe("r1");
  });
});

describe("useVoicePanel", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(opts: { echoCancelled?: boolean; micFails?: boolean } = {}) {
    const api = fakeApi();
    const sockets = binarySocketFactory();
    const mic = {
      echoCancelled: opts.echoCancelled ?? true,
      start: vi.fn(async () => {
        if (opts.micFails) throw new Error("denied");
      }),
      stop: vi.fn(),
    };
    const player = { play: vi.fn(() => new Promise<void>(() => {})), stop: vi.fn(), setRate: vi.fn() };
    let messages: ChatMessage[] = [user("m1", "hi")];
    const chat = (): VoiceChatThread => ({
      messages,
      connected: true,
      send: vi.fn((text: string) => {
        messages = [...messages, user("local-pending-2", text), bot("pending-2", "")];
        return true;
      }),
      stop: vi.fn(),
    });
    let thread = chat();
    const hook = renderHook(({ agent }) => useVoicePanel(agent, thread, { api, mic, player, createSocket: sockets.create }), {
      initialProps: { agent: "bot-1" },
    });
    const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
    const update = (next: ChatMessage[]) => {
      messages = next;
      thread = { ...thread, messages };
      hook.rerender({ agent: "bot-1" });
    };
    return { api, mic, player, sockets, hook, flush, update, thread: () => thread, messages: () => messages };
  }

  it("opens for the bot, sends what was said as voice and speaks the reply", async () => {
    const t = setup();
    await t.flush();
    expect(t.hook.result.current.open).toBe(false);
    act(() => t.hook.result.current.start());
    await t.flush();
    act(() => t.sockets.latest.open());
    expect(t.hook.result.current).toMatchObject({ open: true, active: true, state: { phase: "listening" } });

    act(() => t.sockets.latest.receive(finalTranscript("hi")));
    expect(t.thread().send).toHaveBeenCalledWith("hi", { voice: true });
    // The old message with the same text is not mistaken for the new one.
    t.update([...t.messages().slice(0, -1), bot("pending-2", "Hello there. How", true)]);
    await t.flush();
    expect(t.api.speak).toHaveBeenCalledWith("s1", "Hello there.", undefined, "v1");
    t.update([...t.messages().slice(0, -1), bot("pending-2", "Hello there. How are you?", false)]);
    await t.flush();
    expect(vi.mocked(t.api.speak).mock.calls.map((c) => c[1])).toEqual(["Hello there.", "How are you?"]);
  });

  it("closes by itself when the user ends, and stays open on an error until closed", async () => {
    const t = setup();
    act(() => t.hook.result.current.start());
    await t.flush();
    act(() => t.hook.result.current.stop());
    expect(t.hook.result.current.open).toBe(false);

    const f = setup({ micFails: true });
    act(() => f.hook.result.current.start());
    await f.flush();
    expect(f.hook.result.current).toMatchObject({ open: true, state: { phase: "error" } });
    act(() => f.hook.result.current.close());
    expect(f.hook.result.current.open).toBe(false);
  });

  it("stops the conversation when the bot changes", async () => {
    const t = setup();
    act(() => t.hook.result.current.start());
    await t.flush();
    t.hook.rerender({ agent: "bot-2" });
    await t.flush();
    expect(t.mic.stop).toHaveBeenCalled();
    expect(t.api.end).toHaveBeenCalledWith("s1");
    expect(t.hook.result.current).toMatchObject({ open: false, active: false });
  });

  it("cycles the rate and applies it to the player at once", () => {
    const t = setup();
    const rates: number[] = [];
    for (let i = 0; i < 3; i++) {
      act(() => t.hook.result.current.nextRate());
      rates.push(t.hook.result.current.rate);
    }
    expect(rates).toEqual([1.25, 1.5, 1]);
    expect(t.player.setRate.mock.calls.map((c) => c[0])).toEqual([1.25, 1.5, 1]);
  });

  it.each([
    [false, false],
    [true, true],
  ])("talkOver follows echo cancellation %s", (echoCancelled, talkOver) => {
    expect(setup({ echoCancelled }).hook.result.current.talkOver).toBe(talkOver);
  });

  it("a language change makes the engine listen afresh and shows the new language at once", async () => {
    const t = setup();
    await t.flush();
    act(() => t.hook.result.current.start());
    await t.flush();
    act(() => t.sockets.latest.open());
    const before = t.sockets.made.length;
    act(() => t.hook.result.current.setLanguage("hi-IN"));
    expect(t.hook.result.current.language).toBe("hi-IN");
    await t.flush();
    expect(t.sockets.made.length).toBeGreaterThan(before);
  });
});
