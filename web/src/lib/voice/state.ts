// What a voice conversation reports, the sentences it shows when it fails, and how service
// errors map onto its ends.

import { isApiError } from "../api/errors.js";

export type VoicePhase = "idle" | "connecting" | "listening" | "thinking" | "speaking" | "ended" | "error";
export type VoiceEndReason = "user" | "limit" | "error";

export interface VoiceState {
  phase: VoicePhase;
  /** The partial transcript being heard, else empty. */
  hearing: string;
  /** Whole seconds until the time limit. */
  secondsLeft: number;
  /** The chunk being spoken, without markup; empty when none. */
  saying: string;
  muted: boolean;
  /** Why the conversation ended (after the end). */
  endReason?: VoiceEndReason;
  /** The sentence shown in phase error. */
  error?: string;
}

export const INITIAL_VOICE_STATE: Readonly<VoiceState> = Object.freeze({
  phase: "idle",
  hearing: "",
  secondsLeft: 0,
  saying: "",
  muted: false,
});

/** A conversation is under way in every phase but idle, ended and error. */
export function isVoiceActive(state: Pick<VoiceState, "phase">): boolean {
  return state.phase !== "idle" && state.phase !== "ended" && state.phase !== "error";
}

export const VOICE_TIMING = Object.freeze({
  tickMs: 1_000,
  partialSendDelayMs: 900,
  partialGrowth: 8,
  bargeInCharacters: 8,
  bargeInWords: 2,
  echoGuardMs: 500,
  speechRequestsAhead: 2,
  settleDelayMs: 350,
  chatSocketDownMs: 8_000,
  silenceMs: 60_000,
});

export const VOICE_SENTENCES = Object.freeze({
  microphone: "Vesko Intelligence can't use the microphone. Allow it in your system settings and try again.",
  unavailable: "Voice chat isn't available on this server.",
  connectionLost: "The connection was lost. Check your internet and try again.",
  start: "Voice chat couldn't start. Try again.",
});

/** What a failed voice call means for the conversation. */
export type VoiceFailure = "limit" | "unavailable" | "network" | "other";

export function voiceFailure(error: unknown): VoiceFailure {
  if (!isApiError(error)) return "other";
  const code = error.code.toLowerCase();
  if (error.status === 410 || code === "voice_session_expired") return "limit";
  if (error.status === 503 || code === "voice_unavailable") return "unavailable";
  if (error.code === "NETWORK") return "network";
  return "other";
}

/** The sentence shown when a conversation could not start. */
export function startFailureSentence(error: unknown): string {
  switch (voiceFailure(error)) {
    case "unavailable":
      return VOICE_SENTENCES.unavailable;
    case "network":
      return VOICE_SENTENCES.connectionLost;
    default:
      return VOICE_SENTENCES.start;
  }
}

/** The sentence for a speech-to-text socket that gave up (null: the time limit was reached). */
export function sttFailureSentence(error: unknown): string | null {
  const failure = voiceFailure(error);
  if (failure === "limit") return null;
  if (failure === "unavailable") return VOICE_SENTENCES.unavailable;
  return VOICE_SENTENCES.connectionLost;
}

function fold(text: string): string {
  return text.toLowerCase().replace(/[\s.,?!।]+/g, " ").trim();
}

/**
 * The message for an utterance that goes on from `carried` (words already sent whose reply was
 * dropped): the new text alone when it already begins with them, else both joined by a space.
 */
export function joinUtterance(carried: string, text: string): string {
  if (carried === "" || fold(text).startsWith(fold(carried))) return text;
  return `${carried} ${text}`;
}

/** Whether a transcript heard while the bot replies is enough to interrupt it. */
export function isBargeIn(text: string): boolean {
  const trimmed = text.trim();
  return trimmed.length >= VOICE_TIMING.bargeInCharacters || trimmed.split(/\s+/).length >= VOICE_TIMING.bargeInWords;
}
