// The Routines section in the real page against the seeded stand-in: the empty state, a
// routine created weekly through the form, run now with its run streaming in the panel's
// activity, stopped, and kept in its Runs tab; the table with long data at both review sizes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { openSignedInPage, type SignedInPage } from "../lib/seeded-page.ts";
import { until } from "../lib/facts.ts";
import { SEED_MIRA_ID } from "../service/seed.ts";

const WANTED_DAYS = new Set(["Mon", "Fri"]);

async function openRoutines(page: Page): Promise<void> {
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^Routines/ }).click();
  await page.getByRole("heading", { name: "Routines", level: 1 }).waitFor();
}

describe("routines", () => {
  let seeded: SignedInPage;

  before(async () => {
    seeded = await openSignedInPage({ width: 1400, height: 700 });
  });

  after(async () => {
    await seeded?.browser.close();
    await seeded?.service.close();
  });

  it("starts empty, with examples and New routine in the empty state only", async () => {
    const { page } = seeded;
    await openRoutines(page);
    await page.getByText("No routines yet").waitFor();
    await page.getByText("Send me what needs me today").waitFor();
    assert.equal(await page.getByRole("button", { name: "New routine" }).count(), 1, "not offered in the header while the list is empty");
    await page.mouse.move(5, 300);
    await shootAtReviewSizes(page, "routines-empty");
  });

  it("creates a routine weekly: the form's check and its live line agree", async () => {
    const { page } = seeded;
    await page.setViewportSize({ width: 1400, height: 700 });
    await page.getByRole("button", { name: "New routine" }).click();
    const dialog = page.getByRole("dialog", { name: "New routine" });
    await dialog.waitFor();
    // Sent empty: every field says what it needs, and nothing is created.
    await dialog.getByRole("button", { name: "Create routine" }).click();
    await dialog.getByText("Give it a name.").waitFor();
    await dialog.getByText("Pick the bot that runs it.").waitFor();
    await dialog.getByText("Say what the bot should do each time.").waitFor();

    await dialog.getByLabel("Name").fill("Morning round-up");
    await dialog.getByRole("radiogroup", { name: "Bot" }).getByRole("radio", { name: "Mira" }).click();
    await dialog.getByLabel("What it does each time").fill("Round up my inbox and calendar, and tell me what needs me.");
    await dialog.getByRole("group", { name: "How often" }).getByRole("button", { name: "Weekly" }).click();
    const days = dialog.getByRole("group", { name: "Days of the week" });
    for (const name of ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]) {
      const day = days.getByRole("button", { name, exact: true });
      const pressed = (await day.getAttribute("aria-pressed")) === "true";
      if (pressed !== WANTED_DAYS.has(name)) await day.click();
    }
    // No day at all: the live line and the check both refuse it.
    await days.getByRole("button", { name: "Mon", exact: true }).click();
    await days.getByRole("button", { name: "Fri", exact: true }).click();
    await dialog.getByText("Not set yet").waitFor();
    await dialog.getByText("Pick at least one day.").waitFor();
    await days.getByRole("button", { name: "Mon", exact: true }).click();
    await days.getByRole("button", { name: "Fri", exact: true }).click();
    await dialog.getByText("Mon, Fri · 9:00 AM").waitFor();
    assert.equal(await dialog.getByText("Pick at least one day.").count(), 0);
    await shootAtReviewSizes(page, "routines-form");

    await page.setViewportSize({ width: 1400, height: 700 });
    await dialog.getByRole("button", { name: "Create routine" }).click();
    await dialog.waitFor({ state: "detached" });
    const panel = page.getByRole("complementary", { name: "Morning round-up routine" });
    await panel.waitFor();
    await panel.getByText("Mira · Mon, Fri · 9:00 AM").waitFor();
    const row = page.getByRole("table", { name: "Routines" }).getByRole("row", { name: /Morning round-up/ });
    assert.equal(await row.getAttribute("aria-selected"), "true");
    const [kept] = await seeded.api("GET", `/api/v1/routines?org_id=${encodeURIComponent(await workspaceId())}`);
    assert.deepEqual([kept.agent_id, kept.schedule], [SEED_MIRA_ID, { frequency: "weekly", time: "09:00", weekdays: [1, 5] }]);
    await shootAtReviewSizes(page, "routines-panel-settings");
  });

  it("runs it now: the run streams in the activity, stops, and stays in its Runs tab", async () => {
    const { page } = seeded;
    await page.setViewportSize({ width: 1400, height: 700 });
    const panel = page.getByRole("complementary", { name: "Morning round-up routine" });
    await panel.getByRole("button", { name: "Run now" }).click();
    // Run now shows the activity with the new run in progress.
    await panel.getByRole("tab", { name: "Activity", selected: true }).waitFor();
    await panel.getByText("Going through the inbox first.").waitFor();
    // The run is under way, as its frames say, even though Run now answered it as queued.
    const status = panel.getByRole("status").filter({ hasText: "Running now…" });
    await status.waitFor();
    await shootAtReviewSizes(page, "routines-panel-activity");

    await page.setViewportSize({ width: 1400, height: 700 });
    await status.getByRole("button", { name: "Stop" }).click();
    await status.waitFor({ state: "detached" });
    assert.equal(await panel.getByText("That is the round-up.").count(), 0, "the run ended where it was");
    await page.getByRole("table", { name: "Routines" }).getByText(/^Stopped · /).waitFor();

    await panel.getByRole("tab", { name: "Runs" }).click();
    const runs = panel.getByRole("list", { name: "Runs" });
    await runs.getByText("Stopped").waitFor();
    await runs.getByText(/Run now/).waitFor();

    // A second run takes the first one's place as the last run; both stay listed.
    await panel.getByRole("tab", { name: "Settings" }).click();
    await panel.getByRole("button", { name: "Run now" }).click();
    await panel.getByText("Going through the inbox first.").last().waitFor();
    await panel.getByRole("tab", { name: "Runs" }).click();
    await runs.getByRole("listitem").nth(1).waitFor();
    assert.equal(await runs.getByRole("listitem").count(), 2);
    await runs.getByRole("button").first().click();
    await runs.getByRole("button", { name: "Show in activity" }).waitFor();
    await shootAtReviewSizes(page, "routines-panel-runs");
    await page.setViewportSize({ width: 1400, height: 700 });
    // The second run goes on to its end.
    await page.getByRole("table", { name: "Routines" }).getByText(/^Done · /).waitFor({ timeout: 15_000 });
  });

  it("a run that asks waits for the user in its activity; a routine off after failures turns back on", async () => {
    const { page } = seeded;
    await page.setViewportSize({ width: 1400, height: 700 });
    const org = await workspaceId();
    const made = (name: string, instructions: string) =>
      seeded.api("POST", "/api/v1/routines", { org_id: org, agent_id: SEED_MIRA_ID, name, instructions, schedule: { frequency: "daily", time: "08:00" }, timezone: "UTC" });
    const asking = await made("Report mailer", "Get permission, then mail the report");
    await page.getByRole("table", { name: "Routines" }).getByText("Report mailer").click();
    const panel = page.getByRole("complementary", { name: "Report mailer routine" });
    await panel.getByRole("button", { name: "Run now" }).click();
    await panel.getByRole("status").filter({ hasText: "Waiting for you" }).waitFor();
    await panel.getByRole("button", { name: "Allow once" }).waitFor();
    await page.getByRole("table", { name: "Routines" }).getByText("Waiting for you").waitFor();
    await shootAtReviewSizes(page, "routines-panel-waiting");
    await page.setViewportSize({ width: 1400, height: 700 });
    await panel.getByRole("button", { name: "Allow once" }).click();
    await panel.getByText("Sent.").waitFor();
    await page.getByRole("table", { name: "Routines" }).getByText(/^Done · /).first().waitFor();
    assert.equal((await seeded.api("GET", `/api/v1/routines/${asking.id}/runs`))[0].status, "done");

    const failing = await made("Broken sync", "This will fail every time");
    for (let i = 0; i < 3; i += 1) {
      await seeded.api("POST", `/api/v1/routines/${failing.id}/run`);
      await until(() => seeded.api("GET", `/api/v1/routines/${failing.id}/runs`), (runs) => runs[0].status === "failed", `failed run ${i + 1} of the broken routine`);
    }
    await page.getByRole("table", { name: "Routines" }).getByText("Off · failed 3 times").waitFor();
    await page.getByRole("table", { name: "Routines" }).getByText("Broken sync").click();
    const paused = page.getByRole("complementary", { name: "Broken sync routine" });
    await paused.getByText("Turned off after 3 failed runs").waitFor();
    await paused.getByRole("tab", { name: "Runs" }).click();
    await paused.getByRole("list", { name: "Runs" }).getByText("Failed").first().waitFor();
    await shootAtReviewSizes(page, "routines-panel-paused");
    await paused.getByRole("button", { name: "Turn on" }).click();
    await paused.getByText("Turned off after 3 failed runs").waitFor({ state: "detached" });
    await paused.getByText(/^Next: /).waitFor();
    await paused.getByRole("button", { name: "Close panel" }).click();
  });

  it("shows a long list without growing wider than the window", async () => {
    const { page } = seeded;
    const org = await workspaceId();
    const bots: Array<{ id: string }> = await seeded.api("GET", `/api/v1/agents?org_id=${encodeURIComponent(org)}`);
    const schedules = [
      { frequency: "daily", time: "07:30" },
      { frequency: "hourly", time: "08:00", every_hours: 3, until: "20:00" },
      { frequency: "monthly", time: "18:00", day_of_month: -1 },
      { frequency: "once", time: "10:15", date: "2027-03-14" },
      { frequency: "weekdays", time: "12:00" },
    ];
    for (let i = 0; i < 14; i += 1) {
      await seeded.api("POST", "/api/v1/routines", {
        org_id: org,
        agent_id: bots[i % bots.length]!.id,
        name: `${String(i + 1).padStart(2, "0")} Collect every signed contract, check the totals against the ledger`.slice(0, 80),
        instructions: "Sum up the week",
        schedule: schedules[i % schedules.length],
        timezone: "UTC",
      });
    }
    await page.getByText(/^14 Collect every signed contract/).waitFor();
    await page.mouse.move(5, 300);
    await shootAtReviewSizes(page, "routines-long");
    await page.getByText(/^02 Collect every signed contract/).click();
    await page.getByRole("complementary", { name: /^02 Collect/ }).waitFor();
    await shootAtReviewSizes(page, "routines-long-panel");
  });

  async function workspaceId(): Promise<string> {
    const workspaces: Array<{ id: string; name: string }> = await seeded.api("GET", "/api/v1/organizations");
    return workspaces.find((w) => w.name === "Demo Studio")!.id;
  }
});
