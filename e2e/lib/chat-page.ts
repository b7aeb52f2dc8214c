// The page's chat as the browser tests drive it: the message box, the last reply, the stand-in's
// scripted permission turn, and what the page answered on the chat socket.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser, Locator, Page } from "playwright-core";
import { startService, type RunningService } from "../service/main.ts";
import { launchChromium, outputPath, ROOT } from "./browser.ts";

const PAGES = resolve(ROOT, "web/dist-pages");

/**
 * The crew screen's test page in Chromium against a seeded stand-in in test mode (the test pages
 * are built first when they are missing); resolves once the message box is there.
 */
export async function openCrewChat(): Promise<{ service: RunningService; browser: Browser; page: Page }> {
  if (!existsSync(resolve(PAGES, "pages/crew-chat.html"))) {
    execFileSync("npm", ["run", "build:pages"], { cwd: resolve(ROOT, "web"), stdio: "inherit" });
  }
  const service = await startService({ port: 0, testMode: true, seed: true, webDist: PAGES });
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(`${service.url}/pages/crew-chat.html`);
  await messageBox(page).waitFor();
  return { service, browser, page };
}

/** The composer's text box; its name is "Message <bot>". */
export const messageBox = (page: Page): Locator => page.getByRole("textbox", { name: /^Message / });

/** Sends `text` the way a person does: typed into the box, then Enter. */
export async function sendMessage(page: Page, text: string): Promise<void> {
  await messageBox(page).fill(text);
  await messageBox(page).press("Enter");
}

export const lastReply = (page: Page): Locator => page.locator('[data-chat-role="assistant"]').last();

/**
 * Runs the stand-in's permission turn: asks for it, saves the card as `screenshot`, allows it
 * once, and waits for the card to go and the reply to carry on to "Sent.".
 */
export async function allowPermissionTurn(page: Page, screenshot: string): Promise<void> {
  await sendMessage(page, "I need your permission");
  const card = page.getByRole("group", { name: /wants to use Send an e-mail/ });
  await card.waitFor();
  await page.screenshot({ path: outputPath(screenshot) });
  await card.getByRole("button", { name: "Allow once" }).click();
  await card.waitFor({ state: "detached" });
  await lastReply(page).getByText(/Sent\./).waitFor();
}

/** The first action of `kind` ("permission", "input", …) the page sent to the stand-in's chat. */
export async function sentChatAction(serviceUrl: string, kind: string): Promise<Record<string, unknown> | undefined> {
  const actions = (await (await fetch(`${serviceUrl}/__test/chat/actions`)).json()) as { data: { action: Record<string, unknown> }[] };
  return actions.data.map((entry) => entry.action).find((action) => action.action === kind);
}
