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

  const box = () => page.getByRole("textbox", { name: /^Message / });
  const send = async (text: string) => {
    await box().fill(text);
    await box().press("Enter");
  };
  const lastReply = () => page.locator('[data-chat-role="assistant"]').last();

  it("opens the first bot's chat from the crew list", async () => {
    await page.getByRole("navigation", { name: "Crew" }).waitFor();
    await box().waitFor();
    await page.getByText(/show up here\./).waitFor();
    const placeholder = await box().getAttribute("placeholder");
    assert.match(placeholder ?? "", /^Message \w+/);
  });

  it("streams a reply with its steps, and one with a tool call", async () => {
    await send("Show me the steps");
    await lastReply().getByText("All facts check out.").waitFor();
    await lastReply().getByRole("button", { name: "2 steps" }).waitFor();
    await send("Please search for it");
    await lastReply().getByText("I found three results.").waitFor();
    await lastReply().getByRole("list", { name: "Tools used" }).getByText("Search the web").waitFor();
  });

  it("allows a permission card and the turn carries on", async () => {
    await send("I need your permission");
    const card = page.getByRole("group", { name: /wants to use Send an e-mail/ });
    await card.waitFor();
    await page.screenshot({ path: outputPath("crew-chat-permission.png") });
    await card.getByRole("button", { name: "Allow once" }).click();
    await card.waitFor({ state: "detached" });
    await lastReply().getByText(/Sent\./).waitFor();
  });

  it("answers a question form; the secret goes only with the secrets", async () => {
    await send("One question for you");
    const form = page.getByRole("group", { name: /asks: A few details/ });
    await form.waitFor();
    await page.screenshot({ path: outputPath("crew-chat-question.png") });
    await form.getByRole("radio", { name: "Oslo" }).click();
    await form.getByRole("button", { name: "Next" }).click();
    await form.getByRole("button", { name: "Next" }).click();
    await form.getByLabel("Booking key (optional)").fill("s3cret-key");
    await form.getByRole("button", { name: "Send" }).click();
    await lastReply().getByText("Booked.").waitFor();
    const actions = (await (await fetch(`${service.url}/__test/chat/actions`)).json()) as { data: { action: Record<string, unknown> }[] };
    const input = actions.data.map((a) => a.action).find((a) => a.action === "input");
    assert.ok(input, "an input action was sent");
    assert.deepEqual(input.answers, { city: "Oslo" });
    assert.ok(!JSON.stringify(input.answers).includes("s3cret-key"));
  });

  it("stops a turn", async () => {
    await send("Go slow");
    await lastReply().getByText("One,").waitFor();
    await page.getByRole("button", { name: "Stop reply" }).click();
    await lastReply().getByText("Stopped").waitFor();
    await page.getByRole("button", { name: "Send" }).waitFor();
  });

  it("quotes a reply into the next message", async () => {
    const reply = page.locator('[data-chat-role="assistant"]').filter({ hasText: "Booked." }).last();
    await reply.hover();
    await reply.getByRole("button", { name: "Reply", exact: true }).click();
    await page.getByText("Replying to").waitFor();
    await send("Which city was it?");
    const mine = page.locator('[data-chat-role="user"]').last();
    await mine.locator("blockquote", { hasText: "Booked." }).waitFor();
    await mine.getByText("Which city was it?").waitFor();
  });

  it("shows Reconnecting… through a dropped socket and then the complete reply", async () => {
    await send("Slow again please");
    await lastReply().getByText("One,").waitFor();
    await fetch(`${service.url}/__test/chat/drop`, { method: "POST" });
    await page.getByText("Reconnecting…").waitFor();
    await lastReply().getByText("One, two, three.").waitFor({ timeout: 15_000 });
    await page.getByText("Reconnecting…").waitFor({ state: "detached" });
  });

  it("saves the chat in both themes", async () => {
    await page.screenshot({ path: outputPath("crew-chat-light.png") });
    await page.goto(`${service.url}/pages/crew-chat.html?theme=dark`);
    await page.getByTestId("chat-scroll").getByText("One, two, three.").last().waitFor();
    await page.screenshot({ path: outputPath("crew-chat-dark.png") });
  });
});
