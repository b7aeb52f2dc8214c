import { describe, expect, it, vi } from "vitest";
import { createSpeechPlayer, nextPlaybackRate, type SpeechAudio } from "./player.js";

class FakeAudio implements SpeechAudio {
  src = "";
  playbackRate = 1;
  preservesPitch = false;
  onended: SpeechAudio["onended"] = null;
  onerror: SpeechAudio["onerror"] = null;
  paused = true;
  constructor(private readonly refuse = false) {}
  play = vi.fn(async () => {
    if (this.refuse) throw new Error("NotAllowedError");
    this.paused = false;
  });
  pause = vi.fn(() => {
    this.paused = true;
  });
  removeAttribute = vi.fn((name: string) => {
    if (name === "src") this.src = "";
  });
  end() {
    (this.onended as (() => void) | null)?.();
  }
  fail() {
    (this.onerror as (() => void) | null)?.();
  }
}

function setup(refuse = false) {
  const made: FakeAudio[] = [];
  const player = createSpeechPlayer(() => {
    const a = new FakeAudio(refuse);
    made.push(a);
    return a;
  });
  return { player, made };
}

/** Whether a promise has settled by now. */
async function settled(p: Promise<unknown>): Promise<boolean> {
  let done = false;
  void p.then(() => (done = true));
  await Promise.resolve();
  await Promise.resolve();
  return done;
}

describe("nextPlaybackRate", () => {
  it("cycles 1 → 1.25 → 1.5 → 1", () => {
    expect([1, 1.25, 1.5].map(nextPlaybackRate)).toEqual([1.25, 1.5, 1]);
    expect(nextPlaybackRate(nextPlaybackRate(nextPlaybackRate(1)))).toBe(1);
  });
});

describe("createSpeechPlayer", () => {
  it("plays a data URL, keeping pitch, and completes when the audio ends", async () => {
    const { player, made } = setup();
    const done = player.play({ audio_base64: "QUJD", content_type: "audio/wav" });
    const audio = made[0]!;
    expect(audio.src).toBe("data:audio/wav;base64,QUJD");
    expect(audio.preservesPitch).toBe(true);
    expect(audio.play).toHaveBeenCalled();
    expect(await settled(done)).toBe(false);
    audio.end();
    expect(await settled(done)).toBe(true);
  });

  it("plays a speech answer without content type as audio/mpeg", () => {
    const { player, made } = setup();
    void player.play({ audio_base64: "QUJD", content_type: "" });
    expect(made[0]!.src).toBe("data:audio/mpeg;base64,QUJD");
  });

  it.each([
    ["fails to load", (a: FakeAudio) => a.fail()],
    ["is stopped", (_a: FakeAudio, stop: () => void) => stop()],
  ])("completes without failing when the audio %s", async (_name, act) => {
    const { player, made } = setup();
    const done = player.play({ audio_base64: "QQ==", content_type: "audio/mpeg" });
    act(made[0]!, () => player.stop());
    await expect(done).resolves.toBeUndefined();
  });

  it("completes when playing is refused", async () => {
    const { player } = setup(true);
    await expect(player.play({ audio_base64: "QQ==", content_type: "audio/mpeg" })).resolves.toBeUndefined();
  });

  it("stop detaches, pauses and clears the source", () => {
    const { player, made } = setup();
    void player.play({ audio_base64: "QQ==", content_type: "audio/mpeg" });
    player.stop();
    const a = made[0]!;
    expect(a.onended).toBeNull();
    expect(a.onerror).toBeNull();
    expect(a.pause).toHaveBeenCalled();
    expect(a.src).toBe("");
  });

  it("a new clip stops the one playing", async () => {
    const { player, made } = setup();
    const first = player.play({ audio_base64: "QQ==", content_type: "audio/mpeg" });
    const second = player.play({ audio_base64: "Qg==", content_type: "audio/mpeg" });
    expect(await settled(first)).toBe(true);
    expect(made[0]!.paused).toBe(true);
    // The first clip's late end event must not complete the second.
    made[0]!.end();
    expect(await settled(second)).toBe(false);
  });

  it("changes the rate of the clip playing at once and keeps it for the next", () => {
    const { player, made } = setup();
    void player.play({ audio_base64: "QQ==", content_type: "audio/mpeg" });
    player.setRate(1.5);
    expect(made[0]!.playbackRate).toBe(1.5);
    made[0]!.end();
    void player.play({ audio_base64: "Qg==", content_type: "audio/mpeg" });
    expect(made[1]!.playbackRate).toBe(1.5);
  });
});
