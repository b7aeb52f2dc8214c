// Long histories are drawn from the newest end: the chat first draws the last page of messages
// and adds older pages as the user scrolls up towards them, keeping what they look at in place.

import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** Messages drawn at first, and added each time the user nears the top. */
export const MESSAGE_PAGE = 120;
/** How close to the top (px) the user comes before the next older page is drawn. */
export const REVEAL_DISTANCE = 400;

/** The index of the first message to draw. */
export function firstShown(total: number, shown: number): number {
  return Math.max(0, total - shown);
}

export function useOlderMessages(key: string, total: number, scrollRef: RefObject<HTMLElement | null>) {
  const [state, setState] = useState({ key, shown: MESSAGE_PAGE, total });
  // A new thread starts again from its newest page. Messages that arrive at the end are added
  // to what is drawn, so the oldest drawn message stays put while the user reads above.
  let shown = state.shown;
  if (state.key !== key) shown = MESSAGE_PAGE;
  else if (total > state.total && state.total > 0) shown += total - state.total;
  if (state.key !== key || state.total !== total || state.shown !== shown) setState({ key, shown, total });
  const anchor = useRef<{ height: number; top: number } | null>(null);

  const onScroll = useCallback(() => {
    const el = scrollRef.current;
    if (!el || el.scrollTop > REVEAL_DISTANCE || shown >= total || anchor.current) return;
    anchor.current = { height: el.scrollHeight, top: el.scrollTop };
    setState({ key, shown: shown + MESSAGE_PAGE, total });
  }, [key, scrollRef, shown, total]);

  // Keep the messages the user was reading where they were once the older page is drawn.
  useLayoutEffect(() => {
    const el = scrollRef.current;
    const before = anchor.current;
    anchor.current = null;
    if (!el || !before) return;
    el.scrollTop = before.top + (el.scrollHeight - before.height);
  }, [shown, scrollRef]);

  return { first: firstShown(total, shown), onScroll };
}
