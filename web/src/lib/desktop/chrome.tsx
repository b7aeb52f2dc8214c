// The window's own chrome: the shell's window has no native decorations, so the page draws
// Minimize, Maximize/Restore and Close, and marks the strips that move the window.
import { useEffect, useState, useSyncExternalStore } from "react";
import { invoke, invokeQuietly, isInShell, listenToShell } from "./bridge.js";
import "./desktop.css";

export type WindowChromeMode = "mac" | "custom" | "none";

/** The attribute the shell's drag handling looks for; spread it on a header: `{...DRAG_REGION}`. */
export const DRAG_REGION = { "data-drag-region": "" } as const;

function looksLikeMac(): boolean {
  const agent = typeof navigator === "undefined" ? "" : navigator.userAgent;
  return /mac/i.test(agent);
}

export function initialChromeMode(): WindowChromeMode {
  if (!isInShell()) return "none";
  return looksLikeMac() ? "mac" : "custom";
}

let mode: WindowChromeMode | null = null;
let asked = false;
const modeListeners = new Set<() => void>();

function currentMode(): WindowChromeMode {
  mode ??= initialChromeMode();
  return mode;
}

function publishMode(next: WindowChromeMode): void {
  if (next === mode) return;
  mode = next;
  for (const listener of [...modeListeners]) listener();
}

/** Asks the window once whether it is decorated; a failed question changes nothing. */
function askDecoration(): void {
  if (asked || !isInShell()) return;
  asked = true;
  invoke("plugin:window|is_decorated").then(
    (decorated) => {
      if (typeof decorated !== "boolean") return;
      publishMode(decorated ? (looksLikeMac() ? "mac" : "none") : "custom");
    },
    () => {},
  );
}

function subscribeMode(listener: () => void): () => void {
  modeListeners.add(listener);
  askDecoration();
  return () => {
    modeListeners.delete(listener);
  };
}

export function useWindowChromeMode(): WindowChromeMode {
  return useSyncExternalStore(subscribeMode, currentMode, () => "none");
}

/** For tests: forget the decided mode so the next reader decides again. */
export function resetWindowChromeMode(): void {
  mode = null;
  asked = false;
}

// Embedded button sets count themselves so the floating set knows to stay away.
let embedded = 0;
const embeddedListeners = new Set<() => void>();
function changeEmbedded(delta: number): void {
  embedded += delta;
  for (const listener of [...embeddedListeners]) listener();
}
function subscribeEmbedded(listener: () => void): () => void {
  embeddedListeners.add(listener);
  return () => {
    embeddedListeners.delete(listener);
  };
}

function useMaximized(active: boolean): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!active) return;
    let live = true;
    const ask = () => {
      invoke("plugin:window|is_maximized").then(
        (value) => {
          if (live && typeof value === "boolean") setMaximized(value);
        },
        () => {},
      );
    };
    ask();
    let stop: (() => void) | null = null;
    void listenToShell("window://resized", ask).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, [active]);
  return maximized;
}

const icons = {
  minimize: <path d="M0 5.5h10" />,
  maximize: <rect x="0.5" y="0.5" width="9" height="9" />,
  restore: (
    <>
      <rect x="0.5" y="2.5" width="7" height="7" />
      <path d="M2.5 2.5v-2h7v7h-2" />
    </>
  ),
  close: <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" />,
};

function LineIcon({ name }: { name: keyof typeof icons }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1" aria-hidden="true">
      {icons[name]}
    </svg>
  );
}

export interface WindowButtonsProps {
  height?: number;
  floating?: boolean;
}

export function WindowButtons({ height = 48, floating = false }: WindowButtonsProps) {
  const chrome = useWindowChromeMode();
  const shown = chrome === "custom";
  const maximized = useMaximized(shown);
  useEffect(() => {
    if (!shown || floating) return;
    changeEmbedded(1);
    return () => changeEmbedded(-1);
  }, [shown, floating]);
  if (!shown) return null;
  const middle = maximized ? "Restore" : "Maximize";
  return (
    <div className="vesko-window-buttons" style={{ height }}>
      <button type="button" className="vesko-window-button" aria-label="Minimize" title="Minimize" style={{ height }}
        onClick={() => void invokeQuietly("plugin:window|minimize")}>
        <LineIcon name="minimize" />
      </button>
      <button type="button" className="vesko-window-button" aria-label={middle} title={middle} style={{ height }}
        onClick={() => void invokeQuietly("plugin:window|toggle_maximize")}>
        <LineIcon name={maximized ? "restore" : "maximize"} />
      </button>
      <button type="button" className="vesko-window-button vesko-window-close" aria-label="Close" title="Close" style={{ height }}
        onClick={() => void invokeQuietly("plugin:window|close")}>
        <LineIcon name="close" />
      </button>
    </div>
  );
}

/** The fallback set at the top right, shown while no screen carries its own buttons. */
export function FloatingWindowButtons() {
  const chrome = useWindowChromeMode();
  const count = useSyncExternalStore(subscribeEmbedded, () => embedded, () => 0);
  if (chrome !== "custom" || count > 0) return null;
  return (
    <div className="vesko-window-buttons-floating">
      <WindowButtons height={36} floating />
    </div>
  );
}
