// Attachments in real Chromium against the stand-in: files chosen in the composer go straight
// to the stand-in's storage origin (a second origin, so the page's CORS is exercised), show
// their progress, can be cancelled, are refused with their sentence, and go out with the message.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { openCrewChat, sentChatAction } from "../lib/chat-page.ts";
import type { RunningService } from "../service/main.ts";

describe("attachments in a bot chat", () => {
  let browser: Browser;
  let service: RunningService;
  let page: Page;

  before(async () => {
    ({ service, browser, page } = await openCrewChat());
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("uploads two files, refuses an empty one, cancels one and sends the other", async () => {
    // A slow uplink, so the upload of the large file is still running when it is cancelled.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 256 * 1024 });

    await page.getByLabel("Choose files to attach").setInputFiles([
      { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello from the test") },
      { name: "empty.txt", mimeType: "text/plain", buffer: Buffer.alloc(0) },
      { name: "big.bin", mimeType: "application/octet-stream", buffer: Buffer.alloc(4 * 1024 * 1024, 7) },
    ]);
    const chips = page.getByRole("list", { name: "Attached files" });
    await chips.getByText("empty.txt is empty.").waitFor();
    await chips.getByRole("progressbar", { name: "Uploading big.bin" }).waitFor();
    await chips.getByText("19 bytes").waitFor();
    assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
    await page.screenshot({ path: outputPath("attachments-uploading.png") });

    await chips.getByRole("button", { name: "Remove big.bin" }).click();
    await chips.getByRole("button", { name: "Remove empty.txt" }).click();
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await page.getByRole("button", { name: "Send" }).click();

    await page.getByRole("list", { name: "Files" }).getByText("notes.txt").waitFor();
    await chips.waitFor({ state: "detached" });
    const message = await sentChatAction(service.url, "message");
    assert.ok(message, "a message action was sent");
    const ids = message.file_ids as string[];
    assert.equal(ids.length, 1);
    const stored = service.store.files.get(ids[0]!);
    assert.deepEqual({ name: stored?.name, size: stored?.size, mime: stored?.mime }, { name: "notes.txt", size: 19, mime: "text/plain" });
    assert.equal([...service.store.files.values()].filter((f) => f.name === "big.bin").length, 0);
    await page.screenshot({ path: outputPath("attachments-sent.png") });
  });
});
