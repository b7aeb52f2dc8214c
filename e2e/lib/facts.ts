// Waiting for what happened rather than for a stretch of time: a busy machine makes every pause
// too short, so a test waits for a fact that can only come after the thing it looks at.
import type { Locator, Page, Response } from "playwright-core";

/**
 * Resolves once the page has drawn `count` more frames and run the tasks queued behind them:
 * whatever the page had queued when this was called (a state update, an effect, a render) has
 * run by then.
 */
export async function framesDrawn(page: Page, count = 2): Promise<void> {
  await page.evaluate(async (frames) => {
    for (let drawn = 0; drawn < frames; drawn++) {
      await new Promise<void>((done) => requestAnimationFrame(() => done()));
      // A task after the frame: the scheduler's and the effects' own tasks queued before it run first.
      await new Promise<void>((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(null);
      });
    }
  }, count);
}

/**
 * Runs `action` and resolves once the page has the whole answer to the first request it then
 * makes to an address matching `address`, and has drawn frames past it: what the page does with
 * that answer is on the screen when this resolves.
 */
export async function answerTaken(page: Page, address: RegExp, action: () => Promise<unknown>): Promise<Response> {
  const answered = page.waitForResponse((response) => address.test(response.url()));
  await action();
  const response = await answered;
  await response.finished();
  await framesDrawn(page);
  return response;
}

/** One API request as the stand-in in test mode logs it, once it has been answered. */
export interface LoggedRequest {
  method: string;
  path: string;
  query: string;
  status: number;
}

/** The API requests the stand-in at `serviceUrl` has answered since its last reset, in order. */
export async function requestsSeen(serviceUrl: string): Promise<LoggedRequest[]> {
  const answer = (await (await fetch(`${serviceUrl}/__test/requests`)).json()) as { data: LoggedRequest[] };
  return answer.data;
}

/**
 * Resolves with the first answer of `look` that `holds` accepts, asking again as each answer
 * comes back (with a breath between, for the page's own work); fails with `what` after a
 * generous 20 s.
 */
export async function until<T>(look: () => Promise<T>, holds: (seen: T) => boolean, what: string): Promise<T> {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const seen = await look();
    if (holds(seen)) return seen;
    if (Date.now() > deadline) throw new Error(`never seen: ${what}; last seen ${JSON.stringify(seen)}`);
    await new Promise((done) => setTimeout(done, 25));
  }
}

/** Resolves once the element of `locator` has stood still on the screen for three frames in a row. */
export async function standsStill(locator: Locator): Promise<void> {
  await locator.evaluate(async (element) => {
    let last = "";
    for (let still = 0; still < 3; ) {
      await new Promise<void>((done) => requestAnimationFrame(() => done()));
      const box = element.getBoundingClientRect();
      const now = `${box.x},${box.y},${box.width},${box.height}`;
      still = now === last ? still + 1 : 0;
      last = now;
    }
  });
}
