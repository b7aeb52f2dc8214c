// Plays the speech the service synthesises, one clip at a time, at the chosen rate.

import type { Speech, VoicePlayer } from "./engine.js";

export const PLAYBACK_RATES = [1, 1.25, 1.5] as const;
export type PlaybackRate = (typeof PLAYBACK_RATES)[number];

/** The next rate in the cycle 1 → 1.25 → 1.5 → 1. */
export function nextPlaybackRate(rate: number): PlaybackRate {
  const at = PLAYBACK_RATES.indexOf(rate as PlaybackRate);
  return PLAYBACK_RATES[(at + 1) % PLAYBACK_RATES.length]!;
}

/** The parts of an audio element the player uses. */
export type SpeechAudio = Pick<
  HTMLAudioElement,
  "src" | "playbackRate" | "preservesPitch" | "onended" | "onerror" | "play" | "pause" | "removeAttribute"
>;

export interface SpeechPlayer extends VoicePlayer {
  setRate(rate: number): void;
}

export function createSpeechPlayer(createAudio: () => SpeechAudio = () => new Audio()): SpeechPlayer {
  let rate = 1;
  let playing: { audio: SpeechAudio; done: () => void } | null = null;

  const stop = () => {
    const current = playing;
    if (!current) return;
    playing = null;
    const { audio } = current;
    audio.onended = null;
    audio.onerror = null;
    audio.pause();
    audio.removeAttribute("src");
    current.done();
  };

  const play = (speech: Speech): Promise<void> => {
    stop();
    return new Promise<void>((resolve) => {
      const audio = createAudio();
      const entry = { audio, done: () => resolve() };
      const finish = () => {
        if (playing !== entry) return;
        playing = null;
        audio.onended = null;
        audio.onerror = null;
        resolve();
      };
      playing = entry;
      audio.onended = finish;
      audio.onerror = finish;
      audio.preservesPitch = true;
      audio.src = `data:${speech.content_type || "audio/mpeg"};base64,${speech.audio_base64}`;
      audio.playbackRate = rate;
      audio.play().catch(finish);
    });
  };

  const setRate = (next: number) => {
    rate = next;
    if (playing) playing.audio.playbackRate = next;
  };

  return { play, stop, setRate };
}
