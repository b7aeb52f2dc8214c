// The billing tab in real Chromium against the stand-in: checkout opens the outside payment
// page, the page waits, and "Payment received" shows only after the stand-in reports the paid
// plan through the return link; a cancelled return shows the failure. Screenshots at both sizes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { Page } from "playwright-core";
import { builtPageInChromium } from "../lib/built-page.ts";
import { answerTaken } from "../lib/facts.ts";
import { openedBy, openSettings, serviceData } from "../lib/settings-page.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "../service/seed.ts";

describe("plan and billing", () => {
  const suite = builtPageInChromium({ seed: true });

  const api = (method: string, path: string, token?: string, body?: unknown) => serviceData(suite.service.url, method, path, token, body);
  const returnLink = (page: Page, status: string) =>
    page.evaluate((s) => window.dispatchEvent(new CustomEvent("vesko:billing-return", { detail: { status: s } })), status);

  it("pays through checkout and the return link; a cancelled return says nothing was charged", async () => {
    const owner = await api("POST", "/auth/login", undefined, { email: SEED_EMAIL, password: SEED_PASSWORD });
    const page = await openSettings(suite.browser, suite.service.url, owner, "Plan and billing");
    await page.getByRole("button", { name: "Continue to payment" }).waitFor();
    await shootAtReviewSizes(page, "settings-billing-picker");

    await page.getByRole("button", { name: "Continue to payment" }).click();
    await page.getByText("Finish paying in your browser").waitFor();
    let urls = await openedBy(page);
    assert.equal(urls.length, 1);
    const checkout = new URL(urls[0]!).pathname.split("/").at(-1)!;

    // The browser is "cancelled" first: the page says so and stops waiting.
    const cancelled = await api("POST", `/checkout/${checkout}/finish`, undefined, { outcome: "cancelled" });
    assert.equal(cancelled.return_url, "vesko://billing?status=cancelled");
    await returnLink(page, "cancelled");
    await page.getByText("The payment didn't go through, so nothing was charged.", { exact: false }).waitFor();
    assert.equal(await page.getByText("Payment received. Your plan is active.").count(), 0);

    // A second checkout is paid.
    await page.getByRole("button", { name: "Continue to payment" }).click();
    await page.getByText("Finish paying in your browser").waitFor();
    urls = await openedBy(page);
    const second = new URL(urls.at(-1)!).pathname.split("/").at(-1)!;
    await answerTaken(page, /\/billing(\?|$)/, () => page.getByRole("button", { name: "Check now" }).click());
    assert.equal(await page.getByText("Payment received. Your plan is active.").count(), 0, "no success before the service reports it");
    const paid = await api("POST", `/checkout/${second}/finish`, undefined, { outcome: "succeeded" });
    await returnLink(page, new URL(paid.return_url).searchParams.get("status")!);
    await page.getByText("Payment received. Your plan is active.").waitFor();
    await page.getByRole("region", { name: "Current plan" }).waitFor();
    await shootAtReviewSizes(page, "settings-billing-active");
    await page.context().close();
  });
});
