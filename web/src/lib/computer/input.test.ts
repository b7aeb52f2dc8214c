import { describe, expect, it } from "vitest";
import {
  createMoveThrottle,
  inputModifiers,
  keyDownInput,
  keyUpInput,
  mouseButton,
  mouseInput,
  moveInput,
  pasteInput,
  screenPoint,
  wheelInput,
  type KeyEventLike,
  type ModifierKeys,
} from "./input.js";

const none: ModifierKeys = { altKey: false, ctrlKey: false, metaKey: false, shiftKey: false };
const view = { left: 100, top: 50, width: 640, height: 400 };
const at = (clientX: number, clientY: number) => ({ ...none, clientX, clientY });
const key = (k: string, code: string, keyCode: number, mods: Partial<ModifierKeys> = {}): KeyEventLike => ({
  ...none,
  ...mods,
  key: k,
  code,
  keyCode,
});

describe("inputModifiers", () => {
  it.each([
    [{}, 0],
    [{ altKey: true }, 1],
    [{ ctrlKey: true }, 2],
    [{ metaKey: true }, 4],
    [{ shiftKey: true }, 8],
    [{ ctrlKey: true, shiftKey: true }, 10],
    [{ altKey: true, ctrlKey: true, metaKey: true, shiftKey: true }, 15],
  ])("%j gives %i", (mods, bits) => {
    expect(inputModifiers({ ...none, ...mods })).toBe(bits);
  });
});

describe("screenPoint", () => {
  it.each([
    ["top-left corner", 100, 50, 0, 0],
    ["bottom-right corner", 740, 450, 1280, 800],
    ["centre", 420, 250, 640, 400],
    ["a rounded position", 100.3, 50.3, 1, 1],
    ["left of and above the view", 20, -10, 0, 0],
    ["right of and below the view", 2000, 999, 1280, 800],
  ])("%s", (_, clientX, clientY, x, y) => {
    expect(screenPoint({ clientX, clientY }, view)).toEqual({ x, y });
  });

  it("gives the origin for a view with no size yet", () => {
    expect(screenPoint({ clientX: 5, clientY: 5 }, { left: 0, top: 0, width: 0, height: 0 })).toEqual({ x: 0, y: 0 });
  });
});

describe("mouse and wheel input", () => {
  it("a click at the bottom-right corner of a 640 x 400 view goes to 1280 x 800", () => {
    expect(mouseInput("down", { ...at(740, 450), button: 0, detail: 1 }, view)).toEqual({
      type: "mouse",
      action: "down",
      x: 1280,
      y: 800,
      button: "left",
      clicks: 1,
      modifiers: 0,
    });
  });

  it.each([
    [0, "left"],
    [1, "middle"],
    [2, "right"],
    [3, "left"],
    [-1, "left"],
  ] as const)("button %i is %s", (button, name) => {
    expect(mouseButton(button)).toBe(name);
  });

  it("counts clicks, 1 when the event has none, and carries modifiers", () => {
    const double = mouseInput("up", { ...at(100, 50), button: 2, detail: 2, shiftKey: true }, view);
    expect(double).toMatchObject({ action: "up", button: "right", clicks: 2, modifiers: 8 });
    expect(mouseInput("down", { ...at(100, 50), button: 0, detail: 0 }, view)).toMatchObject({ clicks: 1 });
  });

  it("moves and wheels carry the scaled point", () => {
    expect(moveInput({ ...at(420, 250), altKey: true }, view)).toEqual({ type: "mouse", action: "move", x: 640, y: 400, modifiers: 1 });
    expect(wheelInput({ ...at(420, 250), deltaX: -3, deltaY: 120 }, view)).toEqual({
      type: "wheel",
      x: 640,
      y: 400,
      dx: -3,
      dy: 120,
      modifiers: 0,
    });
  });
});

describe("key input", () => {
  it.each([
    ["Shift+a", key("A", "KeyA", 65, { shiftKey: true }), { key: "A", text: "A", modifiers: 8 }],
    ["a", key("a", "KeyA", 65), { key: "a", text: "a", modifiers: 0 }],
    ["Ctrl+C", key("c", "KeyC", 67, { ctrlKey: true }), { key: "c", text: "", modifiers: 2 }],
    ["Cmd+A", key("a", "KeyA", 65, { metaKey: true }), { key: "a", text: "", modifiers: 4 }],
    ["Enter", key("Enter", "Enter", 13), { key: "Enter", text: "\r", modifiers: 0 }],
    ["Ctrl+Enter", key("Enter", "Enter", 13, { ctrlKey: true }), { text: "\r", modifiers: 2 }],
    ["Backspace", key("Backspace", "Backspace", 8), { text: "", key_code: 8 }],
    ["ArrowLeft", key("ArrowLeft", "ArrowLeft", 37), { text: "" }],
    ["a space", key(" ", "Space", 32), { text: " " }],
    ["Alt+é", key("é", "KeyE", 69, { altKey: true }), { text: "é", modifiers: 1 }],
    ["an emoji", key("😀", "", 0), { text: "😀" }],
  ])("%s", (_, event, expected) => {
    expect(keyDownInput(event)).toMatchObject({ type: "key", action: "down", code: event.code, key_code: event.keyCode, ...expected });
  });

  it.each([
    ["Ctrl+V", key("v", "KeyV", 86, { ctrlKey: true })],
    ["Cmd+V", key("v", "KeyV", 86, { metaKey: true })],
    ["Ctrl+Shift+V", key("V", "KeyV", 86, { ctrlKey: true, shiftKey: true })],
  ])("%s is left to the browser for its paste", (_, event) => {
    expect(keyDownInput(event)).toBeNull();
  });

  it("a plain v is typed", () => {
    expect(keyDownInput(key("v", "KeyV", 86))).toMatchObject({ text: "v" });
  });

  it("key up carries no text", () => {
    expect(keyUpInput(key("A", "KeyA", 65, { shiftKey: true }))).toEqual({
      type: "key",
      action: "up",
      key: "A",
      code: "KeyA",
      key_code: 65,
      modifiers: 8,
    });
  });

  it("paste sends the clipboard text, nothing when empty", () => {
    expect(pasteInput("hello\nworld")).toEqual({ type: "text", text: "hello\nworld" });
    expect(pasteInput("")).toBeNull();
  });
});

describe("createMoveThrottle", () => {
  it("sends one of 20 moves within 40 ms", () => {
    const allow = createMoveThrottle();
    const sent = Array.from({ length: 20 }, (_, i) => allow(1000 + i * 2)).filter(Boolean);
    expect(sent).toHaveLength(1);
  });

  it("drops moves inside the interval and sends the next one after it", () => {
    const allow = createMoveThrottle(50);
    expect([0, 49, 50, 60, 99, 100, 180].map(allow)).toEqual([true, false, true, false, false, true, true]);
  });
});
