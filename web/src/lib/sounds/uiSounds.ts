// Short synthesised interface sounds and the switch that turns them off.

export const UI_SOUNDS_KEY = "vesko.uiSounds";
export const UI_SOUNDS_EVENT = "vesko:ui-sounds";

export type UiSound = "click" | "hover" | "rise" | "drop" | "chime";

/** Sounds are on unless the stored value is "off"; unreadable storage means on. */
export function uiSoundsOn(): boolean {
  try {
    return window.localStorage.getItem(UI_SOUNDS_KEY) !== "off";
  } catch {
    return true;
  }
}

/** Stores the switch and tells every view of it through the `vesko:ui-sounds` window event. */
export function setUiSounds(on: boolean): void {
  try {
    window.localStorage.setItem(UI_SOUNDS_KEY, on ? "on" : "off");
  } catch {
    // A storage failure only means the choice is not remembered.
  }
  window.dispatchEvent(new CustomEvent<boolean>(UI_SOUNDS_EVENT, { detail: on }));
}

/** Subscribes to changes of the switch (for `useSyncExternalStore`). */
export function subscribeUiSounds(listener: () => void): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key === UI_SOUNDS_KEY) listener();
  };
  window.addEventListener(UI_SOUNDS_EVENT, listener);
  window.addEventListener("storage", onStorage);
  return () => {
    window.removeEventListener(UI_SOUNDS_EVENT, listener);
    window.removeEventListener("storage", onStorage);
  };
}

type AudioContextClass = typeof AudioContext;
let context: AudioContext | null = null;
let contextUnavailable = false;
let preparing = false;
let quietTimer: ReturnType<typeof setTimeout> | null = null;

/** How long the context keeps running after the last sound before it is suspended. */
const QUIET_MS = 3_000;

/**
 * Makes the shared audio context now. Making one is slow (a couple of hundred milliseconds in
 * the program's engine, as it opens the sound output), so the page does it in an idle moment
 * ahead of the first sound (`prepareUiAudio`), never on a hover or a click.
 */
export function createUiAudio(): AudioContext | null {
  if (context || contextUnavailable) return context;
  const scope = globalThis as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  const Ctor = scope.AudioContext ?? scope.webkitAudioContext;
  if (!Ctor) {
    contextUnavailable = true;
    return null;
  }
  try {
    context = new Ctor();
    // Nothing plays yet: a running context would keep the sound output busy for nothing.
    if (context.state === "running") void context.suspend?.().catch(() => undefined);
  } catch {
    contextUnavailable = true;
  }
  return context;
}

/** Asks for the shared audio context to be made in the page's next idle moment (once). */
export function prepareUiAudio(): void {
  if (context || contextUnavailable || preparing) return;
  preparing = true;
  const idle = (globalThis as { requestIdleCallback?: (run: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  const make = () => {
    preparing = false;
    createUiAudio();
  };
  if (idle) idle(make, { timeout: 2_000 });
  else setTimeout(make, 200);
}

/**
 * Closes the shared context, as while the page is hidden or its sounds are off: even suspended, a
 * context keeps the engine's sound output ticking (a few per cent of a core on an idle page). It
 * is made again in an idle moment when it may be needed.
 */
export function releaseUiAudio(): void {
  if (quietTimer) clearTimeout(quietTimer);
  quietTimer = null;
  const ctx = context;
  context = null;
  if (ctx) void ctx.close?.().catch(() => undefined);
}

/** Forgets the shared context (tests install a fake one). */
export function resetAudioForTests(): void {
  context = null;
  contextUnavailable = false;
  preparing = false;
  if (quietTimer) clearTimeout(quietTimer);
  quietTimer = null;
}

/**
 * The context for a sound about to play, running; none while it is not made yet, and then this
 * sound stays silent and the context is made in the next idle moment.
 */
function readyContext(): AudioContext | null {
  if (!context) {
    prepareUiAudio();
    return null;
  }
  const ctx = context;
  if (ctx.state === "suspended") void ctx.resume().catch(() => undefined);
  if (quietTimer) clearTimeout(quietTimer);
  quietTimer = setTimeout(() => {
    quietTimer = null;
    if (ctx.state === "running") void ctx.suspend?.().catch(() => undefined);
  }, QUIET_MS);
  return ctx;
}

/**
 * One oscillator through its own gain to the speakers, from `start` to just after `end`;
 * `shape` sets how its pitch and loudness move in between.
 */
function voice(ctx: AudioContext, wave: OscillatorType, start: number, end: number, shape: (pitch: AudioParam, loudness: AudioParam) => void): void {
  const osc = ctx.createOscillator();
  const amp = ctx.createGain();
  osc.type = wave;
  shape(osc.frequency, amp.gain);
  osc.connect(amp);
  amp.connect(ctx.destination);
  osc.start(start);
  osc.stop(end + 0.01);
}

/** One oscillator sweeping exponentially from `startHz` to `endHz` while its gain fades out. */
export function playTone(startHz: number, endHz: number, durationMs: number, gain: number, wave: OscillatorType): void {
  const ctx = readyContext();
  if (!ctx) return;
  try {
    const start = ctx.currentTime;
    const end = start + durationMs / 1000;
    voice(ctx, wave, start, end, (pitch, loudness) => {
      pitch.setValueAtTime(startHz, start);
      pitch.exponentialRampToValueAtTime(endHz, end);
      loudness.setValueAtTime(gain, start);
      loudness.exponentialRampToValueAtTime(0.0001, end);
    });
  } catch {
    // A sound that cannot play is simply not heard.
  }
}

function playChime(): void {
  const ctx = readyContext();
  if (!ctx) return;
  try {
    [523.25, 659.25, 783.99, 1046.5].forEach((hz, index) => {
      const start = ctx.currentTime + index * 0.09;
      const end = start + 0.52;
      voice(ctx, "triangle", start, end, (pitch, loudness) => {
        pitch.setValueAtTime(hz, start);
        loudness.setValueAtTime(0.0001, start);
        loudness.exponentialRampToValueAtTime(0.16, start + 0.015);
        loudness.exponentialRampToValueAtTime(0.0001, end);
      });
    });
  } catch {
    // As above: silence instead of an error.
  }
}

/** Plays a sound regardless of the switch; callers check `uiSoundsOn` (or use `playUiSound`). */
export function playSound(sound: UiSound): void {
  switch (sound) {
    case "click":
      return playTone(1100, 520, 60, 0.22, "triangle");
    case "hover":
      return playTone(1900, 1600, 30, 0.07, "sine");
    case "rise":
      return playTone(380, 1250, 130, 0.14, "sine");
    case "drop":
      return playTone(620, 55, 1100, 0.2, "sine");
    case "chime":
      return playChime();
  }
}

/** Plays a sound only while the switch is on. */
export function playUiSound(sound: UiSound): void {
  if (uiSoundsOn()) playSound(sound);
}

const INTERACTIVE =
  'button, a[href], [role="button"], [role="tab"], [role^="menuitem"], [role="radio"], [role="switch"], [role="option"], select, summary, label[for]';

/** The interactive element an event target belongs to; none when it is disabled. */
export function interactiveElementOf(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const element = target.closest(INTERACTIVE);
  if (!element) return null;
  if ((element as HTMLButtonElement).disabled === true) return null;
  if (element.getAttribute("aria-disabled") === "true") return null;
  return element;
}

const HOVER_GAP_MS = 45;

/**
 * Installs the page-wide click and hover sounds on a document; returns the function that removes
 * them. `now` is injectable so tests can step the 45 ms hover limit.
 */
export function installUiSounds(doc: Document = document, now: () => number = () => performance.now()): () => void {
  let lastSeen: Element | null = null;
  let lastHoverAt = Number.NEGATIVE_INFINITY;
  const onDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    if (interactiveElementOf(event.target) && uiSoundsOn()) playSound("click");
  };
  const onOver = (event: PointerEvent) => {
    if (event.pointerType !== "mouse") return;
    const element = interactiveElementOf(event.target);
    if (element === lastSeen) return;
    lastSeen = element;
    if (!element || !uiSoundsOn() || element.closest("[data-own-hover-sound]")) return;
    const at = now();
    if (at - lastHoverAt < HOVER_GAP_MS) return;
    lastHoverAt = at;
    playSound("hover");
  };
  // The context is made ahead of the first sound, while the page is idle and shown with its
  // sounds on, and closed while it is hidden or its sounds are off.
  const wanted = () => uiSoundsOn() && doc.visibilityState !== "hidden";
  const follow = () => (wanted() ? prepareUiAudio() : releaseUiAudio());
  if (wanted()) prepareUiAudio();
  doc.addEventListener("pointerdown", onDown, true);
  doc.addEventListener("pointerover", onOver, true);
  doc.addEventListener("visibilitychange", follow);
  window.addEventListener(UI_SOUNDS_EVENT, follow);
  return () => {
    doc.removeEventListener("pointerdown", onDown, true);
    doc.removeEventListener("pointerover", onOver, true);
    doc.removeEventListener("visibilitychange", follow);
    window.removeEventListener(UI_SOUNDS_EVENT, follow);
  };
}
