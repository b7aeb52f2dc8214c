// The desktop bridge in Chromium with a fake command bridge: an init script sets the marker
// object the shell would inject, answers from a table and records every call.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { Page } from "playwright-core";
import { outputPath, testPagesInChromium } from "../lib/browser.ts";
import { framesDrawn } from "../lib/facts.ts";

interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

interface ShellConfig {
  /** Command → its JSON answer. */
  answers: Record<string, unknown>;
  /** Commands that reject. */
  failing: string[];
  /** What plugin:deep-link|get_current answers. */
  startLinks: string[] | null;
  /** Keeps the updater's install open until the test finishes it. */
  holdInstall: boolean;
}

// Plain JavaScript, run in the page before its own scripts (a string, so that nothing the test
// runner adds to compiled functions has to exist in the page).
const FAKE_SHELL = `
(function (config) {
  var calls = JSON.parse(sessionStorage.getItem("fake-calls") || "[]");
  var handlers = {};
  var channels = [];
  sessionStorage.setItem("fake-loads", String(Number(sessionStorage.getItem("fake-loads") || "0") + 1));
  var fake = {
    calls: calls,
    channels: channels,
    emit: function (event, payload) {
      (handlers[event] || []).forEach(function (handler) { handler({ event: event, payload: payload, id: 1 }); });
    },
    finishInstall: function () {}
  };
  window.__fake = fake;
  function answer(cmd) {
    if (config.failing.indexOf(cmd) !== -1) return Promise.reject(cmd + " failed");
    if (cmd === "plugin:deep-link|get_current") return Promise.resolve(config.startLinks);
    if (cmd === "plugin:updater|download_and_install" && config.holdInstall) {
      return new Promise(function (done) { fake.finishInstall = function () { done(null); }; });
    }
    return Promise.resolve(Object.prototype.hasOwnProperty.call(config.answers, cmd) ? config.answers[cmd] : null);
  }
  function Channel(onmessage) { this.id = channels.push(onmessage); }
  Channel.prototype.toJSON = function () { return this.id; };
  window.__VESKO_SHELL__ = {
    invoke: function (cmd, args) {
      calls.push({ cmd: cmd, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      sessionStorage.setItem("fake-calls", JSON.stringify(calls));
      return answer(cmd);
    },
    listen: function (event, handler) {
      (handlers[event] = handlers[event] || []).push(handler);
      return Promise.resolve(function () {});
    },
    Channel: Channel
  };
})(__CONFIG__);
`;

describe("the desktop bridge with a fake shell", () => {
  const pages = testPagesInChromium();

  const open = async (config: Partial<ShellConfig> = {}): Promise<Page> => {
    const page = await pages.browser.newPage();
    const full: ShellConfig = { answers: {}, failing: [], startLinks: null, holdInstall: false, ...config };
    await page.addInitScript({ content: FAKE_SHELL.replace("__CONFIG__", JSON.stringify(full)) });
    await page.goto(`${pages.url}/pages/frame-bridge.html`);
    await page.getByRole("button", { name: "Open checkout" }).waitFor();
    return page;
  };
  const calls = (page: Page) => page.evaluate(() => (window as any).__fake.calls as Call[]);
  const commands = async (page: Page, cmd: string) => (await calls(page)).filter((c) => c.cmd === cmd);
  /** Resolves once the page has sent `cmd` to the shell `count` times (counting across reloads). */
  const sentAtLeast = (page: Page, cmd: string, count: number) =>
    page.waitForFunction(([name, times]) => ((window as any).__fake.calls as Call[]).filter((c) => c.cmd === name).length >= times, [cmd, count] as const);

  it("sends the tray status in order, idle before each change and when the view goes", async () => {
    const page = await open();
    await page.getByRole("button", { name: "bot working" }).click();
    await page.getByRole("button", { name: "bot stuck" }).click();
    await page.getByRole("button", { name: "bot talking" }).click();
    await page.getByRole("button", { name: "Toggle tray" }).click();
    await sentAtLeast(page, "set_tray_status", 8);
    await framesDrawn(page);
    const sent = (await commands(page, "set_tray_status")).map((c) => c.args?.status);
    // Mount (idle), working, stuck (needs-you), talking (idle), then the view goes.
    assert.deepEqual(sent, ["idle", "idle", "working", "idle", "needs-you", "idle", "idle", "idle"]);
    await page.close();
  });

  it("draws the window buttons and sends their commands", async () => {
    const page = await open({ answers: { "plugin:window|is_decorated": false, "plugin:window|is_maximized": true } });
    await page.getByRole("button", { name: "Restore" }).waitFor();
    await page.getByRole("button", { name: "Minimize" }).click();
    await page.getByRole("button", { name: "Close" }).click();
    const sent = (await calls(page)).map((c) => c.cmd);
    assert.ok(sent.includes("plugin:window|minimize") && sent.includes("plugin:window|close"));
    await page.close();
  });

  it("follows an application update from its progress to the restart", async () => {
    const page = await open({ answers: { "plugin:updater|check": { version: "1.4.0", rid: 3 } }, holdInstall: true });
    const banner = page.getByRole("status").filter({ hasText: "Vesko 1.4.0" });
    await banner.getByText("Vesko 1.4.0 is ready").waitFor();
    await banner.getByText("You're on 0.12.0. Restart to update. Your chats and bots stay as they are.").waitFor();
    await banner.getByRole("button", { name: "Restart to update" }).click();
    await banner.getByText("Updating to Vesko 1.4.0").waitFor();
    const push = (message: unknown) => page.evaluate((m) => (window as any).__fake.channels[0](m), message);
    await push({ event: "Started", data: { contentLength: 0 } });
    assert.equal(await banner.getByRole("progressbar", { name: "Downloading update" }).getAttribute("aria-valuenow"), null);
    await push({ event: "Started", data: { contentLength: 4_194_304 } });
    await push({ event: "Progress", data: { chunkLength: 1_048_576 } });
    await banner.getByText("25% · 1.0 MB of 4.0 MB").waitFor();
    await push({ event: "Finished" });
    await banner.getByRole("progressbar", { name: "Installing update" }).waitFor();
    await page.screenshot({ path: outputPath("frame-update-banner.png") });
    await page.evaluate(() => (window as any).__fake.finishInstall());
    await banner.getByText("Vesko 1.4.0 is installed").waitFor();
    assert.equal((await commands(page, "plugin:process|restart")).length, 1);
    assert.equal((await commands(page, "ota_confirm")).length, 1);
    await page.close();
  });

  it("offers a downloaded web bundle and reloads after ota_apply", async () => {
    const page = await open({ answers: { ota_fetch: "0.13.0", ota_apply: true } });
    await page.getByText("Downloaded. It's used the next time you open Vesko, or reload now. Your chats and bots stay as they are.").waitFor();
    await page.getByRole("button", { name: "Reload now" }).click();
    await page.waitForFunction(() => sessionStorage.getItem("fake-loads") === "2");
    const sent = JSON.parse((await page.evaluate(() => sessionStorage.getItem("fake-calls"))) ?? "[]") as Call[];
    assert.ok(sent.some((c) => c.cmd === "ota_apply"));
    await page.close();
  });

  it("turns incoming links into events, acting on the start link once across a reload", async () => {
    const page = await open({ startLinks: ["vesko://billing?status=Paid"] });
    const log = page.getByRole("list", { name: "Incoming links" });
    await log.getByText('billing {"status":"paid"}').waitFor();
    await page.evaluate(() => (window as any).__fake.emit("deep-link://new-url", ["vesko://integrations/link?code=ab-12 x", "not a url"]));
    await log.getByText('integrations {"kind":"link","code":"AB-12X"}').waitFor();
    await page.reload();
    await page.getByRole("button", { name: "Open checkout" }).waitFor();
    // The reloaded page has asked for the start link again and had its answer.
    await sentAtLeast(page, "plugin:deep-link|get_current", 2);
    await framesDrawn(page);
    assert.equal(await log.getByRole("listitem").count(), 0);
    await page.close();
  });

  it("falls back to the opener, and shows the toast when nothing opens", async () => {
    const page = await open({ failing: ["open_external"] });
    await page.getByRole("button", { name: "Open checkout" }).click();
    await sentAtLeast(page, "plugin:opener|open_url", 1);
    await framesDrawn(page);
    assert.equal(await page.getByLabel("Link to open in your browser").count(), 0);
    assert.equal((await commands(page, "plugin:opener|open_url")).length, 1);
    await page.close();

    const failing = await open({ failing: ["open_external", "plugin:opener|open_url"] });
    await failing.getByRole("button", { name: "Open checkout" }).click();
    const toast = failing.getByRole("alert").filter({ hasText: "Your browser didn't open" });
    await toast.getByText("https://vesko.app/checkout").waitFor();
    await toast.getByRole("button", { name: "Close" }).click();
    assert.equal(await failing.getByLabel("Link to open in your browser").count(), 0);
    await failing.close();
  });
});
