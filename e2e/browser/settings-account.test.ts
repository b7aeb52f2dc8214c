// The settings section in real Chromium against the stand-in: the profile saves trimmed names,
// an owner invites someone and changes a member's role, a member without rights gets the
// service's refusal, and screenshots of each tab at both review sizes with short and long data.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { builtPageInChromium } from "../lib/built-page.ts";
import { openSettings, serviceData, settingsTab } from "../lib/settings-page.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "../service/seed.ts";

describe("settings and account", () => {
  const suite = builtPageInChromium({ seed: true });

  const api = (method: string, path: string, token?: string, body?: unknown) => serviceData(suite.service.url, method, path, token, body);
  const login = (email: string, password: string) => api("POST", "/auth/login", undefined, { email, password });
  let serial = 0;
  const account = async (first: string) => {
    const email = `${first.toLowerCase()}-${process.pid}-${++serial}@example.com`;
    await api("POST", "/auth/register", undefined, { name: first, email, password: "correct-horse-42" });
    const code = ((await (await fetch(`${suite.service.url}/__test/code?email=${encodeURIComponent(email)}`)).json()) as any).data.code;
    const answer = await api("POST", "/auth/verify-otp", undefined, { email, code });
    return { email, token: answer.access_token as string, answer };
  };

  const open = (answer: any) => openSettings(suite.browser, suite.service.url, answer, "Profile");
  const tab = settingsTab;

  it("an owner saves a trimmed name, invites, changes a role; a member is refused", async () => {
    const owner = await login(SEED_EMAIL, SEED_PASSWORD);
    const org = ((await api("GET", "/organizations", owner.access_token)) as any[]).find((w) => w.type === "TEAM");
    const bea = await account("Bea");
    const cal = await account("Cal");
    // Bea joins as a member; Cal stays an invite.
    const invited = await api("POST", `/organizations/${org.id}/members`, owner.access_token, { email: bea.email, role: "MEMBER" });
    await api("POST", `/organizations/invites/${invited.id}/accept`, bea.token);
    await api("POST", `/organizations/${org.id}/members`, owner.access_token, { email: cal.email, role: "MEMBER" });

    const page = await open(owner);
    await tab(page, "Profile");
    const first = page.getByLabel("First name");
    await first.fill("  Dana  ");
    await page.getByLabel("Last name").fill("  Rivers ");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.getByText("Saved", { exact: true }).waitFor();
    assert.deepEqual(((await api("GET", "/me", owner.access_token)) as any).profile.first_name, "Dana");
    await shootAtReviewSizes(page, "settings-profile");

    await tab(page, "Members");
    const row = page.getByRole("group", { name: "Bea" });
    await row.getByRole("button", { name: "Make admin" }).click();
    await row.getByRole("button", { name: "Make member" }).waitFor();
    const members = ((await api("GET", `/organizations/${org.id}`, owner.access_token)) as any).members;
    assert.equal(members.find((m: any) => m.email === bea.email).role, "ADMIN");
    await page.getByRole("button", { name: "Invite", exact: true }).click();
    await page.getByLabel("Email").fill(`  zed-${process.pid}@example.com `);
    await page.locator("form").getByRole("button", { name: "Invite", exact: true }).click();
    await page.getByText(/We emailed zed-/).waitFor();
    await shootAtReviewSizes(page, "settings-members");

    // Bea opens the tab while an admin; the owner then takes the role back, so her next change
    // is refused by the service and the page shows the refusal's sentence.
    const dee = await account("Dee");
    const deeRow = await api("POST", `/organizations/${org.id}/members`, owner.access_token, { email: dee.email, role: "MEMBER" });
    await api("POST", `/organizations/invites/${deeRow.id}/accept`, dee.token);
    const bPage = await open((await login(bea.email, "correct-horse-42")));
    await tab(bPage, "Members");
    const deeOnBea = bPage.getByRole("group", { name: "Dee" });
    await deeOnBea.getByRole("button", { name: "Suspend" }).waitFor();
    assert.equal(await bPage.getByRole("button", { name: "Make admin" }).count(), 0, "only the owner changes roles");
    await api("PATCH", `/organizations/${org.id}/members/${invited.id}/role`, owner.access_token, { role: "MEMBER" });
    await deeOnBea.getByRole("button", { name: "Suspend" }).click();
    const refusal = bPage.getByRole("alert");
    await refusal.waitFor();
    assert.match((await refusal.textContent()) ?? "", /\S/);
    await deeOnBea.getByRole("button", { name: "Suspend" }).waitFor();
    await shootAtReviewSizes(bPage, "settings-members-refused");
    await bPage.context().close();
  });

  it("long names and many members stay inside the window", async () => {
    const owner = await login(SEED_EMAIL, SEED_PASSWORD);
    const org = ((await api("GET", "/organizations", owner.access_token)) as any[]).find((w) => w.type === "TEAM");
    for (let i = 0; i < 14; i += 1) {
      await api("POST", `/organizations/${org.id}/members`, owner.access_token, { email: `a-very-long-address-number-${i}-for-layout-checks@an-exceedingly-long-company-domain.example`, role: "MEMBER" });
    }
    await api("PATCH", "/me", owner.access_token, { first_name: "Maximiliana-Theodora-Wilhelmina", last_name: "Featherstonehaugh-Cholmondeley-Vanderbilt" });
    const page = await open(owner);
    await tab(page, "Members");
    await page.getByRole("group", { name: /a-very-long-address-number-13/ }).waitFor();
    await shootAtReviewSizes(page, "settings-members-long");
    await tab(page, "Profile");
    await page.getByText("Maximiliana-Theodora-Wilhelmina Featherstonehaugh-Cholmondeley-Vanderbilt").waitFor();
    await shootAtReviewSizes(page, "settings-profile-long");
    await page.context().close();
  });
});
