// The real page in Chromium against the seeded stand-in, signed out at first, and the seeded
// user's sign-in through the welcome screen.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { after, before } from "node:test";
import type { Browser, BrowserContext, Page } from "playwright-core";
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

/**
 * For one suite (call it inside `describe`): the seeded page, signed in before the first test
 * and closed after the last. The answer reads as that page once the first test has begun.
 */
export function signedInSuite(): SeededPage {
  let seeded: SeededPage | undefined;
  before(async () => {
    seeded = await openSeededPage();
    await signInAsSeed(seeded.page);
  });
  after(async () => {
    await seeded?.browser.close();
    await seeded?.service.close();
  });
  const started = () => {
    if (!seeded) throw new Error("the seeded page is not open yet");
    return seeded;
  };
  return {
    get service() {
      return started().service;
    },
    get browser() {
      return started().browser;
    },
    get page() {
      return started().page;
    },
  };
}

export interface SignedInPage extends SeededPage {
  /** Calls the stand-in as the seeded user; a refusal throws with its status and error. */
  api(method: string, path: string, body?: unknown): Promise<any>;
}

/** The seeded user's page, already signed in through a stored session, at the given size. */
export async function openSignedInPage(viewport: { width: number; height: number }): Promise<SignedInPage> {
  const webDist = resolve(ROOT, "web/dist");
  assert.ok(existsSync(resolve(webDist, "index.html")), "build the page first: cd web && npx vite build");
  const service = await startService({ port: 0, testMode: true, seed: true, webDist });
  let token = "";
  const api = async (method: string, path: string, body?: unknown): Promise<any> => {
    const response = await fetch(`${service.url}${path}`, {
      method,
      headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as { success?: boolean; data?: unknown; error?: unknown };
    if (!response.ok || answer.success === false) throw new Error(`${path}: ${response.status} ${JSON.stringify(answer.error)}`);
    return answer.data;
  };
  const browser = await launchChromium();
  const login = (await api("POST", "/api/v1/auth/login", { email: SEED_EMAIL, password: SEED_PASSWORD })) as { access_token: string; expires_in: number };
  token = login.access_token;
  const page = await openSessionPage(browser, service.url, login, viewport);
  return { service, browser, page, api };
}

/**
 * A new window of `browser` on the stand-in, signed in through a stored session of `login`;
 * `prepare` runs on the new context before the page loads.
 */
export async function openSessionPage(browser: Browser, serviceUrl: string, login: { access_token: string; expires_in: number }, viewport: { width: number; height: number }, prepare?: (context: BrowserContext) => Promise<void>): Promise<Page> {
  const context = await browser.newContext({ viewport });
  await redirectChatSocket(context, serviceUrl);
  await prepare?.(context);
  await context.addInitScript((stored) => {
    if (!sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem("vesko.session", stored);
    }
  }, JSON.stringify({ ...login, expires_at: Date.now() + login.expires_in * 1000 }));
  const page = await context.newPage();
  await page.goto(serviceUrl);
  await page.getByRole("navigation", { name: "Main" }).waitFor();
  return page;
}
