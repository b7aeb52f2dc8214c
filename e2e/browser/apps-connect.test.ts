// Connecting an app from a chat's card in the real page, in Chromium against the seeded stand-in:
// Mira's Mail account has expired, so her turn asks to reconnect it; the card opens the app's
// sign-in page in a new window, the person allows it there, and the page's return link (the
// `vesko://mcp` link the desktop would hand back) finishes it: the chat says so, Mira uses the
// account again, and the apps tab shows it connected.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium, outputPath, redirectChatSocket, ROOT } from "../lib/browser.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { messageBox, sendMessage } from "../lib/chat-page.ts";
import { SEED_EMAIL, SEED_MAIL_CONNECTION_ID, SEED_MIRA_ID, SEED_PASSWORD } from "../service/seed.ts";
import { startService, type RunningService } from "../service/main.ts";


describe("connecting an app from a chat card", () => {
  let service: RunningService;
  let browser: Browser;
  let context: BrowserContext;
  let page: Page;
  let signInPage: Page;

  before(async () => {
    const webDist = resolve(ROOT, "web/dist");
    assert.ok(existsSync(resolve(webDist, "index.html")), "build the page first: cd web && npx vite build");
    service = await startService({ port: 0, testMode: true, seed: true, webDist });
    browser = await launchChromium();
    context = await browser.newContext({ viewport: { width: 1400, height: 700 } });
    await redirectChatSocket(context, service.url);
    page = await context.newPage();
    await page.goto(service.url);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByLabel("Work email").fill(SEED_EMAIL);
    await page.getByLabel("Password", { exact: true }).fill(SEED_PASSWORD);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("shows the reconnect card when Mira's account has expired", async () => {
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).click();
    await messageBox(page).waitFor();
    await sendMessage(page, "Can you connect to my mail?");
    const card = page.getByRole("group", { name: "Mira needs Mail" });
    await card.getByText("Mail needs you to sign in again").waitFor();
    await card.getByRole("button", { name: "For the whole workspace" }).waitFor();
    await shootAtReviewSizes(page, "apps-connect-card");
  });

  it("opens the app's sign-in in a new window from the card", async () => {
    const card = page.getByRole("group", { name: "Mira needs Mail" });
    const opened = context.waitForEvent("page");
    await card.getByRole("button", { name: "Reconnect Mail" }).click();
    signInPage = await opened;
    await signInPage.waitForLoadState();
    assert.match(signInPage.url(), new RegExp(`^${service.url}/connect/`));
    await signInPage.getByRole("heading", { name: "Sign in to Mail" }).waitFor();
    await page.getByText("Finish signing in to Mail in your browser. You'll come back here after.").waitFor();
    // The link stays offered at the bottom of the window, for copying when no browser showed up.
    await page.getByRole("status", { name: "Link to open in your browser" }).waitFor();
    await signInPage.screenshot({ path: outputPath("apps-connect-sign-in.png") });
  });

  it("finishes through the return link: the chat says so and Mira uses the account again", async () => {
    await signInPage.getByLabel("Account").fill("dana@mail.test");
    await signInPage.getByRole("button", { name: "Allow" }).click();
    const back = signInPage.getByRole("link", { name: "Return to Vesko" });
    const link = await back.getAttribute("href");
    assert.equal(link, "vesko://mcp?status=connected&server=mail");
    await signInPage.close();

    // A browser cannot hand a `vesko:` link to the page, so the test does what the desktop's
    // incoming-link handling does with it: the record becomes the page's window event.
    const url = new URL(link!);
    await page.evaluate(
      (detail) => window.dispatchEvent(new CustomEvent("vesko:mcp-connected", { detail })),
      { status: (url.searchParams.get("status") ?? "").toLowerCase(), server: url.searchParams.get("server") ?? "" },
    );
    await page.getByText("Mail is connected.").waitFor();
    // The sign-in link was used up by the return, so it is no longer offered.
    await page.getByRole("status", { name: "Link to open in your browser" }).waitFor({ state: "detached" });
    await shootAtReviewSizes(page, "apps-connect-done");

    const account = service.store.mcpConnections.get(SEED_MAIL_CONNECTION_ID);
    assert.deepEqual([account?.status, account?.account_label], ["ACTIVE", "dana@mail.test"]);
    const mail = service.store.agentApps.get(SEED_MIRA_ID)?.find((entry) => entry.server_id === "srv-mail");
    assert.deepEqual([mail?.enabled, mail?.connection_id], [true, SEED_MAIL_CONNECTION_ID]);
  });

  it("shows the account connected in the apps tab, and who can use the app", async () => {
    await page.getByRole("button", { name: "Marketplace" }).click();
    await page.getByRole("navigation", { name: "Marketplace" }).getByRole("button", { name: "MCP" }).click();
    const mail = page.getByRole("group", { name: "Mail", exact: true });
    const yours = mail.getByRole("group", { name: "Yours Mail account" });
    await yours.getByText("Connected").waitFor();
    await yours.getByText("dana@mail.test").waitFor();
    await page.getByRole("group", { name: "Weather", exact: true }).getByText("No sign-in needed").waitFor();
    await mail.getByRole("button", { name: "Bots that can use Mail" }).click();
    const mira = mail.getByRole("switch", { name: "Mira can use Mail" });
    await mira.waitFor();
    assert.equal(await mira.getAttribute("aria-checked"), "true");
    await shootAtReviewSizes(page, "apps-catalog");
    // The tab scrolls: the last app comes into view.
    const last = page.getByRole("group", { name: "Deals", exact: true });
    await last.scrollIntoViewIfNeeded();
    await last.getByText("Not ready for sign-in yet. Vesko's team is setting it up.").waitFor();
    assert.ok(await last.isVisible());
    const box = await last.boundingBox();
    assert.ok(box && box.y + box.height <= 700 + 1, "the last app can be scrolled into the window");
    await page.screenshot({ path: outputPath("apps-catalog-end-1400x700.png") });
  });
});

describe("connecting a hired bot's apps", () => {
  const PAGES = resolve(ROOT, "web/dist-pages");
  let service: RunningService;
  let browser: Browser;
  let context: BrowserContext;
  let page: Page;

  before(async () => {
    assert.ok(existsSync(resolve(PAGES, "pages/connect-apps.html")), "build the test pages first: cd web && npm run build:pages");
    service = await startService({ port: 0, testMode: true, seed: true, webDist: PAGES });
    browser = await launchChromium();
    context = await browser.newContext({ viewport: { width: 1400, height: 700 } });
    page = await context.newPage();
    await page.goto(`${service.url}/pages/connect-apps.html`);
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("lists the bot's apps, connects the expired one through the sign-in, and then offers to open the bot", async () => {
    await page.getByRole("heading", { name: "Mira is hired" }).waitFor();
    const apps = page.getByRole("list", { name: "Apps to connect" });
    await apps.getByText("Its account expired").waitFor();
    await apps.getByText("Connected").waitFor();
    await page.getByRole("button", { name: "Skip for now" }).waitFor();
    await shootAtReviewSizes(page, "apps-connect-step");

    const opened = context.waitForEvent("page");
    await page.getByRole("button", { name: "Connect yours" }).click();
    const signIn = await opened;
    await signIn.getByRole("button", { name: "Allow" }).click();
    const link = new URL((await signIn.getByRole("link", { name: "Return to Vesko" }).getAttribute("href"))!);
    await signIn.close();
    await page.evaluate(
      (detail) => window.dispatchEvent(new CustomEvent("vesko:mcp-connected", { detail })),
      { status: link.searchParams.get("status") ?? "", server: link.searchParams.get("server") ?? "" },
    );
    await page.getByText("Mail is connected.").waitFor();
    await page.getByText("Every app it uses is connected.").waitFor();
    await shootAtReviewSizes(page, "apps-connect-step-done");
    await page.getByRole("button", { name: "Open Mira" }).click();
    await page.getByText("Step done").waitFor();
  });
});
