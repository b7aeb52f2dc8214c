// A stand-in audio context for tests: records the start frequency of every tone played.
import { vi } from "vitest";
import { createUiAudio, resetAudioForTests } from "./uiSounds";

export const TONE_HZ = { click: 1100, hover: 1900, rise: 380, drop: 620, chime: 523.25 } as const;

export function installFakeAudio(): number[] {
  const tones: number[] = [];
  const param = () => ({ setValueAtTime: vi.fn(), exponentialRampToValueAtTime: vi.fn() });
  class FakeContext {
    state = "running";
    currentTime = 0;
    destination = {};
    resume = vi.fn(async () => undefined);
    suspend = vi.fn(async () => undefined);
    close = vi.fn(async () => undefined);
    createOscillator() {
      const frequency = param();
      frequency.setValueAtTime.mockImplementation((hz: number) => {
        tones.push(hz);
      });
      return { type: "sine", frequency, connect: vi.fn(), start: vi.fn(), stop: vi.fn() };
    }
    createGain() {
      return { gain: param(), connect: vi.fn() };
    }
  }
  vi.stubGlobal("AudioContext", FakeContext);
  resetAudioForTests();
  // The page makes its context in an idle moment before any sound; tests start with it made.
  createUiAudio();
  return tones;
}
