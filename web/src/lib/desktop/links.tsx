// Opening outside pages in the system browser, and the one page-wide toast that offers the
// link to copy when the browser may not have opened it.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { invoke, isInShell } from "./bridge.js";
import { onBillingReturn, onMcpConnected } from "./deepLinks.js";
import "./desktop.css";

/** The only kinds of link a browser window is asked to open. */
const BROWSER_SCHEMES: ReadonlySet<string> = new Set(["http:", "https:", "mailto:", "tel:"]);

export function isOpenableLink(url: string): boolean {
  try {
    return BROWSER_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

/**
 * Opens `url` outside the page. In a browser only web, mail and phone links are opened, so a
 * service-supplied `javascript:` or `file:` address can never run or reach local files.
 */
export async function openExternally(url: string): Promise<boolean> {
  if (!isInShell()) {
    if (!isOpenableLink(url)) return false;
    try {
      window.open(url, "_blank", "noopener,noreferrer");
    } catch {
      return false;
    }
    return true;
  }
  try {
    await invoke("open_external", { url });
    return true;
  } catch {
    console.warn("open_external failed");
  }
  try {
    await invoke("plugin:opener|open_url", { url });
    return true;
  } catch {
    console.warn("opener failed");
    return false;
  }
}

export interface LinkToastState {
  url: string;
  failed: boolean;
  /** The link starts a round trip (a sign-in, a payment) whose return link ends it. */
  awaitsReturn?: boolean;
}

let toast: LinkToastState | null = null;
let toastSerial = 0;
const toastListeners = new Set<() => void>();

function showToast(next: LinkToastState | null): void {
  toast = next;
  toastSerial += 1;
  for (const listener of [...toastListeners]) listener();
}

export function currentLinkToast(): LinkToastState | null {
  return toast;
}

export function closeLinkToast(): void {
  showToast(null);
}

/**
 * Opens `url` in the system browser. With `showLink` the link stays offered until its return
 * link comes back (an app sign-in and a checkout are used once, so it is no use after that).
 */
export async function openInBrowser(url: string, { showLink = false }: { showLink?: boolean } = {}): Promise<boolean> {
  const opened = await openExternally(url);
  if (!opened || showLink) showToast({ url, failed: !opened, awaitsReturn: showLink });
  return opened;
}

export async function openAndShowLink(url: string): Promise<boolean> {
  const awaitsReturn = toast?.url === url && toast.awaitsReturn === true;
  const opened = await openExternally(url);
  showToast({ url, failed: !opened, awaitsReturn });
  return opened;
}

/** A return link ends the round trip the offered link started. */
function closeOnReturn(): void {
  if (toast?.awaitsReturn) showToast(null);
}

export async function copyText(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

function subscribeToast(listener: () => void): () => void {
  toastListeners.add(listener);
  return () => {
    toastListeners.delete(listener);
  };
}

type CopyState = "idle" | "copied" | "failed";

/** The custom property that tells the window's frames how much room the toast takes at the bottom. */
export const TOAST_ROOM = "--vesko-link-toast-room";

/**
 * While the toast shows, the frames below it end above it (desktop.css), so it never covers
 * what a screen shows at its bottom, such as the line that says the browser didn't open.
 */
function useToastRoom(box: React.RefObject<HTMLElement | null>, shown: boolean) {
  useLayoutEffect(() => {
    const root = document.documentElement;
    const element = box.current;
    if (!shown || !element) return;
    const measure = () => root.style.setProperty(TOAST_ROOM, `${Math.ceil(element.getBoundingClientRect().height) + 36}px`);
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      root.style.removeProperty(TOAST_ROOM);
    };
  }, [box, shown]);
}

export function LinkToast() {
  const serial = useSyncExternalStore(subscribeToast, () => toastSerial, () => 0);
  const state = useSyncExternalStore(subscribeToast, currentLinkToast, () => null);
  // Each new toast starts with a fresh copy state: the state is keyed by the toast's serial.
  const [copy, setCopy] = useState<{ serial: number; state: CopyState }>({ serial, state: "idle" });
  const [opening, setOpening] = useState(false);
  useEffect(() => setOpening(false), [serial]);
  useEffect(() => {
    const stops = [onBillingReturn(closeOnReturn), onMcpConnected(closeOnReturn)];
    return () => stops.forEach((stop) => stop());
  }, []);
  const box = useRef<HTMLElement>(null);
  useToastRoom(box, Boolean(state));
  if (!state) return null;
  const copyState = copy.serial === serial ? copy.state : "idle";
  return (
    <section
      ref={box}
      className="vesko-link-toast"
      role={state.failed ? "alert" : "status"}
      aria-label="Link to open in your browser"
    >
      <h2>{state.failed ? "Your browser didn't open" : "Opened in your browser"}</h2>
      <p>
        {state.failed
          ? "Open the link yourself, or copy it into your browser."
          : "Nothing showed up? Open it again, or copy the link into your browser."}
      </p>
      <div className="vesko-link-url">{state.url}</div>
      {copyState === "failed" && (
        <p className="vesko-desk-error">Couldn't copy. Select the link above and copy it.</p>
      )}
      <div className="vesko-link-actions">
        <button
          type="button"
          className="vesko-desk-button"
          data-primary=""
          disabled={opening}
          onClick={() => {
            setOpening(true);
            void openAndShowLink(state.url).finally(() => setOpening(false));
          }}
        >
          Open in browser
        </button>
        <button
          type="button"
          className="vesko-desk-button"
          onClick={() => {
            void copyText(state.url).then((done) => setCopy({ serial, state: done ? "copied" : "failed" }));
          }}
        >
          {copyState === "copied" ? "Copied" : "Copy link"}
        </button>
        <button type="button" className="vesko-desk-button" onClick={closeLinkToast}>
          Close
        </button>
      </div>
    </section>
  );
}
