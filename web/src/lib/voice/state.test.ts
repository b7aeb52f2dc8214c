import { describe, expect, it } from "vitest";
import { ApiError } from "../api/errors.js";
import {
  INITIAL_VOICE_STATE,
  VOICE_SENTENCES,
  isBargeIn,
  isVoiceActive,
  joinUtterance,
  startFailureSentence,
  sttFailureSentence,
  voiceFailure,
  type VoicePhase,
} from "./state.js";

describe("voice state", () => {
  it("starts idle, hearing nothing, with no time left", () => {
    expect(INITIAL_VOICE_STATE).toMatchObject({ phase: "idle", hearing: "", secondsLeft: 0, saying: "", muted: false });
  });

  it.each<[VoicePhase, boolean]>([
    ["idle", false],
    ["connecting", true],
    ["listening", true],
    ["thinking", true],
    ["speaking", true],
    ["ended", false],
    ["error", false],
  ])("%s is active: %s", (phase, active) => {
    expect(isVoiceActive({ phase })).toBe(active);
  });
});

describe("voice failures", () => {
  it.each<[string, unknown, string, string, string | null]>([
    ["410", new ApiError("GONE", "x", 410), "limit", VOICE_SENTENCES.start, null],
    ["voice_session_expired in any case", new ApiError("Voice_Session_Expired", "x", 400), "limit", VOICE_SENTENCES.start, null],
    ["503", new ApiError("UNKNOWN", "x", 503), "unavailable", VOICE_SENTENCES.unavailable, VOICE_SENTENCES.unavailable],
    ["VOICE_UNAVAILABLE", new ApiError("VOICE_UNAVAILABLE", "x", 400), "unavailable", VOICE_SENTENCES.unavailable, VOICE_SENTENCES.unavailable],
    ["a network error", ApiError.network(), "network", VOICE_SENTENCES.connectionLost, VOICE_SENTENCES.connectionLost],
    ["another service error", new ApiError("FORBIDDEN", "x", 403), "other", VOICE_SENTENCES.start, VOICE_SENTENCES.connectionLost],
    ["a plain error", new Error("boom"), "other", VOICE_SENTENCES.start, VOICE_SENTENCES.connectionLost],
    ["a give-up without an error", undefined, "other", VOICE_SENTENCES.start, VOICE_SENTENCES.connectionLost],
  ])("%s", (_, error, failure, start, stt) => {
    expect(voiceFailure(error)).toBe(failure);
    expect(startFailureSentence(error)).toBe(start);
    expect(sttFailureSentence(error)).toBe(stt);
  });
});

describe("joinUtterance", () => {
  it.each([
    ["", "hello there", "hello there"],
    ["book a table", "for two at eight", "book a table for two at eight"],
    ["book a table", "Book a table, for two.", "Book a table, for two."],
    ["Book a table.", "book  a table for two", "book  a table for two"],
    ["नमस्ते।", "नमस्ते आप", "नमस्ते आप"],
  ])("%j then %j", (carried, text, expected) => {
    expect(joinUtterance(carried, text)).toBe(expected);
  });
});

describe("isBargeIn", () => {
  it.each([
    ["yes", false],
    ["  yes  ", false],
    ["no no", true],
    ["absolutely", true],
    ["eightch", false],
    ["eightchr", true],
  ])("%j: %s", (text, expected) => {
    expect(isBargeIn(text)).toBe(expected);
  });
});
