// Where a link click in rendered content goes. The page's shell wiring sets the opener that
// hands addresses to the user's browser; until then links open in a new browsing context.

import type { MouseEvent } from "react";
import { isSafeHref } from "../../lib/markdown";

type LinkOpener = (url: string) => void;

let opener: LinkOpener = (url) => {
  window.open(url, "_blank", "noopener,noreferrer");
};

/** Sets what opens a link clicked inside rendered content. */
export function setLinkOpener(open: LinkOpener): void {
  opener = open;
}

/** Opens a content link; addresses other than http, https and mailto are never opened. */
export function openContentLink(url: string): void {
  if (isSafeHref(url)) opener(url);
}

/**
 * For markup drawn by an engine: a click (any button) inside an anchor never follows it. The
 * sanitiser already removes every link address; this keeps the page in place regardless.
 */
export function keepClicksInPage(event: MouseEvent<HTMLElement>): void {
  if (event.target instanceof Element && event.target.closest("a")) event.preventDefault();
}
