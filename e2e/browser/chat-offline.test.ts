// Sending while the service is away, in real Chromium against the stand-in: with the login near
// its end, the token refresh unreachable and the chat socket dropped, a message stays queued and
// shows as not sent (never "You're signed out."), then goes out once the refresh works again;
// and a draft in the message box survives reloading the page.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { launchChromium, outputPath, ROOT } from "../lib/browser.ts";
import { framesDrawn } from "../lib/facts.ts";
import { lastReply, messageBox, sendMessage } from "../lib/chat-page.ts";
import { startService, type RunningService } from "../service/main.ts";

const PAGES = resolve(ROOT, "web/dist-pages");
const NOT_SENT_YET = "Not sent yet. It goes out when the connection is back.";

describe("sending while the service is away", () => {
  let browser: Browser;
  let service: RunningService;
  let page: Page;

  const control = async (path: string, body: unknown) => {
    const response = await fetch(`${service.url}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
    assert.equal(response.status, 200, `${path} answered ${response.status}`);
  };
  const sentMessages = async (): Promise<string[]> => {
    const log = (await (await fetch(`${service.url}/__test/chat/actions`)).json()) as { data: { action: Record<string, unknown> }[] };
    return log.data.map((entry) => entry.action).filter((action) => action.action === "message").map((action) => String(action.message));
  };

  before(async () => {
    if (!existsSync(resolve(PAGES, "pages/crew-chat.html"))) {
      execFileSync("npm", ["run", "build:pages"], { cwd: resolve(ROOT, "web"), stdio: "inherit" });
    }
    service = await startService({ port: 0, testMode: true, seed: true, webDist: PAGES });
    // Every access token lives 20 s, less than the page's refresh margin: each action of the
    // chat needs a refresh first, as it does for a login about to run out.
    await control("/__test/token-lifetime", { access_seconds: 20 });
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(`${service.url}/pages/crew-chat.html`);
    await messageBox(page).waitFor();
    await page.getByText(/show up here\./).waitFor();
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("a message whose token refresh fails on the network stays queued and goes out when the service is back", async () => {
    // The service cannot be reached for a new token: the refresh fails in the browser as a
    // request that could not be made.
    const refresh = "**/api/v1/auth/refresh";
    const whileAway = async () => {
      await sendMessage(page, "Are you there?");
      await page.getByText(NOT_SENT_YET).waitFor();
      assert.equal(await page.getByText(/Thinking/).count(), 0, "no reply shows as on its way before the message went out");

      // The chat socket goes too, and comes back while tokens still cannot be had.
      await control("/__test/chat/drop", {});
      await page.getByText("Reconnecting…").waitFor();
      const refusedAgain = new Promise<void>((done) => (onRefused = done));
      await page.getByText("Reconnecting…").waitFor({ state: "detached", timeout: 15_000 });
      // Back on the socket, the page asks for a token to send what waited, and cannot have one.
      await refusedAgain;
      await framesDrawn(page);
      await page.screenshot({ path: outputPath("chat-offline-queued.png") });
      await page.getByText(NOT_SENT_YET).waitFor();
      assert.equal(await page.getByText("You're signed out.").count(), 0);
      assert.deepEqual(await sentMessages(), []);
    };
    let onRefused = () => {};
    await page.route(refresh, async (route) => {
      await route.abort("internetdisconnected");
      onRefused();
    });
    try {
      await whileAway();
    } finally {
      await page.unroute(refresh);
    }
    await lastReply(page).getByText("Hello, I am on it.").waitFor({ timeout: 20_000 });
    assert.equal(await page.getByText(NOT_SENT_YET).count(), 0);
    await page.locator('[data-chat-role="user"]').getByText("Are you there?").waitFor();
    assert.deepEqual(await sentMessages(), ["Are you there?"]);
    assert.equal(await page.getByText("You're signed out.").count(), 0);
    await page.screenshot({ path: outputPath("chat-offline-delivered.png") });
  });

  it("a draft in the message box survives reloading the page, and goes once sent", async () => {
    await messageBox(page).fill("a thought to finish later");
    await page.reload();
    await messageBox(page).waitFor();
    assert.equal(await messageBox(page).inputValue(), "a thought to finish later");

    await messageBox(page).press("Enter");
    await page.locator('[data-chat-role="user"]').getByText("a thought to finish later").waitFor();
    await page.reload();
    await messageBox(page).waitFor();
    assert.equal(await messageBox(page).inputValue(), "");
  });
});
