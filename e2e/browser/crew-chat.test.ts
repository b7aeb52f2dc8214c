// The main road of chatting with a bot, in real Chromium against the stand-in service: open a
// bot's chat, watch a reply stream with its step and tool call, allow a permission, answer a
// question form, stop a turn, quote a reply, and live through a dropped socket.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { launchChromium, outputPath, ROOT } from "../lib/browser.ts";
import { allowPermissionTurn, lastReply, messageBox, sendMessage, sentChatAction } from "../lib/chat-page.ts";
import { startService, type RunningService } from "../service/main.ts";

const PAGES = resolve(ROOT, "web/dist-pages");

describe("chatting with a bot", () => {
  let browser: Browser;
  let service: RunningService;
  let page: Page;

  before(async () => {
    if (!existsSync(resolve(PAGES, "pages/crew-chat.html"))) {
      execFileSync("npm", ["run", "build:pages"], { cwd: resolve(ROOT, "web"), stdio: "inherit" });
    }
    service = await startService({ port: 0, testMode: true, seed: true, webDist: PAGES });
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(`${service.url}/pages/crew-chat.html`);
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("opens the first bot's chat from the crew list", async () => {
    await page.getByRole("navigation", { name: "Crew" }).waitFor();
    await messageBox(page).waitFor();
    await page.getByText(/show up here\./).waitFor();
    const placeholder = await messageBox(page).getAttribute("placeholder");
    assert.match(placeholder ?? "", /^Message \w+/);
  });

  it("streams a reply with its steps, and one with a tool call", async () => {
    await sendMessage(page, "Show me the steps");
    await lastReply(page).getByText("All facts check out.").waitFor();
    await lastReply(page).getByRole("button", { name: "2 steps" }).waitFor();
    await sendMessage(page, "Please search for it");
    await lastReply(page).getByText("I found three results.").waitFor();
    await lastReply(page).getByRole("list", { name: "Tools used" }).getByText("Search the web").waitFor();
  });

  it("allows a permission card and the turn carries on", async () => {
    await allowPermissionTurn(page, "crew-chat-permission.png");
  });

  it("answers a question form; the secret goes only with the secrets", async () => {
    await sendMessage(page, "One question for you");
    const form = page.getByRole("group", { name: /asks: A few details/ });
    await form.waitFor();
    await page.screenshot({ path: outputPath("crew-chat-question.png") });
    await form.getByRole("radio", { name: "Oslo" }).click();
    await form.getByRole("button", { name: "Next" }).click();
    await form.getByRole("button", { name: "Next" }).click();
    await form.getByLabel("Booking key (optional)").fill("s3cret-key");
    await form.getByRole("button", { name: "Send" }).click();
    await lastReply(page).getByText("Booked.").waitFor();
    const input = await sentChatAction(service.url, "input");
    assert.ok(input, "an input action was sent");
    assert.deepEqual(input.answers, { city: "Oslo" });
    assert.ok(!JSON.stringify(input.answers).includes("s3cret-key"));
  });

  it("stops a turn", async () => {
    await sendMessage(page, "Go slow");
    await lastReply(page).getByText("One,").waitFor();
    await page.getByRole("button", { name: "Stop reply" }).click();
    await lastReply(page).getByText("Stopped").waitFor();
    await page.getByRole("button", { name: "Send" }).waitFor();
  });

  it("quotes a reply into the next message", async () => {
    const reply = page.locator('[data-chat-role="assistant"]').filter({ hasText: "Booked." }).last();
    await reply.hover();
    await reply.getByRole("button", { name: "Reply", exact: true }).click();
    await page.getByText("Replying to").waitFor();
    await sendMessage(page, "Which city was it?");
    const mine = page.locator('[data-chat-role="user"]').last();
    await mine.locator("blockquote", { hasText: "Booked." }).waitFor();
    await mine.getByText("Which city was it?").waitFor();
  });

  it("shows Reconnecting… through a dropped socket and then the complete reply", async () => {
    // Enter while a reply streams stops it instead of sending: the earlier reply must be done.
    await page.getByRole("button", { name: "Stop reply" }).waitFor({ state: "detached" });
    await sendMessage(page, "Slow again please");
    await lastReply(page).getByText("One,").waitFor();
    await fetch(`${service.url}/__test/chat/drop`, { method: "POST" });
    await page.getByText("Reconnecting…").waitFor();
    await lastReply(page).getByText("One, two, three.").waitFor({ timeout: 15_000 });
    await page.getByText("Reconnecting…").waitFor({ state: "detached" });
  });

  it("saves the chat in both themes", async () => {
    await page.screenshot({ path: outputPath("crew-chat-light.png") });
    await page.goto(`${service.url}/pages/crew-chat.html?theme=dark`);
    await page.getByTestId("chat-scroll").getByText("One, two, three.").last().waitFor();
    await page.screenshot({ path: outputPath("crew-chat-dark.png") });
  });
});
