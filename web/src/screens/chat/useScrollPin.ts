// Keeps a scrolling list at its bottom while the user follows it, and lets go as soon as they
// scroll up to read.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

/** Within this distance of the bottom the list counts as followed. */
export const FOLLOW_DISTANCE = 80;

export function distanceFromBottom(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): number {
  return el.scrollHeight - el.scrollTop - el.clientHeight;
}

/**
 * `key` names the thread: a new key jumps to the bottom. `changes` are the values whose change
 * (new messages, streaming on or off) should keep a followed list at its bottom.
 */
export function useScrollPin(key: string, changes: readonly unknown[]) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const contentRef = useRef<HTMLDivElement | null>(null);
  const following = useRef(true);
  // While a smooth jump runs, its own scroll events must not count as the user leaving.
  const jumping = useRef(false);
  const [atBottom, setAtBottom] = useState(true);
  // Where the list was last seen (by a scroll event, or our own scroll): only a move up from
  // there is the user leaving the bottom.
  const lastTop = useRef(0);

  const toBottom = useCallback((smooth: boolean) => {
    const el = scrollRef.current;
    if (!el) return;
    if (smooth && typeof el.scrollTo === "function") el.scrollTo({ top: el.scrollHeight, behavior: "smooth" });
    else {
      el.scrollTop = el.scrollHeight;
      lastTop.current = el.scrollTop;
    }
  }, []);

  const jump = useCallback(
    (smooth = false) => {
      following.current = true;
      jumping.current = smooth;
      setAtBottom(true);
      toBottom(smooth);
    },
    [toBottom],
  );

  const onScroll = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    const up = el.scrollTop < lastTop.current;
    lastTop.current = el.scrollTop;
    const follow = distanceFromBottom(el) < FOLLOW_DISTANCE;
    if (jumping.current) {
      if (!follow) return;
      jumping.current = false;
    }
    // The event of our own scroll to the bottom can come after the content has grown below (a
    // row that loads its part late); that is no reason to stop following.
    if (following.current && !follow && !up) return;
    following.current = follow;
    setAtBottom(follow);
  }, []);

  /** Stops following the bottom, as when a place further up is being shown. */
  const release = useCallback(() => {
    following.current = false;
    jumping.current = false;
    setAtBottom(false);
  }, []);

  useLayoutEffect(() => {
    jump(false);
  }, [key, jump]);

  useLayoutEffect(() => {
    if (following.current) toBottom(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, changes);

  useEffect(() => {
    const el = scrollRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (following.current) toBottom(false);
    });
    observer.observe(el);
    if (contentRef.current) observer.observe(contentRef.current);
    return () => observer.disconnect();
  }, [toBottom]);

  return { scrollRef, contentRef, following: atBottom, onScroll, jump, release };
}
