// Slack and Teams in real Chromium against the stand-in: the owner connects Slack through the
// install page and its return link, picks the bots that answer and the default one, links a
// person seen there, connects Teams with the one-time command; a member claims a code that came
// through a link, after the form named the account it links, and sees the confirmation.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { Page } from "playwright-core";
import { builtPageInChromium } from "../lib/built-page.ts";
import { outputPath } from "../lib/browser.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { openSettings, openedBy, serviceData } from "../lib/settings-page.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "../service/seed.ts";

describe("Slack and Teams", () => {
  const suite = builtPageInChromium({ seed: true });
  const api = (method: string, path: string, token?: string, body?: unknown) => serviceData(suite.service.url, method, path, token, body);
  const control = async (path: string, body: unknown) => {
    const answer = (await (await fetch(`${suite.service.url}/__test/integrations/${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    })).json()) as any;
    assert.ok(answer.success, JSON.stringify(answer));
    return answer.data;
  };
  const member = async (first: string, org: string, ownerToken: string) => {
    const email = `${first.toLowerCase()}-${process.pid}@example.com`;
    await api("POST", "/auth/register", undefined, { name: first, email, password: "correct-horse-42" });
    const code = ((await (await fetch(`${suite.service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as any).data.code;
    const login = await api("POST", "/auth/verify-otp", undefined, { email, code });
    const seat = await api("POST", `/organizations/${org}/members`, ownerToken, { email, role: "MEMBER" });
    await api("POST", `/organizations/invites/${seat.id}/accept`, login.access_token);
    return { email, login };
  };
  /** What the desktop does with an incoming `vesko://integrations` link: the page's window event. */
  const deliver = (page: Page, link: string) => {
    const url = new URL(link);
    const detail = url.pathname === "/link"
      ? { kind: "link", code: (url.searchParams.get("code") ?? "").toUpperCase().replace(/[^A-Z0-9-]/g, "") }
      : { kind: "connected", status: (url.searchParams.get("status") ?? "").toLowerCase(), provider: (url.searchParams.get("provider") ?? "").toLowerCase() };
    return page.evaluate((sent) => window.dispatchEvent(new CustomEvent("vesko:integrations-link", { detail: sent })), detail);
  };

  it("an owner connects Slack and Teams and links a person; a member claims a code from a link", async () => {
    const owner = await api("POST", "/auth/login", undefined, { email: SEED_EMAIL, password: SEED_PASSWORD });
    const org = ((await api("GET", "/organizations", owner.access_token)) as any[]).find((w) => w.type === "TEAM").id as string;
    const bea = await member("Bea", org, owner.access_token);

    const page = await openSettings(suite.browser, suite.service.url, owner, "Slack and Teams");
    const slack = page.getByRole("region", { name: "Slack", exact: true });
    await slack.getByRole("button", { name: "Connect Slack" }).waitFor();
    await shootAtReviewSizes(page, "settings-integrations-empty");

    // Connect Slack: the install page opens in the browser and ends on the return link.
    await slack.getByRole("button", { name: "Connect Slack" }).click();
    await page.waitForFunction(() => (window as unknown as { __opened: string[] }).__opened.length > 0);
    const [installUrl] = await openedBy(page);
    assert.ok(installUrl?.startsWith(`${suite.service.url}/slack/install/`), installUrl);
    const install = await page.context().newPage();
    await install.goto(installUrl!);
    await install.getByLabel("Slack workspace").fill("Acme Corporation Worldwide Holdings");
    await install.screenshot({ path: outputPath("integrations-slack-install.png") });
    await install.getByRole("button", { name: "Allow" }).click();
    const back = await install.getByRole("link", { name: "Return to Vesko" }).getAttribute("href");
    assert.equal(back, "vesko://integrations?status=connected&provider=slack");
    await install.close();
    await deliver(page, back!);
    await page.getByText("Slack is connected. Pick the bots that answer there below.").waitFor();
    const card = slack.getByRole("group", { name: "Acme Corporation Worldwide Holdings" });
    await card.waitFor();

    // The bots that answer, and the default once two answer.
    await slack.getByRole("switch", { name: "Mira answers in Slack" }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Mira answers in Slack"]')?.getAttribute("aria-checked") === "true");
    assert.equal(await slack.getByLabel("Default bot").count(), 0);
    await slack.getByRole("switch", { name: "Otto answers in Slack" }).click();
    await slack.getByLabel("Default bot").selectOption({ label: "Otto" });
    await page.waitForFunction(() => !(document.querySelector('select[aria-label="Default bot"]') as HTMLSelectElement | null)?.disabled);
    const chat = [...suite.service.store.chatWorkspaces.values()].find((entry) => entry.org_id === org)!;
    assert.equal(suite.service.store.agents.get(chat.default_agent_id ?? "")?.name, "Otto");
    assert.equal(chat.agent_ids.length, 2);

    // People seen in Slack: a guest with no account is linked to Bea by hand.
    await control("message", { chat_workspace_id: chat.id, external_user_id: "U-GUEST", display_name: "Guest Person", email: "" });
    await slack.getByRole("button", { name: "People" }).click();
    const guest = slack.getByRole("group", { name: "Guest Person" });
    await guest.getByText("No Vesko account").waitFor();
    await guest.getByLabel("Vesko member for Guest Person").selectOption({ label: "Bea" });
    await guest.getByRole("button", { name: "Link" }).click();
    await guest.getByText("Vesko: Bea").waitFor();
    await guest.getByText("Linked", { exact: true }).waitFor();
    assert.equal([...suite.service.store.chatPeople.values()].find((p) => p.external_user_id === "U-GUEST")?.user_id, bea.login.user.id);
    await shootAtReviewSizes(page, "settings-integrations-slack");

    // Teams: the one-time command shows as steps until the manager says it was sent.
    const teams = page.getByRole("region", { name: "Microsoft Teams" });
    await teams.getByRole("button", { name: "Connect Microsoft Teams" }).click();
    const command = (await teams.getByLabel("Message to send").textContent()) ?? "";
    assert.match(command, /^connect [A-Z0-9]{4}-[A-Z0-9]{4}$/);
    await teams.scrollIntoViewIfNeeded();
    await shootAtReviewSizes(page, "settings-integrations-teams-steps");
    await control("teams-command", { command, name: "Contoso", display_name: "Dana D", email: SEED_EMAIL });
    await teams.getByRole("button", { name: "I've sent it" }).click();
    await teams.getByRole("group", { name: "Contoso" }).waitFor();
    await teams.getByText("Your Microsoft Teams account (Dana D) is linked").waitFor();

    // A member gets a code in Slack; it reaches their page through an incoming link.
    const sent = await control("message", { chat_workspace_id: chat.id, external_user_id: "U-BEA", display_name: "Bea in Slack", email: "" });
    const beaPage = await openSettings(suite.browser, suite.service.url, bea.login, "Slack and Teams");
    const beaSlack = beaPage.getByRole("region", { name: "Slack", exact: true });
    await beaSlack.getByText("Bots here: Mira, Otto.").waitFor();
    assert.equal(await beaPage.getByRole("switch").count(), 0, "a member changes no bots");
    assert.equal(await beaPage.getByRole("button", { name: "Disconnect" }).count(), 0);
    await deliver(beaPage, sent.link);
    await beaPage.getByText("This code came from a link. It links the Slack account Bea in Slack in Acme Corporation Worldwide Holdings to you. Link it only if that's you.").waitFor();
    assert.equal(await beaPage.getByLabel("Code").inputValue(), sent.code);
    // Nothing is claimed until the member presses the button.
    assert.ok([...suite.service.store.linkCodes.values()].some((entry) => entry.expires_at > 0 && `${entry.code.slice(0, 4)}-${entry.code.slice(4)}` === sent.code));
    await shootAtReviewSizes(beaPage, "settings-integrations-code-from-link");
    await beaPage.getByRole("button", { name: "Link account" }).click();
    await beaPage.getByText("Your Slack account in Acme Corporation Worldwide Holdings is linked. Ask away there.").waitFor();
    await beaSlack.getByText("Your Slack account (Bea in Slack) is linked").waitFor();
    await shootAtReviewSizes(beaPage, "settings-integrations-linked");
    await beaPage.context().close();

    // Disconnecting asks first and drops the card.
    await slack.getByRole("button", { name: "Disconnect" }).click();
    const dialog = page.getByRole("dialog", { name: "Disconnect Acme Corporation Worldwide Holdings?" });
    await dialog.getByRole("button", { name: "Disconnect" }).click();
    await slack.getByRole("button", { name: "Connect Slack" }).waitFor();
    await page.context().close();
  });
});
