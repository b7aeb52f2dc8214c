import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeAudio, TONE_HZ } from "./testing";
import { installUiSounds, playSound, resetAudioForTests, setUiSounds, UI_SOUNDS_EVENT, UI_SOUNDS_KEY, uiSoundsOn } from "./uiSounds";

const CLICK = TONE_HZ.click;
const HOVER = TONE_HZ.hover;

function pointer(type: string, target: Element, init: { button?: number; pointerType?: string } = {}) {
  const event = new MouseEvent(type, { bubbles: true, button: init.button ?? 0 });
  Object.defineProperty(event, "pointerType", { value: init.pointerType ?? "mouse" });
  target.dispatchEvent(event);
}

describe("the sounds switch", () => {
  afterEach(() => localStorage.clear());

  it.each([
    [null, true],
    ["on", true],
    ["off", false],
    ["anything", true],
  ])("stored %s reads as %s", (stored, on) => {
    if (stored !== null) localStorage.setItem(UI_SOUNDS_KEY, stored);
    expect(uiSoundsOn()).toBe(on);
  });

  it("stores the choice and announces it with the window event", () => {
    const heard: unknown[] = [];
    const listener = (event: Event) => heard.push((event as CustomEvent).detail);
    window.addEventListener(UI_SOUNDS_EVENT, listener);
    setUiSounds(false);
    setUiSounds(true);
    window.removeEventListener(UI_SOUNDS_EVENT, listener);
    expect(heard).toEqual([false, true]);
    expect(localStorage.getItem(UI_SOUNDS_KEY)).toBe("on");
  });

  it("reads as on and still announces when storage fails", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const listener = vi.fn();
    window.addEventListener(UI_SOUNDS_EVENT, listener);
    expect(() => setUiSounds(false)).not.toThrow();
    window.removeEventListener(UI_SOUNDS_EVENT, listener);
    expect(listener).toHaveBeenCalledOnce();
    expect(uiSoundsOn()).toBe(true);
  });
});

describe("page-wide click and hover sounds", () => {
  let tones: number[];
  let now = 0;
  let remove: () => void;
  beforeEach(() => {
    tones = installFakeAudio();
    now = 1000;
    document.body.innerHTML = `
      <button id="a"><span id="a-inner">A</span></button>
      <button id="b">B</button>
      <button id="off" disabled>C</button>
      <span data-own-hover-sound><button id="tip">D</button></span>
      <p id="text">plain</p>`;
    remove = installUiSounds(document, () => now);
  });
  afterEach(() => {
    remove();
    localStorage.clear();
    vi.unstubAllGlobals();
    delete (document as { visibilityState?: unknown }).visibilityState;
  });
  const el = (id: string) => document.getElementById(id) as Element;

  it("clicks on a primary press of an interactive element only", () => {
    pointer("pointerdown", el("a-inner"));
    pointer("pointerdown", el("a"), { button: 2 });
    pointer("pointerdown", el("off"));
    pointer("pointerdown", el("text"));
    pointer("pointerdown", el("b"), { pointerType: "touch" });
    expect(tones).toEqual([CLICK, CLICK]);
  });

  it("hovers at most once per 45 ms and once per element", () => {
    pointer("pointerover", el("a"));
    pointer("pointerover", el("a-inner"));
    now += 10;
    pointer("pointerover", el("b"));
    now += 40;
    pointer("pointerover", el("a"));
    expect(tones).toEqual([HOVER, HOVER]);
  });

  it("plays no hover for touch, pens or children of an element with its own hover sound", () => {
    pointer("pointerover", el("a"), { pointerType: "touch" });
    pointer("pointerover", el("b"), { pointerType: "pen" });
    pointer("pointerover", el("tip"));
    expect(tones).toEqual([]);
  });

  it("stays silent while the switch is off", () => {
    setUiSounds(false);
    pointer("pointerdown", el("a"));
    pointer("pointerover", el("b"));
    expect(tones).toEqual([]);
  });

  it("stops listening once removed", () => {
    remove();
    pointer("pointerdown", el("a"));
    expect(tones).toEqual([]);
  });
});

describe("the shared audio context", () => {
  // Making a context is slow, so it must never happen inside a hover or a click: the page makes
  // it in an idle moment, and only while sounds are on.
  let made: number;
  let closed: number;
  let idle: Array<() => void>;
  let tones: number[];
  let remove: () => void = () => {};
  const runIdle = () => idle.splice(0).forEach((run) => run());

  beforeEach(() => {
    tones = installFakeAudio();
    const Fake = globalThis.AudioContext as unknown as new () => AudioContext;
    made = 0;
    closed = 0;
    vi.stubGlobal(
      "AudioContext",
      class extends (Fake as unknown as new () => object) {
        constructor() {
          super();
          made += 1;
        }
        close = async () => {
          closed += 1;
        };
      },
    );
    resetAudioForTests();
    idle = [];
    vi.stubGlobal("requestIdleCallback", (run: () => void) => idle.push(run));
    document.body.innerHTML = `<button id="a">A</button><button id="b">B</button>`;
  });
  afterEach(() => {
    remove();
    localStorage.clear();
    vi.unstubAllGlobals();
  });
  const el = (id: string) => document.getElementById(id) as Element;
  const setHidden = (hidden: boolean) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  };

  it("is made in an idle moment after the sounds start, and the first hover then plays", () => {
    remove = installUiSounds(document, () => 1000);
    expect(made).toBe(0);
    runIdle();
    expect(made).toBe(1);
    pointer("pointerover", el("a"));
    pointer("pointerdown", el("a"));
    expect(made).toBe(1);
    expect(tones).toEqual([TONE_HZ.hover, TONE_HZ.click]);
  });

  it("is not made by a hover or a click that comes before it is ready", () => {
    remove = installUiSounds(document, () => 1000);
    pointer("pointerover", el("a"));
    pointer("pointerdown", el("a"));
    playSound("rise");
    expect(made).toBe(0);
    expect(tones).toEqual([]);
    runIdle();
    expect(made).toBe(1);
  });

  it.each([
    ["the page is hidden and shown again", () => setHidden(true), () => setHidden(false)],
    ["sounds are switched off and on again", () => setUiSounds(false), () => setUiSounds(true)],
  ])("is closed while %s, and made again in an idle moment after", (_name, leave, come) => {
    remove = installUiSounds(document, () => 1000);
    runIdle();
    expect([made, closed]).toEqual([1, 0]);
    leave();
    expect(closed).toBe(1);
    pointer("pointerdown", el("a"));
    expect(tones).toEqual([]);
    come();
    expect(made).toBe(1);
    runIdle();
    expect(made).toBe(2);
    pointer("pointerdown", el("b"));
    expect(tones).toEqual([TONE_HZ.click]);
  });

  it("is not made while sounds are off, and is made once they are switched on", () => {
    localStorage.setItem(UI_SOUNDS_KEY, "off");
    remove = installUiSounds(document, () => 1000);
    runIdle();
    expect(made).toBe(0);
    setUiSounds(true);
    runIdle();
    expect(made).toBe(1);
  });
});
