// The crew screens in real Chromium as a user meets them: nothing pushes the frame wider than
// the window, chat text can be selected, menus and the palette work from the keyboard, the
// sticky day label sits on its own band, and the reset code hands the focus on. Screenshots at
// 900x600 and 1400x700, with the seeded crew and with a long one.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { lastReply, messageBox, sendMessage } from "../lib/chat-page.ts";
import { openSignedInPage, type SignedInPage } from "../lib/seeded-page.ts";
import { framesDrawn } from "../lib/facts.ts";
import { SEED_EMAIL, SEED_MIRA_ID } from "../service/seed.ts";
import type { RunningService } from "../service/main.ts";

const SIZES = [
  { width: 900, height: 600 },
  { width: 1400, height: 700 },
] as const;

describe("the crew screens", () => {
  let service: RunningService;
  let browser: Browser;
  let page: Page;

  let api: SignedInPage["api"];

  /**
   * How far the page reaches past the window, sideways (0 or less when nothing does): the
   * document, and the fixed frame and its top bar, whose overflow the document does not see.
   */
  const overflow = () =>
    page.evaluate(() => {
      const over = [document.documentElement.scrollWidth - window.innerWidth, document.body.scrollWidth - window.innerWidth];
      for (const selector of [".vesko-s-dashboard", ".vesko-s-dashboard-main", ".vesko-s-topbar"]) {
        const el = document.querySelector(selector);
        if (el) over.push(el.scrollWidth - el.clientWidth, el.getBoundingClientRect().right - window.innerWidth);
      }
      return Math.max(...over);
    });

  const openBot = async (name: string) => {
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: new RegExp(`^${name}`) }).first().click();
    await messageBox(page).waitFor();
  };

  const openFiles = async () => {
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    if (!(await panel.isVisible())) await page.getByRole("button", { name: /'s profile and memory$/ }).click();
    await panel.getByRole("tab", { name: "Files" }).click();
    return panel;
  };

  before(async () => {
    ({ service, browser, page, api } = await openSignedInPage(SIZES[0]));
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("keeps the frame inside the window with the Files tab open, and wraps its empty sentence", async () => {
    await openBot("Otto");
    const panel = await openFiles();
    const sentence = panel.getByText(/^No files in this chat yet/);
    await sentence.waitFor();
    assert.equal(await page.locator(".vesko-chat-empty h2").evaluate((el) => getComputedStyle(el).fontSize), "28px");
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.screenshot({ path: outputPath(`crew-files-empty-${size.width}x${size.height}.png`) });
      assert.ok((await overflow()) <= 0, `the page is wider than the ${size.width} px window`);
      const box = (await panel.boundingBox())!;
      assert.ok(box.width >= 320 && box.width <= 600, `the panel is ${box.width} px wide`);
      assert.ok(box.x + box.width <= size.width + 0.5, "the panel reaches past the window");
      const lines = await sentence.evaluate((el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)));
      assert.ok(lines >= 2, "the empty sentence does not wrap");
    }
    await page.setViewportSize(SIZES[0]);
    // The top bar's last control stays inside the window.
    const bell = (await page.getByRole("button", { name: /^Notifications/ }).boundingBox())!;
    assert.ok(bell.x + bell.width <= SIZES[0].width);
  });

  it("lets the user select their own message and a reply, with the selection toolbar", async () => {
    await page.getByRole("complementary", { name: "Agent panel" }).getByRole("button", { name: "Close panel" }).click();
    await openBot("Mira");
    await sendMessage(page, "Hello Mira");
    const reply = lastReply(page).getByText("Hello, I am on it. Here is the answer.");
    await reply.waitFor();
    await page.getByRole("button", { name: "Send" }).waitFor();

    // The type tokens reach the page: secondary text is small, the empty chat's name a heading.
    const size = (selector: string) => page.locator(selector).last().evaluate((el) => getComputedStyle(el).fontSize);
    assert.equal(await size(".vesko-msg-time"), "13px");
    assert.equal(await size(".vesko-day span"), "13px");

    const toolbar = page.getByRole("toolbar", { name: "Selected text" });
    const own = page.locator('[data-chat-role="user"]').last().getByText("Hello Mira");
    assert.equal(await own.evaluate((el) => getComputedStyle(el).userSelect), "text");
    await own.click({ clickCount: 3 });
    await toolbar.waitFor();
    assert.match(await page.evaluate(() => window.getSelection()?.toString() ?? ""), /Hello Mira/);
    for (const name of ["Ask", "Copy selection", "Edit"]) await toolbar.getByRole("button", { name }).waitFor();
    await page.screenshot({ path: outputPath("crew-chat-selection-own.png") });

    await page.keyboard.press("Escape");
    await toolbar.waitFor({ state: "detached" });
    await reply.click({ clickCount: 3 });
    await toolbar.waitFor();
    assert.match(await page.evaluate(() => window.getSelection()?.toString() ?? ""), /Here is the answer/);
    assert.equal(await toolbar.getByRole("button", { name: "Edit" }).count(), 0);
    await toolbar.getByRole("button", { name: "Ask" }).click();
    await page.getByText("Asking about this part of Mira's reply").waitFor();
  });

  it("names the refused tool on its chip", async () => {
    await sendMessage(page, "I need your permission");
    const card = page.getByRole("group", { name: /wants to use Send an e-mail/ });
    await card.getByRole("button", { name: "Don't allow" }).click();
    await lastReply(page).getByText(/Okay, I won't do that\./).waitFor();
    const chip = lastReply(page).getByRole("list", { name: "Tools used" });
    assert.match((await chip.innerText()).replace(/\s+/g, " "), /send_email · not allowed/);
  });

  it("opens the rail and top bar menus with the focus on an item and follows the arrows", async () => {
    const focusedText = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");
    const help = page.getByRole("button", { name: "Help", exact: true });
    await help.click();
    await page.getByRole("menu", { name: "Help" }).waitFor();
    assert.equal(await focusedText(), "Help center");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focusedText(), "Contact support");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    assert.match(await focusedText(), /^Search and shortcuts/);
    await page.screenshot({ path: outputPath("crew-help-menu.png") });
    await page.keyboard.press("Escape");
    assert.equal(await help.evaluate((el) => el === document.activeElement), true);

    await page.getByRole("button", { name: "New", exact: true }).click();
    assert.equal(await focusedText(), "New bot");
    await page.keyboard.press("End");
    assert.equal(await focusedText(), "Create department");
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: /^Workspace: / }).click();
    assert.match(await focusedText(), /Demo Studio/);
    await page.screenshot({ path: outputPath("crew-workspaces-menu.png") });
    await page.keyboard.press("Escape");
  });

  it("keeps the sticky day label on its own band over a long chat", async () => {
    const start = Date.now() - 60 * 60 * 1000;
    const messages = Array.from({ length: 40 }, (_, i) => ({
      id: `long-${i}`,
      sender_type: i % 2 ? "AGENT" : "USER",
      content: `Message ${i}: ${"a fairly long line of words that wraps across the chat column ".repeat(3)}`,
      created_at: new Date(start + i * 60_000).toISOString(),
      agent_id: SEED_MIRA_ID,
    }));
    await api("POST", "/__test/chat/push", { frame: { type: "session", agent_id: SEED_MIRA_ID, messages } });
    const scroller = page.locator(".vesko-chat-scroll");
    await scroller.getByText(/^Message 39:/).waitFor();
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    await framesDrawn(page);
    const band = page.getByRole("separator", { name: "Today" });
    const look = await band.evaluate((el) => {
      const list = el.parentElement!.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      const top = el.closest(".vesko-chat-scroll")!.getBoundingClientRect().top;
      return { background: getComputedStyle(el).backgroundColor, left: box.left - list.left, right: list.right - box.right, stuck: Math.abs(box.top - top) < 1 };
    });
    assert.ok(look.stuck, "the day label does not stick to the top");
    assert.doesNotMatch(look.background, /rgba\(0, 0, 0, 0\)|transparent/);
    assert.ok(look.left <= 0 && look.right <= 0, "the band does not span the message column");
    await page.screenshot({ path: outputPath("crew-chat-long.png") });
  });

  it("scrolls the palette's keyboard choice into view, with a long crew", async () => {
    for (let i = 1; i <= 30; i += 1) {
      await api("POST", "/api/v1/agents", {
        org_id: (await api("GET", "/api/v1/organizations"))[0].id,
        name: `Helper ${i} with a rather long name for its row`,
        title: "Keeps an eye on the long queue of tasks for the whole team",
        icon: "chief",
      });
    }
    await page.reload();
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Helper 30/ }).waitFor();
    await page.keyboard.press("Control+k");
    const list = page.getByRole("listbox", { name: "Commands" });
    await list.waitFor();
    for (let i = 0; i < 25; i += 1) await page.keyboard.press("ArrowDown");
    const [row, box] = await Promise.all([page.getByRole("option", { selected: true }).boundingBox(), list.boundingBox()]);
    assert.ok(row && box && row.y >= box.y - 0.5 && row.y + row.height <= box.y + box.height + 0.5, "the chosen row is out of view");
    await page.screenshot({ path: outputPath("crew-palette-long.png") });
    await page.keyboard.press("Escape");

    await openBot("Helper 7");
    await openFiles();
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.screenshot({ path: outputPath(`crew-long-${size.width}x${size.height}.png`) });
      assert.ok((await overflow()) <= 0, `the page is wider than the ${size.width} px window`);
    }
    await page.setViewportSize(SIZES[0]);
  });

  it("moves the focus to New password after the eighth character of the reset code", async () => {
    const fresh = await browser.newContext({ viewport: SIZES[0] });
    const reset = await fresh.newPage();
    await reset.goto(service.url);
    await reset.getByRole("button", { name: "Sign in" }).click();
    await reset.getByLabel("Work email").fill(SEED_EMAIL);
    await reset.getByRole("button", { name: "Forgot password?" }).click();
    await reset.getByRole("button", { name: "Send code" }).click();
    await reset.getByText("Set a new password").waitFor();
    const code = ((await api("GET", `/__test/code?email=${encodeURIComponent(SEED_EMAIL)}`)) as { code: string }).code;
    await reset.getByLabel("Character 1 of 8").focus();
    await reset.keyboard.type(code);
    assert.equal(await reset.evaluate(() => document.activeElement?.id), "new-password");
    await reset.keyboard.type("a-new-password");
    assert.equal(await reset.getByLabel("Character 8 of 8").inputValue(), code.slice(-1).toUpperCase());
    assert.equal(await reset.getByLabel("New password").inputValue(), "a-new-password");
    await reset.screenshot({ path: outputPath("auth-reset-code.png") });
    await fresh.close();
  });
});
