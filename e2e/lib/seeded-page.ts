// The real page in Chromium against the seeded stand-in, signed out at first, and the seeded
// user's sign-in through the welcome screen.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchChromium, redirectChatSocket, ROOT } from "./browser.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "../service/seed.ts";
import { startService, type RunningService } from "../service/main.ts";

export interface SeededPage {
  service: RunningService;
  browser: Browser;
  page: Page;
}

/** Serves web/dist from a seeded stand-in in test mode and opens it at 1280x820 (Chromium with `chromiumArgs`). */
export async function openSeededPage(chromiumArgs: readonly string[] = []): Promise<SeededPage> {
  const webDist = resolve(ROOT, "web/dist");
  assert.ok(existsSync(resolve(webDist, "index.html")), "build the page first: cd web && npx vite build");
  const service = await startService({ port: 0, testMode: true, seed: true, webDist });
  const browser = await launchChromium(chromiumArgs);
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  await redirectChatSocket(context, service.url);
  const page = await context.newPage();
  await page.goto(service.url);
  return { service, browser, page };
}

/** Signs in as the seeded user and waits for the main navigation. */
export async function signInAsSeed(page: Page): Promise<void> {
  await page.getByRole("heading", { name: /Meet.*Vesko/ }).waitFor();
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByLabel("Work email").fill(SEED_EMAIL);
  await page.getByLabel("Password", { exact: true }).fill(SEED_PASSWORD);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("navigation", { name: "Main" }).waitFor();
}
