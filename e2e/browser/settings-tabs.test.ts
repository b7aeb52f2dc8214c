// The preference, memory and security tabs in real Chromium against the stand-in: each tab
// with empty and with long data at both review sizes; forgetting the shared memory and a bot's
// memory empties the overview on the service; the password is changed with an e-mailed code
// and the new one signs in while the old one no longer does.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { Page } from "playwright-core";
import { builtPageInChromium } from "../lib/built-page.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { openSettings, serviceData, settingsTab } from "../lib/settings-page.ts";
import { SEED_EMAIL, SEED_MIRA_ID, SEED_PASSWORD } from "../service/seed.ts";

const TABS = ["Slack and Teams", "Notifications", "Voice", "Memory", "Model keys", "Security and SSO"] as const;
const slug = (tab: string) => tab.toLowerCase().replace(/[^a-z]+/g, "-");

describe("preference, memory and security tabs", () => {
  const suite = builtPageInChromium({ seed: true });
  const api = (method: string, path: string, token?: string, body?: unknown) => serviceData(suite.service.url, method, path, token, body);
  const callStatus = async (path: string, body: unknown) =>
    (await fetch(`${suite.service.url}/api/v1${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })).status;
  const codeFor = async (email: string) =>
    ((await (await fetch(`${suite.service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as any).data.code as string;
  const account = async (first: string, password: string) => {
    const email = `${first.toLowerCase()}-${process.pid}@example.com`;
    await api("POST", "/auth/register", undefined, { name: first, email, password });
    return { email, login: await api("POST", "/auth/verify-otp", undefined, { email, code: await codeFor(email) }) };
  };

  /** Waits for the tab's loaded view, so the screenshot shows data rather than skeletons. */
  async function shown(page: Page, tab: (typeof TABS)[number]) {
    await settingsTab(page, tab);
    const ready: Record<(typeof TABS)[number], () => Promise<void>> = {
      "Slack and Teams": () => page.getByRole("region", { name: "Microsoft Teams" }).waitFor(),
      Notifications: () => page.getByRole("switch", { name: "Weekly report" }).waitFor(),
      Voice: () => page.getByRole("button", { name: /^Language: / }).waitFor(),
      Memory: () => page.getByRole("region", { name: "Shared with every bot" }).waitFor(),
      "Model keys": () => page.getByText(/No keys yet|••••/).first().waitFor(),
      "Security and SSO": () => page.getByRole("group", { name: "This computer · Vesko desktop" }).waitFor(),
    };
    await ready[tab]();
  }

  it("every tab with nothing in it", async () => {
    const eve = await account("Eve", "correct-horse-42");
    await api("POST", "/organizations", eve.login.access_token, { name: "Eve's place", type: "TEAM" });
    const page = await openSettings(suite.browser, suite.service.url, eve.login, "Profile");
    for (const tab of TABS) {
      await shown(page, tab);
      if (tab === "Model keys") {
        // The sample starts with one key; removing it shows the empty list.
        await page.getByRole("button", { name: "Remove" }).click();
        await page.getByRole("dialog", { name: "Remove the Anthropic key?" }).getByRole("button", { name: "Remove key" }).click();
        await page.getByText("No keys yet. Bots run on Vesko's models.").waitFor();
      }
      if (tab === "Memory") await page.getByText("Nothing shared yet.").waitFor();
      await shootAtReviewSizes(page, `settings-tab-${slug(tab)}-empty`);
    }
    await page.context().close();
  });

  it("every tab with long data; forgetting memory empties the overview", async () => {
    const dana = await api("POST", "/auth/login", undefined, { email: SEED_EMAIL, password: SEED_PASSWORD });
    const token = dana.access_token as string;
    const org = ((await api("GET", "/organizations", token)) as any[]).find((w) => w.type === "TEAM").id as string;
    const long = "Prefers answers as short bullet points with the sources linked underneath, and no more than one follow-up question per reply, even when the topic is wide ";
    for (let index = 1; index <= 4; index += 1) {
      await api("POST", "/memory", token, { org_id: org, content: `${index}. ${long}${"x".repeat(index * 20)}` });
      await api("POST", `/agents/${SEED_MIRA_ID}/memory`, token, { content: `Mira's note ${index}: ${long}` });
    }
    await api("POST", "/agents", token, { org_id: org, name: "A bot with a rather long name that goes on and on", title: "Keeper of very long titles across the whole workspace" });
    const page = await openSettings(suite.browser, suite.service.url, dana, "Profile");
    for (const tab of TABS) {
      await shown(page, tab);
      await shootAtReviewSizes(page, `settings-tab-${slug(tab)}-long`);
    }
    // The key form, with a key typed: the list shows only its last four characters once added.
    await settingsTab(page, "Model keys");
    await page.getByRole("button", { name: "Add key" }).click();
    const form = page.getByRole("form", { name: "Add a model key" });
    await form.getByRole("radio", { name: "OpenAI" }).waitFor();
    assert.equal(await form.getByRole("radio", { name: "OpenAI" }).getAttribute("aria-checked"), "true");
    await form.getByLabel("API key").fill("sk-live-0123456789abcd");
    await shootAtReviewSizes(page, "settings-tab-model-keys-form");
    await form.getByRole("button", { name: "Add key" }).click();
    await page.getByText(/••••abcd/).waitFor();
    assert.equal(await page.getByText("sk-live-0123456789abcd").count(), 0);

    // Forget all that is shared, then all that Mira remembers.
    await settingsTab(page, "Memory");
    const shared = page.getByRole("region", { name: "Shared with every bot" });
    await shared.getByRole("button", { name: "Forget all" }).click();
    await page.getByRole("dialog", { name: "Forget everything every bot shares?" }).getByRole("button", { name: "Forget all" }).click();
    await shared.getByText("Nothing shared yet.").waitFor();
    const mira = page.getByRole("region", { name: "Mira", exact: true });
    await mira.getByRole("button", { name: "Forget all" }).click();
    await page.getByRole("dialog", { name: "Forget everything Mira remembers?" }).getByRole("button", { name: "Forget all" }).click();
    await mira.getByText("Nothing yet. As you chat, Mira saves things worth remembering.").waitFor();
    const overview = await api("GET", `/memory?org_id=${org}`, token);
    assert.deepEqual(overview.shared, []);
    assert.deepEqual(overview.bots.flatMap((bot: any) => bot.memories), []);
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Settings" }).click();
    await settingsTab(page, "Memory");
    await page.getByText("Nothing shared yet.").waitFor();
    await shootAtReviewSizes(page, "settings-tab-memory-forgotten");
    await page.context().close();
  });

  it("changes the password with an e-mailed code; the new one signs in, the old one does not", async () => {
    const pat = await account("Pat", "old-password-1");
    await api("POST", "/organizations", pat.login.access_token, { name: "Pat's place", type: "INDIVIDUAL" });
    const page = await openSettings(suite.browser, suite.service.url, pat.login, "Security and SSO");
    await page.getByText(`We'll email a code to ${pat.email} to check it's you.`).waitFor();
    await page.getByRole("button", { name: "Email me a code" }).click();
    await page.getByText(`Code from the email to ${pat.email}`).waitFor();
    await page.getByLabel("Character 1 of 8").fill(await codeFor(pat.email));
    await page.getByLabel("New password").fill("brand-new-password-2");
    await shootAtReviewSizes(page, "settings-tab-security-password");
    await page.getByRole("button", { name: "Change password" }).click();
    await page.getByText("Your password is changed. Use the new one next time you sign in.").waitFor();

    assert.equal(await callStatus("/auth/login", { email: pat.email, password: "old-password-1" }), 401);
    await page.evaluate(() => localStorage.removeItem("vesko.session"));
    await page.reload();
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByLabel("Work email").fill(pat.email);
    await page.getByLabel("Password", { exact: true }).fill("brand-new-password-2");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    await page.context().close();
  });
});
