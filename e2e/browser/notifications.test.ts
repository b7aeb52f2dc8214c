// Notifications in the real page against the seeded stand-in: while Mira's chat is open, Otto
// asks for a permission (the user's other window sent him the message), and the page shows a
// toast, counts it on the bell and lists it; opening it goes to Otto's chat and marks it read,
// on the service too.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { openChatSocket, type ChatSocketProbe } from "../lib/chat-socket.ts";
import { messageBox } from "../lib/chat-page.ts";
import { openSeededPage, signInAsSeed } from "../lib/seeded-page.ts";
import { SEED_EMAIL } from "../service/seed.ts";
import type { RunningService } from "../service/main.ts";

describe("notifications in the page", () => {
  let service: RunningService;
  let browser: Browser;
  let page: Page;
  let otherWindow: ChatSocketProbe | undefined;

  before(async () => {
    ({ service, browser, page } = await openSeededPage());
    await signInAsSeed(page);
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).click();
    await messageBox(page).waitFor();
  });

  after(async () => {
    otherWindow?.ws.close();
    await browser?.close();
    await service?.close();
  });

  it("starts with nothing: the bell has no count and says so", async () => {
    await page.getByRole("button", { name: "Notifications", exact: true }).click();
    const menu = page.getByRole("menu", { name: "Notifications" });
    await menu.getByText(/^Nothing yet\./).waitFor();
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
  });

  it("a permission Otto asks for in another chat shows a toast, the bell's count and the list", async () => {
    const user = service.store.userByEmail(SEED_EMAIL);
    assert.ok(user);
    const otto = [...service.store.agents.values()].find((agent) => agent.name === "Otto");
    assert.ok(otto);
    otherWindow = await openChatSocket(service.url, service.store.issueLogin(user).access_token);
    otherWindow.act({ action: "message", agent_id: otto.id, message: "I need your permission" });

    const toast = page.getByRole("status").filter({ hasText: "Otto needs your OK" });
    await toast.waitFor();
    await toast.getByText("Send the report to the team").waitFor();
    const bell = page.getByRole("button", { name: "Notifications, 1 unread" });
    await bell.waitFor();
    await page.screenshot({ path: outputPath("notifications-toast.png") });

    await bell.click();
    const menu = page.getByRole("menu", { name: "Notifications" });
    const item = menu.getByRole("menuitem", { name: /Otto needs your OK/ });
    await item.waitFor();
    await item.getByRole("img", { name: "Unread" }).waitFor();
    await page.screenshot({ path: outputPath("notifications-menu.png") });

    // Opening it goes to Otto's chat, where the request waits, and marks it read on the service.
    await item.click();
    await menu.waitFor({ state: "detached" });
    assert.equal(await messageBox(page).getAttribute("placeholder"), "Message Otto");
    await page.getByRole("group", { name: /wants to use Send an e-mail/ }).waitFor();
    await page.getByRole("button", { name: "Notifications", exact: true }).waitFor();
    await toast.waitFor({ state: "detached" });
    const kept = [...service.store.notifications.values()];
    assert.equal(kept.length, 1);
    assert.equal(typeof kept[0]?.read_at, "string");
  });
});
