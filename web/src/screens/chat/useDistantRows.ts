// A long history need not keep thousands of messages drawn: the rows that lie screens away from
// what the user sees are drawn as empty rows of the height they had when they were last drawn,
// and are drawn again well before they come into view. Each height is the one measured, exactly,
// so the rows around it never move and the view keeps its place in engines without scroll
// anchoring; the engine styles, lays out, animates and hit-tests only the rows near the view.
// The row element itself stays (React keeps it across the swap), so one observer follows it.

import { useEffect, useState, type RefObject } from "react";

/** How far (px) beyond the top and the bottom of the view rows stay drawn. */
export const DRAWN_DISTANCE = 2_000;

/** The attribute that names a row's message; rows without it are never skipped. */
export const ROW_KEY = "data-row-key";

/** The heights (border box, px) of the rows drawn empty, by message id. */
export type DistantRows = ReadonlyMap<string, number>;

const NONE: DistantRows = new Map();

export interface RowSighting {
  key: string;
  /** Whether the row lies within the drawn distance of the view. */
  near: boolean;
  /** Its height now (border box, px). */
  height: number;
}

/**
 * The distant rows after `sightings`: rows that moved away keep the height they were seen with,
 * rows that came near are drawn again. The same map when nothing changed.
 */
export function nextDistantRows(rows: DistantRows, sightings: readonly RowSighting[]): DistantRows {
  const next = new Map(rows);
  for (const { key, near, height } of sightings) {
    if (near) next.delete(key);
    // A row of no height is not drawn at all (a closed panel): there is nothing to keep.
    else if (!next.has(key) && height > 0) next.set(key, height);
  }
  return sameRows(next, rows) ? rows : next;
}

function sameRows(a: DistantRows, b: DistantRows): boolean {
  if (a.size !== b.size) return false;
  for (const [key, height] of a) if (b.get(key) !== height) return false;
  return true;
}

/**
 * Watches the rows (children of `listRef` carrying `data-row-key`) inside the scrolling
 * `scrollRef`, and gives the rows to draw empty. `thread` names the list: a new one starts with
 * every row drawn.
 */
export function useDistantRows(thread: string, scrollRef: RefObject<HTMLElement | null>, listRef: RefObject<HTMLElement | null>): DistantRows {
  const [state, setState] = useState<{ thread: string; rows: DistantRows }>({ thread, rows: NONE });
  if (state.thread !== thread) setState({ thread, rows: NONE });

  useEffect(() => {
    const root = scrollRef.current;
    const list = listRef.current;
    if (!root || !list || typeof IntersectionObserver === "undefined" || typeof MutationObserver === "undefined") return;
    const rows = new IntersectionObserver(
      (entries) => {
        const sightings: RowSighting[] = [];
        for (const entry of entries) {
          const key = entry.target.getAttribute(ROW_KEY);
          // The view itself of no size (a closed panel) says nothing about where rows are.
          if (key === null || (!entry.isIntersecting && (entry.rootBounds?.height ?? 0) === 0)) continue;
          sightings.push({ key, near: entry.isIntersecting, height: entry.boundingClientRect.height });
        }
        setState((now) => {
          const next = nextDistantRows(now.rows, sightings);
          return next === now.rows ? now : { thread: now.thread, rows: next };
        });
      },
      { root, rootMargin: `${DRAWN_DISTANCE}px 0px` },
    );
    const isRow = (node: Node): node is Element => node instanceof Element && node.hasAttribute(ROW_KEY);
    for (const child of Array.from(list.children)) if (isRow(child)) rows.observe(child);
    const added = new MutationObserver((records) => {
      for (const record of records) {
        record.addedNodes.forEach((node) => isRow(node) && rows.observe(node));
        record.removedNodes.forEach((node) => isRow(node) && rows.unobserve(node));
      }
    });
    added.observe(list, { childList: true });
    return () => {
      added.disconnect();
      rows.disconnect();
    };
  }, [scrollRef, listRef]);

  return state.thread === thread ? state.rows : NONE;
}
