import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useScrollPin } from "./useScrollPin.js";

/** A scrolling box whose heights the test sets; scrollTop is clamped as a browser clamps it. */
function box(scrollHeight: number, clientHeight: number) {
  const el = document.createElement("div");
  let top = 0;
  let height = scrollHeight;
  Object.defineProperty(el, "clientHeight", { get: () => clientHeight });
  Object.defineProperty(el, "scrollHeight", { get: () => height });
  Object.defineProperty(el, "scrollTop", {
    get: () => top,
    set: (value: number) => (top = Math.max(0, Math.min(value, height - clientHeight))),
  });
  return { el, grow: (by: number) => (height += by) };
}

describe("useScrollPin", () => {
  it.each([
    // The content grows below after the list reached the bottom, and the late scroll event of
    // that scroll arrives only then: the list still follows.
    ["content grown below before the scroll event", (_el: HTMLElement, grow: (by: number) => void) => grow(200), true],
    // The user scrolls up to read: the list lets go.
    ["the user scrolling up", (el: HTMLElement) => (el.scrollTop -= 200), false],
  ])("%s", (_name, change, stillFollowing) => {
    const { el, grow } = box(1000, 500);
    const { result } = renderHook(() => useScrollPin("thread", []));
    result.current.scrollRef.current = el as HTMLDivElement;
    act(() => result.current.jump(false));
    act(() => result.current.onScroll());
    expect(el.scrollTop).toBe(500);
    change(el, grow);
    act(() => result.current.onScroll());
    expect(result.current.following).toBe(stillFollowing);
  });
});
