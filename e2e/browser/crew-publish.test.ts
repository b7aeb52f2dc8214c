// The marketplace dialogs reached from a bot's profile beside its chat, in real Chromium
// against the seeded stand-in: the owner publishes the bot for the team and is told so, and the
// profile then offers to manage its template, which opens with the template's own listing.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { openSignedInPage, type SignedInPage } from "../lib/seeded-page.ts";

describe("publishing a bot from its profile", () => {
  let opened: SignedInPage;
  let page: Page;

  before(async () => {
    opened = await openSignedInPage({ width: 1400, height: 700 });
    page = opened.page;
    await page.getByRole("button", { name: /^Mira Research assistant/ }).click();
    await page.getByLabel("Message Mira").waitFor();
  });

  after(async () => {
    await opened?.browser.close();
    await opened?.service.close();
  });

  it("publishes for the team, says where it went, and then manages the template", async () => {
    await page.locator("header.vesko-s-topbar").getByRole("button", { name: "Agent settings" }).click();
    const panel = page.locator(".vesko-agent-panel");
    await panel.getByRole("button", { name: /Publish to marketplace/ }).click();
    const dialog = page.getByRole("dialog", { name: "Publish Mira" });
    await dialog.getByLabel("What is it for?").fill("Finds facts and checks sources.");
    assert.equal(await dialog.getByRole("button", { name: "Publish", exact: true }).isDisabled(), true);
    await dialog.getByRole("checkbox").check();
    await dialog.getByRole("button", { name: "Publish", exact: true }).click();
    await page.getByRole("status").getByText("Mira is in the marketplace for your team.").waitFor();
    await dialog.waitFor({ state: "detached" });

    // The bot now names its template: the profile offers to manage it instead of publishing.
    await panel.getByRole("button", { name: /Manage its template/ }).click({ timeout: 15_000 });
    await page.getByRole("dialog").first().waitFor();
    const mine = (await opened.api("GET", `/api/v1/marketplace/mine?org_id=${(await opened.api("GET", "/api/v1/organizations"))[0].id}`)) as Array<{ name: string }>;
    assert.ok(mine.some((template) => template.name === "Mira"), JSON.stringify(mine));
  });
});
