// The settings section of the real page against the stand-in, signed in with a login made
// through the API, and the API calls those tests make themselves.
import type { Browser, Page } from "playwright-core";
import { redirectChatSocket } from "./browser.ts";
import { callApi } from "./stand-in.ts";

/** A call of the stand-in's API that answers its data, and throws with the code on a refusal. */
export async function serviceData(base: string, method: string, path: string, token?: string, body?: unknown): Promise<any> {
  const answer = await callApi(base, method, path, token, body);
  if (answer.status >= 400) throw new Error(`${method} ${path}: ${answer.status} ${answer.code}`);
  return answer.data;
}

/**
 * Opens the page at 1400x700 with `login` stored, goes to Settings and shows `tab`. Addresses the
 * page asks the browser to open are recorded rather than opened: read them with `openedBy`.
 */
export async function openSettings(browser: Browser, base: string, login: { expires_in: number }, tab: string): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1400, height: 700 } });
  await redirectChatSocket(context, base);
  await context.addInitScript((stored) => {
    if (!sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem("vesko.session", stored);
    }
    const opened: string[] = [];
    (window as unknown as { __opened: string[] }).__opened = opened;
    window.open = ((url: string | URL) => {
      opened.push(String(url));
      return null;
    }) as typeof window.open;
  }, JSON.stringify({ ...login, expires_at: Date.now() + login.expires_in * 1000 }));
  const page = await context.newPage();
  await page.goto(base);
  await page.getByRole("navigation", { name: "Main" }).waitFor();
  // Exactly "Settings": the rail's button, not the chat header's "Agent settings" once a chat shows.
  await page.getByRole("button", { name: "Settings", exact: true }).first().click();
  await settingsTab(page, tab);
  return page;
}

export const settingsTab = (page: Page, name: string) =>
  page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name, exact: true }).click();

export const openedBy = (page: Page) => page.evaluate(() => (window as unknown as { __opened: string[] }).__opened);
