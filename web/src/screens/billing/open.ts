// The pages the billing service hands back (checkout, portal, seat and top-up payments): only web
// addresses are opened, in the shell and in a browser alike; and the wait for a payment made there.
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../lib/api/texts.js";
import { BILLING_RETURN_EVENT } from "../../lib/desktop/deepLinks.js";
import { openInBrowser } from "../../lib/desktop/links.js";
import { BILLING_POLL_MS, isWebAddress, NOT_A_WEB_PAGE, PENDING_PAYMENT_WAIT_MS } from "./rules.js";

/** Opens `url` in the browser; an address that is not a web page is refused with its own sentence. */
export async function openBillingPage(url: string | null | undefined, showLink: boolean): Promise<boolean> {
  if (!isWebAddress(url)) throw new Error(NOT_A_WEB_PAGE);
  return openInBrowser(url, { showLink });
}

/** The sentence for a failed billing action. */
export const failureText = (failure: unknown) => (failure instanceof Error && failure.message === NOT_A_WEB_PAGE ? NOT_A_WEB_PAGE : errorMessage(failure));

/**
 * A payment the page waits for after sending the user to the payment page. The wait ends when
 * `settled` holds for what the page last loaded (`watched`), on a failed or cancelled return
 * link, or silently after the longest wait; meanwhile `reload` runs every few seconds. Every
 * return link reloads. Gives the payment waited for and the function that starts (or drops) it.
 */
export function usePaymentWait<P extends { since: number }>(watched: unknown, handlers: {
  reload(): void;
  settled(pending: P): boolean;
  onSettled(pending: P): void;
  onFailed(): void;
}): [P | null, (pending: P | null) => void] {
  const [pending, setPending] = useState<P | null>(null);
  // Counts the reloads asked for, so that the wait goes on (and still ends in time) when a
  // reload fails and what the page watches stays as it was.
  const [tick, setTick] = useState(0);
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    const onReturn = (event: Event) => {
      const status = (event as CustomEvent<{ status?: string }>).detail?.status;
      if (status === "failed" || status === "cancelled") {
        setPending(null);
        latest.current.onFailed();
      }
      latest.current.reload();
    };
    window.addEventListener(BILLING_RETURN_EVENT, onReturn);
    return () => window.removeEventListener(BILLING_RETURN_EVENT, onReturn);
  }, []);

  useEffect(() => {
    if (!pending) return;
    if (latest.current.settled(pending)) {
      setPending(null);
      latest.current.onSettled(pending);
      return;
    }
    const left = PENDING_PAYMENT_WAIT_MS - (Date.now() - pending.since);
    if (left <= 0) {
      setPending(null);
      return;
    }
    const timer = window.setTimeout(() => {
      if (Date.now() - pending.since < PENDING_PAYMENT_WAIT_MS) latest.current.reload();
      setTick((n) => n + 1);
    }, Math.min(BILLING_POLL_MS, left));
    return () => window.clearTimeout(timer);
  }, [pending, watched, tick]);

  return [pending, setPending];
}
