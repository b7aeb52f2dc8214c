// How the crew section shares a narrow window: the chat keeps a readable column, so an open
// crew list folds to its strip of faces while a side panel needs the room, and the side panel
// is never wider than the window leaves it.
import { useLayoutEffect, useState } from "react";
import { LIST_COLLAPSED } from "./crewLogic.js";

/** The narrowest chat column the crew section leaves. */
export const CHAT_MIN_WIDTH = 360;
/** The dashboard's rail of sections. */
export const RAIL_WIDTH = 56;

/** Whether an open list of `listWidth` gives way to a side panel of `asideWidth` in a window of `windowWidth`. */
export function listFolds(windowWidth: number, listWidth: number, asideWidth: number): boolean {
  return asideWidth > 0 && windowWidth - RAIL_WIDTH - listWidth - asideWidth < CHAT_MIN_WIDTH;
}

/** The side panel's width: the one chosen, unless the window leaves less beside a folded list and the chat. */
export function fittedAsideWidth(windowWidth: number, chosen: number, min: number): number {
  return Math.max(min, Math.min(chosen, windowWidth - RAIL_WIDTH - LIST_COLLAPSED - CHAT_MIN_WIDTH));
}

/** The window's inner width, following every resize. */
export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useLayoutEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    onResize();
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return width;
}

/**
 * The element's width (0 without one), measured again whenever it changes size and on every
 * window resize, so a missed observer report never leaves a stale figure.
 */
export function useElementWidth(element: HTMLElement | null): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    if (!element) {
      setWidth(0);
      return;
    }
    const measure = () => setWidth(element.getBoundingClientRect().width);
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    // A panel put into the element changes its children before it changes its size.
    const children = typeof MutationObserver === "undefined" ? null : new MutationObserver(measure);
    children?.observe(element, { childList: true });
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      children?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [element]);
  return width;
}
