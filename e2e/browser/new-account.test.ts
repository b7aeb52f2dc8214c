// The trigger words of the README, tried by a brand-new account beside the demo one (as
// `scripts/run` serves them): a file the bot attaches opens and downloads, a page it writes is
// in its Pages tab, the memory it suggests is saved by Update, and browsing starts the
// workspace computer and shows the bot's tab live under the reply. The account is made and set
// up through the screens, moving on from the single-line fields with Enter.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { outputPath, redirectChatSocket } from "../lib/browser.ts";
import { builtPageInChromium } from "../lib/built-page.ts";
import { lastReply, sendMessage } from "../lib/chat-page.ts";

const EMAIL = `fresh-${process.pid}@example.com`;

describe("a brand-new account's bot", () => {
  const suite = builtPageInChromium({ seed: true });
  const control = async (path: string) => ((await (await fetch(`${suite.service.url}${path}`)).json()) as { data: any }).data;

  it("attaches a file, writes a page, suggests a memory and browses, all in the account's own workspace", async () => {
    const context = await suite.browser.newContext({ viewport: { width: 1400, height: 700 }, acceptDownloads: true });
    await redirectChatSocket(context, suite.service.url);
    const page = await context.newPage();
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    const shot = (name: string) => page.screenshot({ path: outputPath(`new-account-${name}.png`) });

    await page.goto(suite.service.url);
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByLabel("Your name").fill("Fresh Person");
    await page.getByLabel("Work email").fill(EMAIL);
    await page.getByLabel("Password", { exact: true }).fill("correct-horse-42");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Confirm your email").waitFor();
    const { code } = await control(`/__test/code?email=${encodeURIComponent(EMAIL)}`);
    await page.getByLabel("Character 1 of 8").fill(code);

    await page.getByRole("radio", { name: /Team/ }).click();
    await page.getByLabel("Workspace name").fill("Fresh Studio");
    await page.getByLabel("Workspace name").press("Enter");
    await page.getByRole("heading", { name: "A little about you" }).waitFor();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Start free trial" }).click();
    await page.getByRole("button", { name: "Hire your first bot" }).click();
    await page.getByRole("button", { name: "Lead Finder" }).click();
    await page.getByLabel("Name").fill("Pip");
    await page.getByLabel("Name").press("Enter");
    await page.getByRole("button", { name: "Start Pip" }).click();
    await page.getByRole("textbox", { name: /^Message Pip/ }).waitFor({ timeout: 15_000 });
    const pip = [...suite.service.store.agents.values()].find((agent) => agent.name === "Pip")!;

    // file: the reply's file opens in the viewer and downloads with its bytes.
    await sendMessage(page, "Send me the file");
    const reply = lastReply(page);
    await reply.getByRole("button", { name: "Open report.csv" }).click();
    const viewer = page.getByRole("dialog", { name: "report.csv" });
    await viewer.getByText("Jan, 2026").waitFor();
    await shot("file");
    const downloading = page.waitForEvent("download");
    await viewer.getByRole("button", { name: "Download" }).click();
    const download = await downloading;
    assert.equal(download.suggestedFilename(), "report.csv");
    const { readFile } = await import("node:fs/promises");
    assert.match(await readFile((await download.path())!, "utf8"), /^month,sum\n"Jan, 2026",1200/);
    await viewer.getByRole("button", { name: "Close preview" }).click();
    await viewer.waitFor({ state: "detached" });

    // page: the card opens the bot's own page, which its Pages tab lists.
    await sendMessage(page, "Write a page");
    const card = page.getByRole("group", { name: "Page: Weekly notes" });
    await card.getByText("New page").waitFor();
    await card.getByRole("button", { name: "Open" }).click();
    const editor = page.getByRole("dialog", { name: "Page" });
    await editor.getByText("Notes from our chat with Fresh").waitFor();
    assert.equal(await editor.getByText("This page was deleted.").count(), 0);
    await editor.getByRole("button", { name: "All pages" }).click();
    await editor.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Pip's profile and memory" }).click();
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    await panel.getByRole("tab", { name: "Pages" }).click();
    await panel.getByRole("button", { name: /^Weekly notes/ }).waitFor();
    await panel.getByRole("button", { name: "Close panel" }).click();

    // remember: Update saves the suggestion as a memory of this bot.
    await sendMessage(page, "Please remember this");
    const memory = page.getByRole("group", { name: "Memory suggestion" });
    await memory.getByText("Pip suggests remembering").waitFor();
    await memory.getByRole("button", { name: "Update" }).click();
    await memory.getByText("Saved to memory").waitFor();
    assert.equal(await memory.getByRole("alert").count(), 0);
    const saved = [...suite.service.store.memories.values()].filter((item) => item.agent_id === pip.id).map((item) => item.content);
    assert.deepEqual(saved, ["Fresh likes summaries in three bullet points."]);
    await shot("memory");

    // browse: the computer was off; the reply shows the bot's tab live.
    await sendMessage(page, "Please browse the flights");
    await page.getByTestId("chat-scroll").getByText("I opened the flights page.").waitFor();
    await page.locator(".vesko-chat-browsing .vk-thumb img").waitFor({ timeout: 15_000 });
    await shot("browse");
    assert.deepEqual(errors, []);
    await context.close();
  });
});
