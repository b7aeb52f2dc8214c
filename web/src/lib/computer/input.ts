// Turns the user's mouse, wheel, key and paste actions on a live screen view into the input
// messages of the screen socket. Everything here is pure, so the view only wires events to it.

/** The remote screen's size in logical pixels; views keep its aspect ratio. */
export const SCREEN_WIDTH = 1280;
export const SCREEN_HEIGHT = 800;

/** Pointer moves are thinned to one per this many milliseconds. */
export const MOVE_INTERVAL_MS = 50;

export interface ModifierKeys {
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** The view's box on the page, as `getBoundingClientRect` gives it. */
export interface ViewBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PointerEventLike extends ModifierKeys {
  clientX: number;
  clientY: number;
}

export interface MouseEventLike extends PointerEventLike {
  button: number;
  detail: number;
}

export interface WheelEventLike extends PointerEventLike {
  deltaX: number;
  deltaY: number;
}

export interface KeyEventLike extends ModifierKeys {
  key: string;
  code: string;
  keyCode: number;
}

export type MouseButton = "left" | "middle" | "right";

export type ScreenInput =
  | { type: "mouse"; action: "down" | "up"; x: number; y: number; button: MouseButton; clicks: number; modifiers: number }
  | { type: "mouse"; action: "move"; x: number; y: number; modifiers: number }
  | { type: "wheel"; x: number; y: number; dx: number; dy: number; modifiers: number }
  | { type: "key"; action: "down"; key: string; code: string; key_code: number; text: string; modifiers: number }
  | { type: "key"; action: "up"; key: string; code: string; key_code: number; modifiers: number }
  | { type: "text"; text: string };

/** Alt 1, Ctrl 2, Meta 4, Shift 8, added together. */
export function inputModifiers(keys: ModifierKeys): number {
  return (keys.altKey ? 1 : 0) + (keys.ctrlKey ? 2 : 0) + (keys.metaKey ? 4 : 0) + (keys.shiftKey ? 8 : 0);
}

function scaled(offset: number, size: number, full: number): number {
  if (!(size > 0)) return 0;
  const value = Math.round((offset / size) * full);
  // A drag that ends outside the view still lands on the screen's edge.
  return Math.min(full, Math.max(0, value));
}

/** The pointer's position inside the view, scaled to the remote screen and kept on it. */
export function screenPoint(pointer: { clientX: number; clientY: number }, box: ViewBox): { x: number; y: number } {
  return {
    x: scaled(pointer.clientX - box.left, box.width, SCREEN_WIDTH),
    y: scaled(pointer.clientY - box.top, box.height, SCREEN_HEIGHT),
  };
}

/** The browser's button number: 1 middle, 2 right, anything else left. */
export function mouseButton(button: number): MouseButton {
  return button === 1 ? "middle" : button === 2 ? "right" : "left";
}

export function mouseInput(action: "down" | "up", event: MouseEventLike, box: ViewBox): ScreenInput {
  return {
    type: "mouse",
    action,
    ...screenPoint(event, box),
    button: mouseButton(event.button),
    clicks: event.detail > 0 ? event.detail : 1,
    modifiers: inputModifiers(event),
  };
}

export function moveInput(event: PointerEventLike, box: ViewBox): ScreenInput {
  return { type: "mouse", action: "move", ...screenPoint(event, box), modifiers: inputModifiers(event) };
}

export function wheelInput(event: WheelEventLike, box: ViewBox): ScreenInput {
  return {
    type: "wheel",
    ...screenPoint(event, box),
    dx: event.deltaX,
    dy: event.deltaY,
    modifiers: inputModifiers(event),
  };
}

/** Ctrl+V or Cmd+V: left to the browser so that its paste event, with the clipboard, follows. */
export function isPasteShortcut(event: KeyEventLike): boolean {
  return (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "v";
}

/** The text a key types on the remote screen: itself when one character, "\r" for Enter. */
export function keyText(event: KeyEventLike): string {
  if (event.key === "Enter") return "\r";
  if (event.ctrlKey || event.metaKey) return "";
  return Array.from(event.key).length === 1 ? event.key : "";
}

/** The key-down message, or null when the key is left to the browser (the paste shortcut). */
export function keyDownInput(event: KeyEventLike): ScreenInput | null {
  if (isPasteShortcut(event)) return null;
  return {
    type: "key",
    action: "down",
    key: event.key,
    code: event.code,
    key_code: event.keyCode,
    text: keyText(event),
    modifiers: inputModifiers(event),
  };
}

export function keyUpInput(event: KeyEventLike): ScreenInput {
  return { type: "key", action: "up", key: event.key, code: event.code, key_code: event.keyCode, modifiers: inputModifiers(event) };
}

/** The clipboard's plain text as a text event; nothing for an empty clipboard. */
export function pasteInput(text: string): ScreenInput | null {
  return text === "" ? null : { type: "text", text };
}

/**
 * Thins pointer moves: answers true for a move that should be sent, at most one per interval.
 * Moves inside the interval are dropped, not delayed, so no stale position arrives late.
 */
export function createMoveThrottle(interval = MOVE_INTERVAL_MS): (now: number) => boolean {
  let last = Number.NEGATIVE_INFINITY;
  return (now) => {
    if (now - last < interval) return false;
    last = now;
    return true;
  };
}
