// A paying workspace in real Chromium against the stand-in: a plan change paid at the payment
// page and brought back by the return link ("Plan updated." only once the stand-in reports the
// new plan), a declined seat payment, a top-up bought from the Usage tab, and a chat message
// refused because the week's usage is used. Screenshots of the billing and usage tabs at both
// review sizes, with short and with long data.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { builtPageInChromium } from "../lib/built-page.ts";
import { answerTaken } from "../lib/facts.ts";
import { messageBox, sendMessage } from "../lib/chat-page.ts";
import { openedBy, openSettings, serviceData, settingsTab } from "../lib/settings-page.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "../service/seed.ts";

describe("a paying workspace: plan, seats, top-ups and limits", () => {
  const suite = builtPageInChromium({ seed: true });

  const api = (method: string, path: string, token?: string, body?: unknown) => serviceData(suite.service.url, method, path, token, body);
  const pageId = (url: string) => new URL(url).pathname.split("/").at(-1)!;
  /** What the payment page does: pays (or declines), then the browser follows the link back. */
  async function pay(page: Page, url: string, outcome: "succeeded" | "failed" | "cancelled" = "succeeded") {
    const { return_url } = await api("POST", `/checkout/${pageId(url)}/finish`, undefined, { outcome });
    const status = new URL(return_url).searchParams.get("status");
    await page.evaluate((s) => window.dispatchEvent(new CustomEvent("vesko:billing-return", { detail: { status: s } })), status);
  }
  const setUsage = (org: string, body: Record<string, unknown>) =>
    fetch(`${suite.service.url}/__test/usage`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ org_id: org, ...body }) });

  let owner: { access_token: string; expires_in: number };
  let org: string;

  // Every test starts from the seeded team on the Team plan, so any one of them can run alone.
  before(async () => {
    owner = await api("POST", "/auth/login", undefined, { email: SEED_EMAIL, password: SEED_PASSWORD });
    org = (await api("GET", "/organizations", owner.access_token))[0].id;
    const { checkout_url } = await api("POST", `/organizations/${org}/billing/checkout`, owner.access_token, { plan_id: "team-monthly", seats: 3, country: "US" });
    await api("POST", `/checkout/${pageId(checkout_url)}/finish`, undefined, {});
  });

  it("changes plan through the payment page; \"Plan updated.\" shows only after the stand-in reports it", async () => {
    const page = await openSettings(suite.browser, suite.service.url, owner, "Plan and billing");
    await page.getByRole("region", { name: "Current plan" }).getByText("Team", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Change plan" }).click();
    const dialog = page.getByRole("dialog", { name: "Change plan" });
    await dialog.getByRole("button", { name: /^Business/ }).first().click();
    await dialog.getByText("Charged now").waitFor();
    await shootAtReviewSizes(page, "settings-billing-change-plan");
    await dialog.getByRole("button", { name: "Switch to Business" }).click();
    await page.getByText("Waiting for the payment to go through").waitFor();
    const link = (await openedBy(page)).at(-1)!;
    assert.match(link, /^https:\/\/pay\.vesko\.test\/checkout\//);

    // The page has a fresh summary from before the payment, and has drawn what it makes of it.
    await answerTaken(page, /\/billing(\?|$)/, () => page.getByRole("button", { name: "Check now" }).click());
    assert.equal(await page.getByText("Plan updated.").count(), 0, "nothing is said before the payment is reported");
    await pay(page, link);
    await page.getByText("Plan updated.").waitFor();
    await page.getByRole("region", { name: "Current plan" }).getByText("Business", { exact: true }).waitFor();
    await page.getByRole("region", { name: "Payments" }).getByRole("button", { name: /^Open invoice for/ }).first().waitFor();
    await shootAtReviewSizes(page, "settings-billing-plan-updated");
    await page.context().close();
  });

  it("a declined seat payment says nothing was charged and keeps the seats", async () => {
    const page = await openSettings(suite.browser, suite.service.url, owner, "Plan and billing");
    await page.getByRole("button", { name: "Change seats" }).click();
    const dialog = page.getByRole("dialog", { name: "Change seats" });
    await dialog.getByRole("button", { name: /^Pay .* and add 1 seat$/ }).click();
    await page.getByText("Waiting for the payment to go through").waitFor();
    await pay(page, (await openedBy(page)).at(-1)!, "failed");
    await page.getByText("The payment didn't go through, so nothing was charged.", { exact: false }).waitFor();
    assert.equal(await page.getByText("Seats updated.").count(), 0);
    await page.getByRole("region", { name: "Seats" }).getByText("of 3 in use").waitFor();
    // The bank's page stays open to try again.
    await page.getByRole("button", { name: "Confirm payment" }).waitFor();
    await shootAtReviewSizes(page, "settings-billing-declined");
    await page.context().close();
  });

  it("buys a top-up from the Usage tab; the credit shows once paid", async () => {
    await setUsage(org, { budget_percent: 86, members: {} });
    const page = await openSettings(suite.browser, suite.service.url, owner, "Usage");
    await page.getByText("86% of this week's usage used").waitFor();
    await shootAtReviewSizes(page, "settings-usage");
    await page.getByRole("button", { name: "Buy +25% of a week for $10" }).click();
    await page.getByText("The top-up shows here once Dodo Payments confirms it.").waitFor();
    const link = (await openedBy(page)).at(-1)!;
    assert.match(link, /^https:\/\/pay\.vesko\.test\/checkout\//);
    await answerTaken(page, /\/usage(\?|$)/, () => page.getByRole("button", { name: "Check now" }).click());
    assert.equal(await page.getByText("Top-up added. It's yours until it's used.").count(), 0);
    await pay(page, link);
    await page.getByText("Top-up added. It's yours until it's used.").waitFor();
    await page.getByText("Top-up credit left: 25% of a week").waitFor();
    await page.context().close();
  });

  it("a used week: the limit panel in the tab, with a long list of members", async () => {
    const members: Record<string, number> = {};
    const store = suite.service.store;
    for (let i = 0; i < 14; i++) {
      const email = `a-rather-long-member-address-${i}@an-example-company-with-a-long-name.test`;
      const user = store.createUser({ email, first_name: "Maximiliana-Theodora", last_name: `Vandenberghe-Okonkwo ${i}`, password: "x" });
      store.addMember(org, { user_id: user.id, email, role: "MEMBER", status: "ACTIVE" });
      members[user.id] = i * 3;
    }
    await setUsage(org, { budget_percent: 125, member_cap_percent: 40, members });
    const page = await openSettings(suite.browser, suite.service.url, owner, "Usage");
    await page.getByRole("alert").getByText("This week's usage is used").waitFor();
    await page.getByRole("radio", { name: "40%" }).waitFor();
    await shootAtReviewSizes(page, "settings-usage-exhausted");
    await page.getByRole("button", { name: "Wait for the reset" }).click();
    assert.equal(await page.getByRole("button", { name: "Wait for the reset" }).count(), 0);
    await settingsTab(page, "Plan and billing");
    await page.getByRole("region", { name: "Current plan" }).waitFor();
    await page.context().close();
  });

  it("a chat message refused for the week shows the limit card, and the cheaper model lets it through", async () => {
    await setUsage(org, { budget_percent: 125, credit_percent: 25, cheaper_model_fallback: false });
    const page = await openSettings(suite.browser, suite.service.url, owner, "Usage");
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /Crew|Chats|Bots/ }).first().click();
    await messageBox(page).waitFor();
    await page.getByRole("button", { name: /This week's usage is used\. .*Open usage settings/ }).waitFor();
    await sendMessage(page, "Hello there");
    const card = page.getByRole("alert").filter({ hasText: "This week's usage is used" });
    await card.getByRole("button", { name: "Keep going on a cheaper model" }).waitFor();
    await shootAtReviewSizes(page, "chat-usage-limit");
    await card.getByRole("button", { name: "Keep going on a cheaper model" }).click();
    await page.getByText("The cheaper model is on. Send your message again.").waitFor();
    const usage = await api("GET", `/organizations/${org}/usage`, owner.access_token);
    assert.equal(usage.cheaper_model_fallback, true);
    await sendMessage(page, "Hello again");
    await page.locator('[data-chat-role="assistant"]').last().waitFor();
    await page.context().close();
  });
});
