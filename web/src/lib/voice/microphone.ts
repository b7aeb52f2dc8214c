// Microphone capture for the voice engine: the device's audio runs through the `vesko-mic`
// worklet and arrives as 3,200-byte chunks of 16 kHz PCM. The audio graph ends in a silent gain
// node so that it runs without making sound.

import { MIC_PROCESSOR_NAME, MIC_WORKLET_SOURCE } from "./micWorklet.js";
import type { VoiceMicrophone } from "./engine.js";

export const NO_MICROPHONE_SUPPORT = "This computer's webview has no microphone support.";

/** The parts of the page the microphone uses; tests pass fakes. */
export interface MicrophoneEnvironment {
  userAgent: string;
  mediaDevices: Pick<MediaDevices, "getUserMedia"> | undefined;
  AudioContext: (new () => AudioContext) | undefined;
  AudioWorkletNode: (new (context: BaseAudioContext, name: string, options?: AudioWorkletNodeOptions) => AudioWorkletNode) | undefined;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
}

function pageEnvironment(): MicrophoneEnvironment {
  const g = globalThis as unknown as Record<string, unknown>;
  return {
    userAgent: typeof navigator === "undefined" ? "" : navigator.userAgent,
    mediaDevices: typeof navigator === "undefined" ? undefined : navigator.mediaDevices,
    AudioContext: g.AudioContext as MicrophoneEnvironment["AudioContext"],
    AudioWorkletNode: g.AudioWorkletNode as MicrophoneEnvironment["AudioWorkletNode"],
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
  };
}

/** Linux web views (other than Android's) capture without working echo cancellation. */
export function echoCancelledFor(userAgent: string): boolean {
  const ua = userAgent.toLowerCase();
  return !(ua.includes("linux") && !ua.includes("android"));
}

interface Capture {
  stream: MediaStream | null;
  context: AudioContext | null;
  node: AudioWorkletNode | null;
}

function release(capture: Capture): void {
  if (capture.node) {
    capture.node.port.onmessage = null;
    try {
      capture.node.disconnect();
    } catch {
      // Already disconnected.
    }
  }
  capture.stream?.getTracks().forEach((track) => track.stop());
  capture.context?.close().catch(() => {});
  capture.node = null;
  capture.stream = null;
  capture.context = null;
}

export function createMicrophone(env: MicrophoneEnvironment = pageEnvironment()): VoiceMicrophone {
  let current: Capture | null = null;

  const stop = () => {
    if (current) release(current);
    current = null;
  };

  const start = async (onChunk: (chunk: ArrayBuffer) => void): Promise<void> => {
    stop();
    if (!env.mediaDevices?.getUserMedia || !env.AudioContext || !env.AudioWorkletNode) {
      throw new Error(NO_MICROPHONE_SUPPORT);
    }
    const capture: Capture = { stream: null, context: null, node: null };
    current = capture;
    // A stop or a newer start while waiting makes this capture stale; it is released as soon as
    // the step that was waiting returns.
    const stale = () => current !== capture;
    try {
      const stream = await env.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 },
      });
      capture.stream = stream;
      if (stale()) return release(capture);

      const context = new env.AudioContext();
      capture.context = context;
      const url = env.createObjectURL(new Blob([MIC_WORKLET_SOURCE], { type: "application/javascript" }));
      try {
        await context.audioWorklet.addModule(url);
      } finally {
        env.revokeObjectURL(url);
      }
      if (stale()) return release(capture);
      if (context.state === "suspended") await context.resume();
      if (stale()) return release(capture);

      const node = new env.AudioWorkletNode(context, MIC_PROCESSOR_NAME, {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        channelCount: 1,
      });
      capture.node = node;
      node.port.onmessage = (event: MessageEvent) => {
        if (event.data instanceof ArrayBuffer) onChunk(event.data);
      };
      const silence = context.createGain();
      silence.gain.value = 0;
      context.createMediaStreamSource(stream).connect(node);
      node.connect(silence);
      silence.connect(context.destination);
    } catch (error) {
      release(capture);
      if (current === capture) current = null;
      throw error;
    }
  };

  return { echoCancelled: echoCancelledFor(env.userAgent), start, stop };
}
