// The pages in real Chromium against the stand-in, as a user meets them: the Pages tab of the
// side panel, a page opened from it and from a page card of the chat, and a bot that writes the
// same page while the user edits it (the newer-version banner, the refused stale save and both
// ways out of it). Screenshots at 900x600 and 1400x700 of the empty list, a long list and a long
// page, and nothing pushes the frame wider than the window.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Locator, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { messageBox, sendMessage } from "../lib/chat-page.ts";
import { openSignedInPage, type SignedInPage } from "../lib/seeded-page.ts";
import { framesDrawn } from "../lib/facts.ts";
import type { RunningService } from "../service/main.ts";
import { SEED_MIRA_ID, SEED_PAGE_ID } from "../service/seed.ts";

const SIZES = [
  { width: 900, height: 600 },
  { width: 1400, height: 700 },
] as const;

describe("pages", () => {
  let service: RunningService;
  let browser: Browser;
  let page: Page;
  let api: SignedInPage["api"];

  const control = async (path: string, body: unknown) => {
    const response = await fetch(`${service.url}/__test/pages/${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    const answer = (await response.json()) as { data?: any; error?: unknown };
    assert.equal(response.status, 200, JSON.stringify(answer.error));
    return answer.data;
  };

  /** How far the page reaches past the window sideways (0 or less when nothing does). */
  const overflow = () =>
    page.evaluate(() => {
      const over = [document.documentElement.scrollWidth - window.innerWidth, document.body.scrollWidth - window.innerWidth];
      for (const el of Array.from(document.querySelectorAll(".vesko-s-dashboard, .vesko-s-dashboard-main, .vesko-page-overlay, .vesko-page-head, .vesko-page-body, .vesko-agent-panel"))) {
        over.push(el.scrollWidth - el.clientWidth, el.getBoundingClientRect().right - window.innerWidth);
      }
      return Math.max(...over);
    });

  const shoot = async (name: string, check?: () => Promise<void>) => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await framesDrawn(page);
      await check?.();
      await page.screenshot({ path: outputPath(`pages-${name}-${size.width}x${size.height}.png`) });
      assert.ok((await overflow()) <= 0.5, `${name}: the page is wider than the ${size.width} px window`);
    }
    await page.setViewportSize(SIZES[0]);
  };

  const openBot = async (name: string) => {
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: new RegExp(`^${name}`) }).first().click();
    await messageBox(page).waitFor();
  };

  const openPagesTab = async (): Promise<Locator> => {
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    if (!(await panel.isVisible())) await page.getByRole("button", { name: /'s profile and memory$/ }).click();
    await panel.getByRole("tab", { name: "Pages" }).click();
    return panel;
  };

  const editorDialog = () => page.getByRole("dialog", { name: "Page" });
  const status = () => editorDialog().getByRole("status").first();
  const line = () => editorDialog().getByRole("textbox", { name: "Edit this line" });

  before(async () => {
    ({ service, browser, page, api } = await openSignedInPage(SIZES[0]));
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("says what will appear in an empty Pages tab, and makes a new page from it", async () => {
    await openBot("Otto");
    const panel = await openPagesTab();
    await panel.getByText(/^No pages yet\. Ask Otto for a plan/).waitFor();
    await shoot("list-empty", async () => {
      const box = (await panel.boundingBox())!;
      assert.ok(box.x + box.width <= page.viewportSize()!.width + 0.5, "the panel reaches past the window");
    });

    await panel.getByRole("button", { name: "New page" }).click();
    await editorDialog().waitFor();
    assert.equal(await editorDialog().getByRole("textbox", { name: "Page title" }).inputValue(), "Untitled page");
    await editorDialog().getByRole("button", { name: "This page is empty. Click here to write, or ask Otto to fill it in." }).waitFor();
    await shoot("editor-empty");
    // Escape does not close the page; its own buttons do.
    await page.keyboard.press("Escape");
    assert.ok(await editorDialog().isVisible());
    await editorDialog().getByRole("button", { name: "All pages" }).click();
    await editorDialog().waitFor({ state: "detached" });
    await panel.getByRole("button", { name: /^Untitled page/ }).waitFor();
  });

  it("takes in the bot's save at once while the user only reads the page", async () => {
    await openBot("Mira");
    const panel = await openPagesTab();
    await panel.getByRole("button", { name: /^Weekly notes/ }).click();
    await editorDialog().getByText("Ship the report").waitFor();
    await status().filter({ hasText: /^Saved · version 1, last changed by Mira / }).waitFor();
    await control("bot-edit", { page_id: SEED_PAGE_ID, append: "\n- Book the room" });
    await editorDialog().getByText("Book the room").waitFor();
    await status().filter({ hasText: /^Saved · version 2, last changed by Mira / }).waitFor();
    assert.equal(await editorDialog().getByRole("alert").count(), 0, "no banner when nothing of the user's is at stake");
  });

  it("a bot saving while the user types: the banner keeps the typing; the stale save is refused; Save mine over it wins", async () => {
    await editorDialog().getByText("Ship the report").click();
    await line().press("End");
    // Typing steadily keeps the autosave waiting, so the bot's save lands in the middle of it.
    const typing = line().pressSequentially(" today, before noon", { delay: 90 });
    // The bot saves once the typing is under way.
    await page.waitForFunction(() => document.querySelector<HTMLInputElement | HTMLTextAreaElement>(":focus")?.value.includes(" to"));
    await control("bot-edit", { page_id: SEED_PAGE_ID, append: "\n- Send the minutes" });
    const newer = editorDialog().getByRole("alert").filter({ hasText: "Mira or another device changed this page while you were editing." });
    await newer.waitFor();
    await newer.getByRole("button", { name: "Keep mine" }).waitFor();
    await typing;
    assert.equal(await line().inputValue(), "- Ship the report today, before noon", "the typing stays while the newer version waits");

    // The autosave was based on version 2; the bot saved version 3 since.
    const conflict = editorDialog().getByRole("alert").filter({ hasText: "This page changed somewhere else before your edit was saved." });
    await conflict.waitFor();
    assert.equal(await status().textContent(), "Changed somewhere else");
    await page.screenshot({ path: outputPath("pages-conflict-900x600.png") });
    await conflict.getByRole("button", { name: "Save mine over it" }).click();
    await status().filter({ hasText: /^Saved · version 4, last changed by you / }).waitFor();
    const stored = await api("GET", `/api/v1/pages/${SEED_PAGE_ID}`);
    assert.equal(stored.version, 4);
    assert.match(stored.content, /- Ship the report today, before noon/);
    assert.doesNotMatch(stored.content, /Send the minutes/, "the user's text was saved over the bot's version");
  });

  it("Load latest takes the bot's version and drops the user's edit", async () => {
    await editorDialog().getByText("Check the numbers with Otto").click();
    await line().press("End");
    const typing = line().pressSequentially(" twice", { delay: 90 });
    await page.waitForFunction(() => document.querySelector<HTMLInputElement | HTMLTextAreaElement>(":focus")?.value.includes("Otto t"));
    await control("bot-edit", { page_id: SEED_PAGE_ID, content: "# Weekly notes\n\n- Everything is done" });
    await typing;
    const banner = editorDialog().getByRole("alert").first();
    await banner.getByRole("button", { name: "Load latest" }).click();
    await editorDialog().getByText("Everything is done").waitFor();
    await status().filter({ hasText: /^Saved · version 5, last changed by Mira / }).waitFor();
    assert.equal(await editorDialog().getByText(/twice/).count(), 0);
    assert.equal((await api("GET", `/api/v1/pages/${SEED_PAGE_ID}`)).content, "# Weekly notes\n\n- Everything is done");
    await editorDialog().getByRole("button", { name: "Close page" }).click();
    await editorDialog().waitFor({ state: "detached" });
  });

  it("opens the page of a page card in the chat", async () => {
    await sendMessage(page, "write the page");
    const card = page.getByRole("group", { name: "Page: Weekly notes" });
    await card.getByRole("button", { name: "Open" }).click();
    await editorDialog().getByText("Everything is done").waitFor();
    await editorDialog().getByRole("button", { name: "All pages" }).click();
    await editorDialog().waitFor({ state: "detached" });
  });

  it("fits a long list and a long page into the window", async () => {
    const workspace = (await api("GET", "/api/v1/organizations"))[0].id;
    const bots = await api("GET", `/api/v1/agents?org_id=${workspace}`);
    const juno = bots.find((bot: { name: string }) => bot.name === "Juno");
    const words = "quarterly planning numbers and a few more words for the snippet ";
    for (let i = 0; i < 14; i++) {
      await control("bot-create", { agent_id: juno.id, title: `${i % 3 === 0 ? "A very long page title that goes on and on about the launch plan for the autumn " : "Checklist "}${i}`, content: `${words.repeat(4)}${i}` });
    }
    const table = ["| Task | Owner | Due | Notes |", "|---|---|---|---|", ...Array.from({ length: 12 }, (_, i) => `| Task ${i} with a long description that wraps | Juno | 2026-07-${10 + i} | ${"note ".repeat(12)} |`)].join("\n");
    const content = [
      "# The launch plan, with a heading long enough to wrap on a narrow window and then some more",
      "",
      ...Array.from({ length: 30 }, (_, i) => (i % 2 ? `- [ ] Task number ${i}: ${"check the numbers again ".repeat(5)}` : `- [x] Done ${i}`)),
      "",
      "averyveryverylongwordwithoutanyspacesthatshouldwrapinsteadofpushingthepagewiderthanthewindowatall".repeat(2),
      "",
      table,
      "",
      "```ts",
      `const longLine = "${"x".repeat(300)}";`,
      "```",
    ].join("\n");
    const long = await control("bot-create", { agent_id: juno.id, title: "T".repeat(200), content });

    await openBot("Juno");
    const panel = await openPagesTab();
    await panel.getByRole("button", { name: /^Checklist 13/ }).waitFor();
    await shoot("list-long");

    await panel.getByRole("button", { name: new RegExp(`^${"T".repeat(20)}`) }).click();
    await editorDialog().getByText("Done 0").waitFor();
    await shoot("editor-long");
    await editorDialog().getByRole("button", { name: "Markdown" }).click();
    const source = editorDialog().getByRole("textbox", { name: "Page content (Markdown)" });
    assert.equal(await source.inputValue(), long.content);
    await shoot("editor-markdown", async () => {
      const wide = page.viewportSize()!.width >= 1200;
      assert.equal(await editorDialog().getByLabel("Preview").isVisible(), wide, "the preview shows on large windows only");
    });
    await editorDialog().getByRole("button", { name: "Done" }).click();
    await editorDialog().getByRole("button", { name: "Close page" }).click();
    await editorDialog().waitFor({ state: "detached" });
    assert.equal((await api("GET", `/api/v1/pages/${long.id}`)).version, 1, "closing an untouched page saves nothing");
  });

  it("deletes a page after asking, for the user and the bot", async () => {
    const panel = await openPagesTab();
    await panel.getByRole("button", { name: /^Checklist 13/ }).click();
    await editorDialog().getByRole("button", { name: "Delete page" }).click();
    const ask = page.getByRole("dialog", { name: "Delete Checklist 13?" });
    await ask.getByText("It's gone for you and for Juno. This can't be undone.").waitFor();
    await ask.getByRole("button", { name: "Delete page" }).click();
    await editorDialog().waitFor({ state: "detached" });
    await panel.getByRole("button", { name: /^Checklist 13/ }).waitFor({ state: "detached" });
    assert.ok(!(await api("GET", `/api/v1/pages?org_id=${(await api("GET", "/api/v1/organizations"))[0].id}&agent_id=${SEED_MIRA_ID}`)).some((p: { title: string }) => p.title === "Checklist 13"));
  });
});
