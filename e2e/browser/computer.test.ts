// The Computers section in real Chromium against the stand-in, whose computer answers on an
// origin of its own: live frames, the screen's waiting texts and error overlay, take-over and
// hand-back, the terminal's echo and disconnection, and file upload and download with their
// failures. Screenshots at 900x600 and 1400x700.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { openSignedInPage, type SignedInPage } from "../lib/seeded-page.ts";
import { framesDrawn, until } from "../lib/facts.ts";
import { SEED_MIRA_ID } from "../service/seed.ts";

describe("the computer in Chromium", () => {
  let opened: SignedInPage;
  let page: Page;
  let org = "";

  const call = (method: string, path: string, body?: unknown) => opened.api(method, path, body);
  const control = (path: string, body?: unknown) => call(body === undefined ? "GET" : "POST", `/__test/computer/${path}`, body);
  const recorded = async (type: string) => ((await control("recorded")) as Array<{ message: { type: string; input?: { type: string } } }>).filter((r) => r.message.type === type);
  const shot = async (name: string) => {
    await shootAtReviewSizes(page, `computer-${name}`);
    await page.setViewportSize({ width: 1280, height: 820 });
  };

  before(async () => {
    opened = await openSignedInPage({ width: 1280, height: 820 });
    page = opened.page;
    // Counts the page's live object URLs, so a leak of frames shows.
    await page.addInitScript(`(() => {
      const live = new Set();
      const state = { created: 0, live: () => live.size };
      window.frameUrls = state;
      const create = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      URL.createObjectURL = function (blob) {
        const url = create(blob);
        live.add(url);
        state.created += 1;
        return url;
      };
      URL.revokeObjectURL = function (url) {
        live.delete(url);
        revoke(url);
      };
    })();`);
    page.on("dialog", (dialog) => void dialog.accept(dialog.type() === "prompt" ? "reports" : undefined));
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    org = ((await call("GET", "/api/v1/organizations")) as Array<{ id: string }>)[0]!.id;
  });

  after(async () => {
    await opened?.browser.close();
    await opened?.service.close();
  });

  it("turns on and shows a bot's tab live, from Connecting… to frames, without leaking frames", async () => {
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Computers" }).click();
    await page.getByText("Your computer is off").waitFor();
    await shot("off");
    await page.getByRole("button", { name: "Turn on" }).click();
    await page.getByText(/No tabs yet/).waitFor();
    // Frames come slowly at first, so the waiting texts can be seen before the first one.
    await control("frames", { every_ms: 1500 });
    await page.evaluate(() => {
      const seen = new Set<string>();
      (window as unknown as { waitTexts: Set<string> }).waitTexts = seen;
      new MutationObserver(() => document.querySelectorAll(".vk-screen-wait").forEach((node) => seen.add(node.textContent ?? ""))).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await control("tabs", { org, tab: { id: "tab-mira", owner: SEED_MIRA_ID, label: "Mira", short: "Research", url: "https://flights.example/search", title: "Flights to Lisbon" } });
    await page.getByRole("button", { name: /Flights to Lisbon/ }).waitFor({ timeout: 8000 });
    await page.locator(".vk-tab-card img").waitFor();
    const texts = await page.evaluate(() => [...(window as unknown as { waitTexts: Set<string> }).waitTexts]);
    assert.deepEqual(texts.sort(), ["Connecting…", "Waiting for the page…"]);
    assert.equal(await page.getByText("1 bot working").count(), 1);
    await shot("grid");

    await control("frames", { every_ms: 10 });
    await page.getByRole("button", { name: /Flights to Lisbon/ }).click();
    await page.getByRole("region", { name: "Browser" }).waitFor();
    await page.getByRole("button", { name: "Expand" }).click();
    await page.locator(".vk-tab-view img").waitFor();
    const start = await page.evaluate(() => (window as unknown as { frameUrls: { created: number } }).frameUrls.created);
    await page.waitForFunction((from) => (window as unknown as { frameUrls: { created: number } }).frameUrls.created >= from + 500, start, { timeout: 30_000 });
    const live = await page.evaluate(() => (window as unknown as { frameUrls: { live: () => number } }).frameUrls.live());
    assert.ok(live <= 1, `${live} frame URLs are alive after 500 frames`);
    assert.match((await page.locator(".vk-tab-view img").getAttribute("src")) ?? "", /^blob:/);
    await page.getByRole("button", { name: "Restore" }).click();
    await shot("tab");
  });

  it("takes over, sends input and hands back; shows errors for 4 s and a closed tab", async () => {
    const view = page.getByRole("region", { name: "Browser" });
    await view.getByText("Mira is driving", { exact: true }).waitFor();
    await view.getByRole("button", { name: "Take over" }).click();
    await view.getByText("You're in control", { exact: true }).waitFor();
    assert.equal((await recorded("takeover")).length, 1);
    const screen = view.locator(".vk-screen");
    await screen.click({ position: { x: 10, y: 10 } });
    await page.keyboard.press("Shift+A");
    const inputsOf = async () => (await recorded("input")).map((r) => r.message.input as unknown as Record<string, unknown>);
    const keyA = (input: Record<string, unknown>) => input.type === "key" && input.key === "A";
    // The key went last: once the stand-in has it, the click before it is there too.
    const inputs = await until(inputsOf, (seen) => seen.some(keyA), "the Shift+A key at the stand-in");
    assert.ok(inputs.some((input) => input.type === "mouse" && input.action === "down"));
    assert.ok(inputs.some((input) => keyA(input) && input.modifiers === 8 && input.text === "A"));
    await shot("in-control");
    await view.getByRole("button", { name: "Hand back" }).click();
    await view.getByText("Mira is driving", { exact: true }).waitFor();
    assert.equal((await recorded("release")).length, 1);

    const shown = Date.now();
    await control("screen", { org, tab: "tab-mira", message: { type: "error", error: "The page stopped answering." } });
    await view.getByText("The page stopped answering.").waitFor();
    await view.getByText("The page stopped answering.").waitFor({ state: "detached", timeout: 8000 });
    const lasted = Date.now() - shown;
    assert.ok(lasted >= 3500 && lasted < 6000, `the error stayed ${lasted} ms`);

    await call("DELETE", `/api/v1/computers/${org}/tabs/tab-mira`);
    await view.getByText("This tab was closed.").waitFor();
    await view.getByRole("button", { name: "Close browser" }).click();
  });

  it("runs the terminal: resize on open, echo in colour, [disconnected] without reconnecting", async () => {
    await page.getByRole("tab", { name: "Terminal" }).click();
    const terminal = page.locator(".xterm-rows");
    await terminal.getByText("Welcome to your workspace computer.").waitFor();
    assert.equal((await recorded("resize")).length >= 1, true);
    await page.keyboard.type("hello there");
    await page.keyboard.press("Enter");
    await terminal.getByText("echo: hello there").waitFor();
    await shot("terminal");
    await control("terminal/close", { org });
    await terminal.getByText("[disconnected]").waitFor();
    const terminalMessages = async () => ((await control("recorded")) as Array<{ socket: string }>).filter((r) => r.socket === "terminal").length;
    const heard = await terminalMessages();
    // Typed into a closed terminal: a page that had opened it again would send the keys (and a
    // resize on opening); the frames drawn after the typing come after what it would have sent.
    await page.keyboard.type("again");
    await page.keyboard.press("Enter");
    await framesDrawn(page);
    assert.equal(await terminalMessages(), heard, "nothing reaches the terminal once it is closed");
    assert.equal(await terminal.getByText("echo: again").count(), 0);
    const sockets = ((await control("recorded")) as Array<{ socket: string; message: { type: string } }>).filter((r) => r.socket === "terminal" && r.message.type === "resize");
    assert.equal(sockets.length, (await recorded("resize")).length);
  });

  it("uploads and downloads files on the computer's origin, and shows their failures", async () => {
    await page.getByRole("tab", { name: "Files" }).click();
    await page.getByText(/This folder is empty/).waitFor();
    await page.getByRole("button", { name: "New folder" }).click();
    await page.getByRole("button", { name: "reports" }).click();
    await page.locator('input[type="file"]').setInputFiles({ name: "a&b #1+%.txt", mimeType: "text/plain", buffer: Buffer.from("quarterly numbers") });
    await page.getByText("a&b #1+%.txt").waitFor();
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Download" }).click()]);
    assert.equal(download.suggestedFilename(), "a&b #1+%.txt");
    const stream = await download.createReadStream();
    const chunks: Buffer[] = [];
    for await (const chunk of stream) chunks.push(chunk as Buffer);
    assert.equal(Buffer.concat(chunks).toString(), "quarterly numbers");
    await shot("files");

    await control("raw-failure", { method: "GET", status: 404 });
    await page.getByRole("button", { name: "Download" }).click();
    await page.getByText("Download failed (404)").waitFor();
    await control("raw-failure", { method: "PUT", status: 500 });
    await page.locator('input[type="file"]').setInputFiles({ name: "b.txt", mimeType: "text/plain", buffer: Buffer.from("x") });
    await page.getByText("Upload failed (500)").waitFor();
    await shot("files-failed");
  });

  it("shows the bot's tab in its side panel, and Take over opens it in control", async () => {
    await control("tabs", { org, tab: { id: "tab-hotel", owner: SEED_MIRA_ID, label: "Mira", url: "https://hotels.example/", title: "Hotels in Porto" } });
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Crew" }).click();
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).first().click();
    await page.getByRole("button", { name: "Mira's profile and memory" }).click();
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    await panel.getByRole("tab", { name: "Computer" }).click();
    await panel.getByText("Mira is on this tab").waitFor({ timeout: 8000 });
    await panel.getByText("Hotels in Porto").waitFor();
    await panel.locator(".vk-screen img").waitFor();
    await shot("panel");
    await panel.getByRole("button", { name: "Take over" }).click();
    const view = page.getByRole("region", { name: "Browser" });
    await view.getByText("You're in control", { exact: true }).waitFor();
    assert.equal((await recorded("takeover")).filter((r) => (r as unknown as { tab: string }).tab === "tab-hotel").length, 1);
  });

  it("the palette's Watch opens the still picture of a bot's computer, and I'm done closes it", async () => {
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+k");
    await page.getByRole("option", { name: /^Watch .*'s computer/ }).click();
    const dialog = page.getByRole("dialog", { name: /'s computer$/ });
    await dialog.getByText("Marina house · booking").waitFor();
    await shot("watch");
    await page.keyboard.press("Escape");
    assert.equal(await dialog.isVisible(), true);
    await dialog.getByRole("button", { name: "I'm done" }).click();
    await dialog.waitFor({ state: "detached" });
  });
});
