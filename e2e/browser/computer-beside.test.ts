// The workspace computer from the crew screen, in real Chromium against the stand-in: the top
// bar's computer toggle and its live state, the rail's live dot, a bot's tab opened from its
// Computer panel beside the chat (the chat narrows to its side column, and steps aside while the
// tab is expanded), and the live thumbnail under the reply that used the browser.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { openSignedInPage, type SignedInPage } from "../lib/seeded-page.ts";
import { standsStill } from "../lib/facts.ts";
import { SEED_MIRA_ID } from "../service/seed.ts";

describe("the bot's computer beside the chat", () => {
  let opened: SignedInPage;
  let page: Page;
  let org = "";

  const control = (path: string, body: unknown) => opened.api("POST", `/__test/computer/${path}`, body);
  const topBar = () => page.locator("header.vesko-s-topbar");
  const shot = async (name: string) => {
    await shootAtReviewSizes(page, `computer-beside-${name}`);
    await page.setViewportSize({ width: 1400, height: 700 });
  };

  before(async () => {
    opened = await openSignedInPage({ width: 1400, height: 700 });
    page = opened.page;
    org = ((await opened.api("GET", "/api/v1/organizations")) as Array<{ id: string }>)[0]!.id;
    await page.getByRole("button", { name: /^Mira Research assistant/ }).click();
    await page.getByLabel("Message Mira").waitFor();
  });

  after(async () => {
    await opened?.browser.close();
    await opened?.service.close();
  });

  it("shows the toggles, and goes live in the top bar and the rail once the bot owns a tab", async () => {
    const toggle = topBar().getByRole("button", { name: "Show computer", exact: true });
    await toggle.waitFor();
    assert.equal(await topBar().getByRole("button", { name: "Agent settings" }).getAttribute("aria-pressed"), "false");
    const computers = page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Computers" });
    assert.equal(await computers.locator(".vk-live-dot").count(), 0);

    await opened.api("POST", `/api/v1/computers/${org}`, {});
    await control("tabs", { org, tab: { id: "tab-mira", owner: SEED_MIRA_ID, label: "Mira", short: "Research", url: "https://flights.example/search", title: "Flights to Lisbon" } });
    // The status is polled; the live label follows within a poll.
    const live = topBar().getByRole("button", { name: "Show computer (live)" });
    await live.waitFor({ timeout: 15_000 });
    assert.equal(await computers.locator(".vk-live-dot").count(), 1);
    await live.hover();
    await page.getByRole("tooltip").getByText("This bot is working on your computer").waitFor();

    await live.click();
    const panel = page.getByRole("complementary", { name: "Agent panel" }).or(page.locator(".vesko-agent-panel"));
    await panel.getByRole("tab", { name: /Computer/ }).waitFor();
    assert.equal(await panel.getByRole("tab", { name: /Computer/ }).getAttribute("aria-selected"), "true");
    // The panel's Computer tab carries the same live dot as the computer views.
    assert.equal(await panel.getByRole("tab", { name: /Computer/ }).locator(".vk-live-dot").count(), 1);
    const hide = topBar().getByRole("button", { name: "Hide computer" });
    assert.equal(await hide.getAttribute("aria-pressed"), "true");
    await shot("panel");

    await topBar().getByRole("button", { name: "Agent settings" }).click();
    assert.equal(await panel.getByRole("tab", { name: /Settings/ }).getAttribute("aria-selected"), "true");
    assert.equal(await topBar().getByRole("button", { name: "Hide agent settings" }).getAttribute("aria-pressed"), "true");
    await topBar().getByRole("button", { name: "Hide agent settings" }).click();
    await panel.waitFor({ state: "detached" });
  });

  it("opens the bot's tab beside the chat, narrows the chat, and expands over it", async () => {
    await topBar().getByRole("button", { name: "Show computer (live)" }).click();
    const panel = page.locator(".vesko-agent-panel");
    await panel.getByRole("button", { name: /Flights to Lisbon/ }).first().click();
    const view = page.getByRole("region", { name: "Browser" });
    await view.waitFor();
    // The tab takes the side panel's place.
    await panel.waitFor({ state: "detached" });
    // Still the crew section: the tab opens beside the chat, not in the computers section.
    assert.equal(await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Crew" }).getAttribute("aria-current"), "page");
    const chat = page.locator("main.vesko-crew-main");
    assert.equal(Math.round((await chat.boundingBox())!.width), 380);
    await shot("beside");

    await view.getByRole("button", { name: "Expand" }).click();
    await chat.waitFor({ state: "hidden" });
    await view.getByRole("button", { name: "Restore" }).click();
    await chat.waitFor({ state: "visible" });
    await view.getByRole("button", { name: "Close browser" }).click();
    await view.waitFor({ state: "detached" });
    assert.ok((await chat.boundingBox())!.width > 380);
  });

  it("puts a live thumbnail under the reply that used the browser; it opens the tab", async () => {
    await page.getByLabel("Message Mira").fill("Please browse the flights");
    await page.keyboard.press("Enter");
    const replies = page.getByTestId("chat-scroll").getByText("I opened the flights page.");
    await replies.first().waitFor();
    const thumb = page.locator(".vesko-chat-browsing .vk-thumb");
    await thumb.locator("img").waitFor();
    // Only the newest browsing reply carries it.
    await page.getByLabel("Message Mira").fill("Browse once more");
    await page.keyboard.press("Enter");
    await replies.nth(1).waitFor();
    assert.equal(await page.locator(".vesko-chat-browsing").count(), 1);
    const rows = page.locator(".vesko-chat-list > .vesko-chat-row");
    const last = await rows.last().getAttribute("class");
    assert.match(last ?? "", /vesko-chat-browsing/);
    await shot("thumbnail");

    // The resizes of the screenshots move the list; let it settle at its bottom first.
    await page.locator(".vesko-chat-browsing .vk-thumb").scrollIntoViewIfNeeded();
    await standsStill(page.locator(".vesko-chat-browsing .vk-thumb"));
    await page.locator(".vesko-chat-browsing .vk-thumb").click();
    await page.getByRole("region", { name: "Browser" }).waitFor();
    await page.getByRole("region", { name: "Browser" }).getByRole("button", { name: "Close tab" }).click();
    await page.getByRole("region", { name: "Browser" }).waitFor({ state: "detached" });
    // Closing the tab closes it on the computer, and the bot is no longer live.
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Computers" }).locator(".vk-live-dot").waitFor({ state: "detached", timeout: 15_000 });
    await topBar().getByRole("button", { name: "Show computer", exact: true }).waitFor();
  });
});
