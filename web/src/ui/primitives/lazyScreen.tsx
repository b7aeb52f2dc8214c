// Screens a user meets now and then are their own chunks, loaded where they are first shown.
// One mechanism for all of them: the first showing starts the load and shows a loading state,
// later showings (and preloads) share it, and a failed load is forgotten, so the error state's
// "Try again" or the next showing loads it afresh instead of failing for the page's life.

import { useEffect, useState, type ComponentType, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { DEFAULT_ERROR_TEXT } from "../../lib/api/texts";
import { loadOnce } from "../content/lazy";
import { Button, Notice } from "./basic";
import { ListSkeleton, LoadingRegion, Skeleton } from "./skeletons";

export interface LazyShowing {
  /** What shows while the chunk loads; a list skeleton unless given. */
  fallback?: ReactNode;
}

export type LazyScreen<P> = ComponentType<P & LazyShowing> & {
  /** Starts loading without showing anything (for a place the user is about to open). */
  preload(): Promise<unknown>;
};

export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): LazyScreen<P> {
  const get = loadOnce(load);
  // Once loaded, every later showing draws the screen at once, with no loading state between.
  let loaded: ComponentType<P> | null = null;
  const preload = () =>
    get().then((screen) => {
      loaded = screen;
      return screen;
    });

  function Screen(props: P & LazyShowing) {
    const { fallback, ...rest } = props;
    const [, setReady] = useState(0);
    const [failed, setFailed] = useState(false);
    const [attempt, setAttempt] = useState(0);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      preload().then(
        () => live && setReady((n) => n + 1),
        () => live && setFailed(true),
      );
      return () => {
        live = false;
      };
    }, [attempt]);

    const Loaded = loaded;
    if (Loaded) return <Loaded {...(rest as P)} />;
    if (failed) {
      return (
        <div className="vesko-lazy-failed">
          <Notice tone="error">{DEFAULT_ERROR_TEXT}</Notice>
          <Button
            variant="outline"
            onClick={() => {
              setFailed(false);
              setAttempt((n) => n + 1);
            }}
          >
            Try again
          </Button>
        </div>
      );
    }
    return <>{fallback === undefined ? <ListSkeleton rows={6} label="Loading…" /> : fallback}</>;
  }
  return Object.assign(Screen, { preload });
}

/**
 * What a dialog shows while its chunk loads: the dimmed window and an empty box of about the
 * dialog's size. It takes no focus, so the dialog that replaces it still gives the focus back to
 * whatever had it before it opened.
 */
export function LoadingDialog({ width = 420, height = 220, align = "center" }: { width?: number; height?: number; align?: "center" | "top" }) {
  return createPortal(
    <div className={align === "top" ? "vk-backdrop vk-backdrop-top" : "vk-backdrop vk-backdrop-center"}>
      <div className="vk-dialog vesko-lazy-dialog" style={{ width, minHeight: height, maxWidth: "calc(100vw - 32px)", maxHeight: "85vh" }}>
        <LoadingRegion label="Loading…">
          <Skeleton width="45%" height={18} />
          <Skeleton width="85%" height={12} />
          <Skeleton width="100%" height={34} />
          <Skeleton width="100%" height={34} />
        </LoadingRegion>
      </div>
    </div>,
    document.body,
  );
}
