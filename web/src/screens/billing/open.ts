// Opening the pages the billing service hands back (checkout, portal, seat and top-up payments):
// only web addresses are opened, in the shell and in a browser alike.
import { errorMessage } from "../../lib/api/texts.js";
import { openInBrowser } from "../../lib/desktop/links.js";
import { isWebAddress, NOT_A_WEB_PAGE } from "./rules.js";

/** Opens `url` in the browser; an address that is not a web page is refused with its own sentence. */
export async function openBillingPage(url: string | null | undefined, showLink: boolean): Promise<boolean> {
  if (!isWebAddress(url)) throw new Error(NOT_A_WEB_PAGE);
  return openInBrowser(url, { showLink });
}

/** The sentence for a failed billing action. */
export const failureText = (failure: unknown) => (failure instanceof Error && failure.message === NOT_A_WEB_PAGE ? NOT_A_WEB_PAGE : errorMessage(failure));
