import { describe, expect, it, vi } from "vitest";
import { createMicrophone, echoCancelledFor, NO_MICROPHONE_SUPPORT, type MicrophoneEnvironment } from "./microphone.js";

/** A fake audio graph that records what the microphone does with it. */
function fakeEnvironment(options: { state?: AudioContextState; refuse?: Error; failModule?: boolean } = {}) {
  const log: string[] = [];
  const tracks = [{ stop: vi.fn() }];
  const stream = { getTracks: () => tracks } as unknown as MediaStream;
  let answer!: (s: MediaStream) => void;
  let fail!: (e: Error) => void;
  const permission = new Promise<MediaStream>((resolve, reject) => {
    answer = resolve;
    fail = reject;
  });
  const getUserMedia = vi.fn((_c: MediaStreamConstraints) => permission);
  const nodes: Array<{ port: { onmessage: ((e: MessageEvent) => void) | null }; disconnect: () => void }> = [];
  let closes = 0;
  class FakeContext {
    state = options.state ?? "running";
    destination = "destination";
    audioWorklet = {
      addModule: async (url: string) => {
        log.push(`module ${url}`);
        if (options.failModule) throw new Error("module failed");
      },
    };
    resume = async () => {
      log.push("resume");
    };
    close = async () => {
      closes++;
    };
    createGain = () => ({ gain: { value: 1 }, connect: (to: unknown) => log.push(`gain -> ${String(to)}`) });
    createMediaStreamSource = () => ({ connect: () => log.push("source -> node") });
  }
  class FakeNode {
    port = { onmessage: null as ((e: MessageEvent) => void) | null };
    constructor(_c: unknown, name: string, o: AudioWorkletNodeOptions) {
      log.push(`node ${name} ${o.numberOfInputs}/${o.numberOfOutputs}/${o.channelCount}`);
      nodes.push(this);
    }
    connect = () => log.push("node -> gain");
    disconnect = () => log.push("node disconnected");
  }
  const env: MicrophoneEnvironment = {
    userAgent: "Mozilla/5.0 (X11; Linux x86_64)",
    mediaDevices: { getUserMedia } as unknown as MediaDevices,
    AudioContext: FakeContext as unknown as MicrophoneEnvironment["AudioContext"],
    AudioWorkletNode: FakeNode as unknown as MicrophoneEnvironment["AudioWorkletNode"],
    createObjectURL: () => "blob:worklet",
    revokeObjectURL: (url) => log.push(`revoke ${url}`),
  };
  return { env, log, tracks, stream, answer: () => answer(stream), fail, getUserMedia, nodes, closes: () => closes };
}

describe("echoCancelledFor", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", false],
    ["Mozilla/5.0 (X11; LINUX x86_64)", false],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8)", true],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", true],
  ])("%s -> %s", (ua, expected) => {
    expect(echoCancelledFor(ua)).toBe(expected);
  });
});

describe("createMicrophone", () => {
  it("asks for one processed channel, builds a silent graph and passes chunks on", async () => {
    const f = fakeEnvironment({ state: "suspended" });
    const mic = createMicrophone(f.env);
    expect(mic.echoCancelled).toBe(false);
    const chunks: ArrayBuffer[] = [];
    const started = mic.start((c) => chunks.push(c));
    f.answer();
    await started;
    expect(f.getUserMedia).toHaveBeenCalledWith({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 },
    });
    expect(f.log).toEqual([
      "module blob:worklet",
      "revoke blob:worklet",
      "resume",
      "node vesko-mic 1/1/1",
      "source -> node",
      "node -> gain",
      "gain -> destination",
    ]);
    const chunk = new ArrayBuffer(3_200);
    f.nodes[0]!.port.onmessage!({ data: chunk } as MessageEvent);
    expect(chunks).toEqual([chunk]);

    mic.stop();
    expect(f.nodes[0]!.port.onmessage).toBeNull();
    expect(f.tracks[0]!.stop).toHaveBeenCalled();
    expect(f.closes()).toBe(1);
  });

  it.each<[string, Partial<MicrophoneEnvironment>]>([
    ["no media devices", { mediaDevices: undefined }],
    ["no audio worklet", { AudioWorkletNode: undefined }],
    ["no audio context", { AudioContext: undefined }],
  ])("refuses with the support sentence when the page has %s", async (_name, missing) => {
    const f = fakeEnvironment();
    await expect(createMicrophone({ ...f.env, ...missing }).start(() => {})).rejects.toThrow(NO_MICROPHONE_SUPPORT);
  });

  it("leaves no track running when stopped while the permission prompt is open", async () => {
    const f = fakeEnvironment();
    const mic = createMicrophone(f.env);
    const started = mic.start(() => {});
    mic.stop();
    f.answer();
    await started;
    expect(f.tracks[0]!.stop).toHaveBeenCalled();
    expect(f.nodes).toHaveLength(0);
    expect(f.log).toEqual([]);
  });

  it("raises a refused permission as its own error", async () => {
    const f = fakeEnvironment();
    const started = createMicrophone(f.env).start(() => {});
    f.fail(new Error("Permission denied"));
    await expect(started).rejects.toThrow("Permission denied");
  });

  it("releases the capture when the worklet fails to load", async () => {
    const f = fakeEnvironment({ failModule: true });
    const started = createMicrophone(f.env).start(() => {});
    f.answer();
    await expect(started).rejects.toThrow("module failed");
    expect(f.log).toContain("revoke blob:worklet");
    expect(f.tracks[0]!.stop).toHaveBeenCalled();
    expect(f.closes()).toBe(1);
  });
});
