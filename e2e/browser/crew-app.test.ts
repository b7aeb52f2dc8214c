// The main road of the real page in Chromium against the seeded stand-in: sign in through the
// welcome screen, open Mira's chat from the crew list, send a message and watch the reply
// stream, allow a permission card so the turn carries on, and reach the stand-in's REST routes
// from the chat: a payment card, a memory suggestion and the bot's model.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { allowPermissionTurn, lastReply, messageBox, sendMessage, sentChatAction } from "../lib/chat-page.ts";
import { openSeededPage, signInAsSeed } from "../lib/seeded-page.ts";
import type { RunningService } from "../service/main.ts";

describe("the page's crew chat", () => {
  let service: RunningService;
  let browser: Browser;
  let page: Page;

  before(async () => {
    ({ service, browser, page } = await openSeededPage());
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("signs in as the seeded user through the welcome screen", async () => {
    await signInAsSeed(page);
    await page.getByRole("button", { name: /^Workspace: Demo Studio/ }).waitFor();
  });

  it("opens Mira's chat from the crew list", async () => {
    const crew = page.getByRole("navigation", { name: "Crew" });
    await crew.getByRole("button", { name: /^Mira/ }).click();
    await messageBox(page).waitFor();
    assert.equal(await messageBox(page).getAttribute("placeholder"), "Message Mira");
  });

  it("sends a message and shows the streamed reply", async () => {
    await sendMessage(page, "Hello Mira");
    await page.locator('[data-chat-role="user"]').last().getByText("Hello Mira").waitFor();
    await lastReply(page).getByText("Hello, I am on it. Here is the answer.").waitFor();
    await page.getByRole("button", { name: "Send" }).waitFor();
    await page.screenshot({ path: outputPath("crew-app-reply.png") });
  });

  it("allows a permission card and the turn carries on", async () => {
    await allowPermissionTurn(page, "crew-app-permission.png");
    const answer = await sentChatAction(service.url, "permission");
    assert.equal(answer?.call_id, "call-mail");
    assert.equal(answer?.agent_id ?? "bot-mira", "bot-mira");
  });

  it("shows a payment card with the amount as it was sent, and allows it", async () => {
    await sendMessage(page, "Please pay the invoice");
    const card = page.getByRole("group", { name: "Mira asks to pay Paper Co" });
    await card.waitFor();
    await card.getByText("shop.example").waitFor();
    assert.match(await card.innerText(), /twelve/);
    await page.screenshot({ path: outputPath("crew-app-payment.png") });
    await card.getByRole("button", { name: "Allow once" }).click();
    await card.waitFor({ state: "detached" });
    await lastReply(page).getByText(/Paid\./).waitFor();
  });

  it("accepts a memory suggestion, which replaces the memory it names", async () => {
    await sendMessage(page, "Please remember this");
    const card = page.getByRole("group", { name: "Memory suggestion" });
    await card.waitFor();
    await card.getByRole("button", { name: "Update" }).click();
    await card.getByRole("button", { name: "Update" }).waitFor({ state: "detached" });
    assert.equal(service.store.memories.get("mem-mira-summaries")?.content, "Dana likes summaries in three bullet points.");
  });

  it("changes Mira's model from the composer", async () => {
    await page.getByRole("button", { name: /^Model: / }).click();
    const menu = page.getByRole("menu", { name: "Models" });
    await menu.getByRole("menuitemradio", { name: /^Atlas 4(?! mini)/ }).click();
    await page.getByRole("button", { name: /^Model: Atlas 4(?! mini)/ }).waitFor();
    assert.equal(service.store.agents.get("bot-mira")?.model, "atlas-4");
  });

  it("opens Mira's panel from the header chip and lists her files", async () => {
    await page.getByRole("button", { name: "Mira's profile and memory" }).click();
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    await panel.getByRole("tab", { name: "Files" }).click();
    await panel.getByText("report.csv").waitFor();
    await panel.getByRole("button", { name: "Close panel" }).click();
    await panel.waitFor({ state: "detached" });
  });

  it("saves the chat in both themes", async () => {
    // The page starts dark; without the attribute the root's light palette applies.
    const themeOf = () => page.evaluate(() => document.documentElement.getAttribute("data-theme"));
    assert.equal(await themeOf(), "dark");
    await page.screenshot({ path: outputPath("crew-app-dark.png") });
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    await lastReply(page).getByText("Saved to memory").waitFor();
    await page.screenshot({ path: outputPath("crew-app-light.png") });
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
  });
});
