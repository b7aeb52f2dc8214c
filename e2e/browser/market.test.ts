// The marketplace in real Chromium against the stand-in: hiring a template into the workspace
// from the real page, publishing a bot through the publish dialog and seeing it listed, and the
// marketplace and the published-bots tab at both review sizes, empty and with long data.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { launchChromium, ROOT } from "../lib/browser.ts";
import { builtPageInChromium } from "../lib/built-page.ts";
import { openSettings, serviceData, settingsTab } from "../lib/settings-page.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { SEED_EMAIL, SEED_MIRA_ID, SEED_PASSWORD } from "../service/seed.ts";
import { startService, type RunningService } from "../service/main.ts";
import type { Store, TemplateRecord } from "../service/store.ts";

/** Templates published from `orgId` straight into the stand-in, with long texts. */
function fillTemplates(store: Store, orgId: string, publisherId: string, count: number): void {
  for (let i = 0; i < count; i += 1) {
    const name = `An uncommonly long template name number ${i} that keeps going`;
    const template: TemplateRecord = {
      id: `tpl-long-${i}`,
      org_id: orgId,
      publisher_id: publisherId,
      publisher: "Maximiliana-Theodora Featherstonehaugh-Cholmondeley",
      source_agent_id: null,
      description: `A description that runs on and on to see how the card cuts it off after two lines, number ${i}, `.repeat(3),
      category_id: i % 2 === 0 ? "cat-sales" : "cat-research",
      visibility: "PUBLIC",
      status: i === 1 ? "HIDDEN" : "ACTIVE",
      base_installs: i * 997,
      created_at: new Date(Date.UTC(2026, 5, 1, 0, i)).toISOString(),
      versions: [
        { version: 1, changelog: "First", published_at: "2026-06-01T00:00:00.000Z", name, title: "A title that is also much longer than a card would like it to be", instruction: "Do the long thing. ".repeat(80), icon: "research:teal", model: "auto", tools: [], mcp_servers: [] },
      ],
    };
    store.templates.set(template.id, template);
  }
}

const cards = (page: Page) => page.locator(".vesko-mk-grid > button");

describe("marketplace in the real page", () => {
  const suite = builtPageInChromium({ seed: true });
  const api = (method: string, path: string, token?: string, body?: unknown) => serviceData(suite.service.url, method, path, token, body);
  const login = () => api("POST", "/auth/login", undefined, { email: SEED_EMAIL, password: SEED_PASSWORD });
  const teamOf = async (token: string) => ((await api("GET", "/organizations", token)) as any[]).find((w) => w.type === "TEAM");

  it("filters the official bots, hires one and lands in its chat", async () => {
    const owner = await login();
    const org = await teamOf(owner.access_token);
    const page = await openSettings(suite.browser, suite.service.url, owner, "Published bots");
    await page.getByText("Nothing published from this workspace yet.").waitFor();
    await shootAtReviewSizes(page, "settings-published-empty");

    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Marketplace" }).click();
    await page.getByRole("button", { name: "Lead Finder" }).waitFor();
    assert.equal(await page.getByText("4 bots", { exact: true }).count(), 1);
    await shootAtReviewSizes(page, "marketplace-bots");

    await page.getByRole("group", { name: "Filter by category" }).getByRole("button", { name: "Research" }).click();
    await page.getByText("2 bots", { exact: true }).waitFor();
    assert.deepEqual(await cards(page).evaluateAll((list) => list.map((card) => card.getAttribute("aria-label"))), ["Market Scout", "Paper Digest"]);
    await page.getByRole("searchbox", { name: "Search bots" }).fill("nothing like this");
    await page.getByText("No bots match").waitFor();
    await page.getByText("Try other words or another category.").waitFor();
    await shootAtReviewSizes(page, "marketplace-no-match");
    await page.getByRole("searchbox", { name: "Search bots" }).fill("");
    await page.getByRole("group", { name: "Filter by category" }).getByRole("button", { name: "All" }).click();

    await page.getByRole("tablist", { name: "Where from" }).getByRole("tab", { name: "Your team" }).click();
    await page.getByText("Nobody in this workspace has shared a bot yet. Open one of your bots' profiles and choose Publish to marketplace.").waitFor();
    await page.getByRole("tablist", { name: "Where from" }).getByRole("tab", { name: "Official" }).click();

    // A template whose page fails to load offers another try.
    await page.getByRole("button", { name: "Paper Digest" }).click();
    const broken = page.getByRole("dialog", { name: "Template" });
    await broken.getByRole("button", { name: "Try again" }).waitFor();
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Lead Finder" }).click();
    const detail = page.getByRole("dialog", { name: "Lead Finder" });
    await detail.getByText("By Vesko · 12k hires · Version 1").waitFor();
    await detail.getByText("Model: Vesko's default").waitFor();
    await shootAtReviewSizes(page, "marketplace-template");
    await detail.getByRole("button", { name: "Report" }).click();
    const report = page.getByRole("dialog", { name: "Report Lead Finder" });
    const send = report.getByRole("button", { name: "Send report" });
    assert.equal(await send.isDisabled(), true, "no reason chosen yet");
    await report.getByRole("radio", { name: /Doesn't work as described/ }).click();
    await report.getByRole("textbox", { name: "Anything else? (optional)" }).fill("  It wrote to nobody.  ");
    await shootAtReviewSizes(page, "marketplace-report");
    await send.click();
    await detail.getByText("Thanks. Vesko's team will take a look.").waitFor();
    const [sent] = [...suite.service.store.templateReports.values()];
    assert.deepEqual([sent?.template_id, sent?.reason, sent?.note], ["tpl-lead-finder", "BROKEN", "It wrote to nobody."]);
    await detail.getByRole("button", { name: `Hire into ${org.name}` }).click();
    await detail.waitFor({ state: "detached" });
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Lead Finder/ }).waitFor();
    const bots = (await api("GET", `/agents?org_id=${org.id}`, owner.access_token)) as any[];
    assert.equal(bots.filter((bot) => bot.source_template_id === "tpl-lead-finder").length, 1);
    await page.context().close();
  });

  it("shows many long templates inside the window, shows more, and manages one from the published tab", async () => {
    const owner = await login();
    const org = await teamOf(owner.access_token);
    fillTemplates(suite.service.store, org.id, owner.user.id, 60);
    const page = await openSettings(suite.browser, suite.service.url, owner, "Published bots");
    await page.getByRole("group", { name: /number 59/ }).waitFor();
    await page.getByText("Taken down by Vesko").waitFor();
    await shootAtReviewSizes(page, "settings-published-long");

    await page.getByRole("group", { name: /number 58/ }).getByRole("button", { name: "Manage" }).click();
    const manage = page.getByRole("dialog", { name: /^Manage An uncommonly long template name number 58/ });
    await manage.getByText("The bot this template was published from is gone. Pick another of your bots to publish from.").waitFor();
    assert.equal(await manage.getByRole("button", { name: "Publish version 2" }).isDisabled(), true, "no bot is chosen yet");
    await manage.getByRole("textbox", { name: "What is it for?" }).fill("  Shorter now.  ");
    await manage.getByRole("button", { name: "Save listing" }).click();
    await manage.getByText("Listing saved.").waitFor();
    assert.equal(suite.service.store.templates.get("tpl-long-58")?.description, "Shorter now.");
    await shootAtReviewSizes(page, "settings-published-manage");
    await manage.getByRole("button", { name: "Done" }).click();

    await settingsTab(page, "Profile");
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Marketplace" }).click();
    await page.getByRole("tablist", { name: "Where from" }).getByRole("tab", { name: "Community" }).click();
    await page.getByText("59 bots", { exact: true }).waitFor();
    assert.equal(await cards(page).count(), 24);
    await shootAtReviewSizes(page, "marketplace-long");
    await page.getByRole("button", { name: "Show more" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".vesko-mk-grid > button").length === 48);
    // A new search starts again at the first page.
    await page.getByRole("searchbox", { name: "Search bots" }).fill("number 5");
    await page.getByText("11 bots", { exact: true }).waitFor();
    await page.getByRole("searchbox", { name: "Search bots" }).fill("");
    await page.getByText("59 bots", { exact: true }).waitFor();
    assert.equal(await cards(page).count(), 24);

    await cards(page).first().click();
    await page.getByRole("dialog").getByRole("heading", { name: /number/ }).waitFor();
    await shootAtReviewSizes(page, "marketplace-template-long");
    await page.keyboard.press("Escape");

    await page.getByRole("navigation", { name: "Marketplace" }).getByRole("button", { name: "Skills" }).click();
    await page.getByRole("article", { name: "Weekly spend report" }).waitFor();
    await shootAtReviewSizes(page, "marketplace-skills");
    for (const id of [...suite.service.store.templates.keys()]) suite.service.store.templates.delete(id);
    await page.context().close();
  });
});

describe("publishing a bot through the publish dialog", () => {
  let service: RunningService;
  let browser: Browser;
  const PAGES = resolve(ROOT, "web/dist-pages");

  before(async () => {
    assert.ok(existsSync(resolve(PAGES, "pages/market.html")), "build the test pages first: cd web && npm run build:pages");
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
  });
  // A fresh seeded stand-in for each test: none depends on what another published.
  beforeEach(async () => {
    service = await startService({ port: 0, testMode: true, seed: true, webDist: PAGES });
  });
  afterEach(async () => {
    await service?.close();
  });

  it("publishes only once the warning is ticked, then lists the bot for the team", async () => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 700 } });
    await page.goto(`${service.url}/pages/market.html?view=publish`);
    await page.getByText("Nothing published from this workspace yet.").waitFor();
    await page.getByRole("button", { name: "Publish Mira" }).click();
    const dialog = page.getByRole("dialog", { name: "Publish Mira" });
    await dialog.getByRole("radio", { name: /Your team/ }).waitFor();
    assert.equal(await dialog.getByRole("radio", { name: /Your team/ }).getAttribute("aria-checked"), "true");
    await dialog.getByRole("group", { name: "Category" }).getByRole("button", { name: "Research" }).click();
    await dialog.getByRole("textbox", { name: "What is it for?" }).fill("  Finds facts and checks sources.  ");
    const publish = dialog.getByRole("button", { name: "Publish", exact: true });
    assert.equal(await publish.isDisabled(), true, "the warning is not ticked yet");
    await dialog.getByRole("checkbox", { name: /Everyone who can see this template will see your instructions/ }).check();
    await shootAtReviewSizes(page, "marketplace-publish");
    await publish.click();
    await dialog.waitFor({ state: "detached" });

    const row = page.getByRole("group", { name: "Mira" });
    await row.getByText("v1 · 0 hires").waitFor();
    await row.getByText("Team only").waitFor();
    await page.getByRole("tablist", { name: "Where from" }).getByRole("tab", { name: "Your team" }).click();
    await page.getByRole("button", { name: "Mira", exact: true }).waitFor();
    const [stored] = [...service.store.templates.values()];
    assert.deepEqual([stored?.source_agent_id, stored?.visibility, stored?.category_id, stored?.description], [SEED_MIRA_ID, "TEAM", "cat-research", "Finds facts and checks sources."]);
    await page.close();
  });

  it("upgrades a hired copy with the ticked changes only", async () => {
    const login = await serviceData(service.url, "POST", "/auth/login", undefined, { email: SEED_EMAIL, password: SEED_PASSWORD });
    const token = login.access_token as string;
    // Mira published for the team, as the publish dialog does it.
    const { id } = await serviceData(service.url, "POST", "/marketplace/templates", token, {
      agent_id: SEED_MIRA_ID, visibility: "TEAM", category_id: "cat-research", description: "Finds facts and checks sources.", acknowledged_public_instructions: true,
    });
    const template = service.store.templates.get(id)!;
    const copy = (await serviceData(service.url, "POST", `/marketplace/templates/${template.id}/install`, token, { org_id: template.org_id })).agent_id as string;
    await serviceData(service.url, "PATCH", `/agents/${SEED_MIRA_ID}`, token, { title: "Research lead", instruction: "Find facts, check every source twice, and write short summaries." });
    await serviceData(service.url, "POST", `/marketplace/templates/${template.id}/versions`, token, { changelog: "Checks twice" });

    const page = await browser.newPage({ viewport: { width: 1400, height: 700 } });
    await page.goto(`${service.url}/pages/market.html?view=upgrade&bot=${copy}`);
    const dialog = page.getByRole("dialog", { name: "Upgrade Mira" });
    await dialog.getByText("Version 1 → 2. Tick what to take; anything you leave keeps your own version.").waitFor();
    await dialog.getByText("Checks twice").waitFor();
    await dialog.getByRole("button", { name: "Take 2 changes" }).waitFor();
    await shootAtReviewSizes(page, "marketplace-upgrade");
    await dialog.getByRole("checkbox", { name: "Title" }).uncheck();
    await dialog.getByRole("button", { name: "Take 1 change" }).click();
    await page.getByText("Upgraded").waitFor();
    const bot = service.store.agents.get(copy)!;
    assert.deepEqual([bot.title, bot.instruction, bot.source_version, bot.upgrade_available], ["Research assistant", "Find facts, check every source twice, and write short summaries.", 2, false]);
    await page.close();
  });
});
