// The chat core in real Chromium (its own WebSocket) against the stand-in service: a turn with
// a permission request answered on the page, and a dropped connection that comes back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchChromium, outputPath, ROOT, serveDirectory, type StaticServer } from "../lib/browser.ts";
import { chatControls } from "../service/chat/index.ts";
import { startService, type RunningService } from "../service/main.ts";

describe("chat core in Chromium", () => {
  let browser: Browser;
  let pages: StaticServer;
  let service: RunningService;

  before(async () => {
    service = await startService({ port: 0, testMode: true, seed: false });
    pages = await serveDirectory(resolve(ROOT, "web/dist-pages"));
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await pages?.close();
    await service?.close();
  });

  let people = 0;
  async function openChat(): Promise<Page> {
    const n = ++people;
    const store = service.store;
    const user = store.createUser({ email: `browser-chat${n}@example.test`, first_name: "B", last_name: `${n}`, password: "x" });
    const workspace = store.createWorkspace(user, "Browser", "TEAM");
    const agent = store.createAgent(workspace.id, user, { name: "Pip" });
    const token = store.issueLogin(user).access_token;
    const ws = `${service.url.replace(/^http/, "ws")}/api/v1/chat/ws`;
    const page = await browser.newPage();
    const query = new URLSearchParams({ ws, token, bot: agent.id });
    await page.goto(`${pages.url}/pages/chat-core.html?${query}`);
    await page.getByTestId("status").getByText("Connected").waitFor();
    return page;
  }

  const lastReply = (page: Page) => page.locator('li[data-role="assistant"]').last();

  async function send(page: Page, text: string) {
    await page.getByLabel("Message").fill(text);
    await page.getByRole("button", { name: "Send" }).click();
  }

  it("streams a reply that waits for the permission the user gives", async () => {
    const page = await openChat();
    await send(page, "ask permission to mail");
    const allow = page.getByRole("button", { name: "Allow Send an e-mail" });
    await allow.waitFor();
    assert.equal(await lastReply(page).locator(".text").textContent(), "I need to send an e-mail.");
    await allow.click();
    await lastReply(page).locator('.text:text-is("I need to send an e-mail. Sent.")').waitFor();
    await page.locator('li[data-role="assistant"][data-pending="no"]').waitFor();
    assert.equal(await allow.count(), 0);
    await page.screenshot({ path: outputPath("chat-core-permission.png") });
    await page.close();
  });

  it("shows Reconnecting… after a drop and finishes the reply once back", async () => {
    const page = await openChat();
    await send(page, "slow count");
    await lastReply(page).locator('.text:text-is("One,")').waitFor();
    chatControls(service.store)!.dropAll();
    await page.getByTestId("status").getByText("Reconnecting…").waitFor();
    await page.getByTestId("status").getByText("Connected").waitFor({ timeout: 5_000 });
    await lastReply(page).locator('.text:text-is("One, two, three.")').waitFor({ timeout: 8_000 });
    assert.deepEqual(await page.locator("li .text").allTextContents(), ["slow count", "One, two, three."]);
    await page.close();
  });
});
