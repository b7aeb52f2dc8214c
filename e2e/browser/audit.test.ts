// The audit log in the real page against the seeded stand-in: empty at first; a permission that
// Mira asks for in her chat is answered from Approvals, leaves the chat's card too, and stands in
// the log with who answered; then a long log with long names pages to its end.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { outputPath } from "../lib/browser.ts";
import { messageBox, sendMessage } from "../lib/chat-page.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { signedInSuite } from "../lib/seeded-page.ts";
import { recordAudit } from "../service/routes-audit.ts";
import { SEED_MIRA_ID } from "../service/seed.ts";

describe("audit log", () => {
  const seeded = signedInSuite();
  const section = (name: RegExp) => seeded.page.getByRole("navigation", { name: "Main" }).getByRole("button", { name }).click();

  it("starts empty, saying what will show there", async () => {
    const { page } = seeded;
    await section(/^Audit/);
    await page.getByRole("heading", { name: "Audit log" }).waitFor();
    await page.getByText("Every action every bot took, what was asked, and who answered.").waitFor();
    await page.getByText("Nothing yet. When a bot uses a tool or asks for your yes, it shows here.").waitFor();
    await page.mouse.move(700, 500);
    await shootAtReviewSizes(page, "audit-empty");
    await page.getByRole("button", { name: "Asked, denied or blocked" }).click();
    await page.getByText("Nothing needed a person yet.").waitFor();
    await page.getByRole("button", { name: "Everything" }).click();
  });

  it("a permission answered from Approvals goes from the chat's card and stands in the log with who answered", async () => {
    const { page } = seeded;
    await page.setViewportSize({ width: 1400, height: 700 });
    await section(/^Crew/);
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).click();
    await messageBox(page).waitFor();
    await sendMessage(page, "Ask my permission");
    await page.getByRole("button", { name: "Allow once" }).first().waitFor();

    // While it waits, the log shows it waiting.
    await section(/^Audit/);
    const table = page.getByRole("table", { name: "Audit events" });
    await table.getByRole("row", { name: /Mira.*Send an e-mail.*Mail.*Waiting/ }).waitFor();

    await section(/^Approvals/);
    await page.getByRole("heading", { name: "Send an e-mail?" }).waitFor();
    await page.getByRole("button", { name: "Allow once" }).click();
    await page.getByText("All clear").waitFor();

    await section(/^Crew/);
    await messageBox(page).waitFor();
    await page.getByText("Sent.").first().waitFor();
    assert.equal(await page.getByRole("button", { name: "Allow once" }).count(), 0, "the chat's card is gone too");

    await section(/^Audit/);
    const row = table.getByRole("row", { name: /Mira.*Send an e-mail.*Mail.*Approved/ });
    await row.waitFor();
    await row.click();
    const detail = page.getByRole("complementary", { name: "Event" });
    await detail.getByText(/^Approved by Dana Demo at \d+:\d\d [AP]M$/).waitFor();
    await detail.getByText(/^Asked Dana Demo at /).waitFor();
    await detail.getByText("For: Send the report to the team").waitFor();
    await detail.getByText(/^Done in /).waitFor();
    // The same event, once: it waited, and now it is answered.
    assert.equal(await table.getByRole("row", { name: /Send an e-mail/ }).count(), 1);
    await page.getByRole("button", { name: "Asked, denied or blocked" }).click();
    await table.getByRole("row", { name: /Send an e-mail.*Approved/ }).waitFor();
    await page.getByRole("button", { name: "Everything" }).click();
    await page.mouse.move(700, 650);
    await shootAtReviewSizes(page, "audit-answered");
  });

  it("a long log with long names pages to its end, one page of older events at a time", async () => {
    const { page, service } = seeded;
    const org = service.store.agents.get(SEED_MIRA_ID)!.org_id;
    const long = "a very long name of an app that keeps on going well past any column".repeat(2);
    for (let i = 0; i < 120; i += 1) {
      recordAudit(service.store, {
        org_id: org,
        agent_id: SEED_MIRA_ID,
        tool: `mcp__${long.replace(/ /g, "_")}__look_up_every_single_record_of_the_quarter_${i}`,
        decision: (["allowed", "denied", "blocked", "granted"] as const)[i % 4]!,
        summary: `Look up the ${i}th record ${long}`,
        input: { query: `record ${i} ${long}`, filters: { quarter: "Q3", fields: ["name", "amount", "owner"] } },
        duration_ms: i * 137,
      });
    }
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    await section(/^Audit/);
    const table = page.getByRole("table", { name: "Audit events" });
    await table.getByRole("row", { name: /record of the quarter 119/ }).waitFor();
    await table.getByRole("row", { name: /record of the quarter 119/ }).click();
    await page.getByRole("complementary", { name: "Event" }).getByText("What it ran with").waitFor();
    await page.mouse.move(700, 650);
    await shootAtReviewSizes(page, "audit-long");

    // Scrolled to the end: older pages until there are none, the oldest event drawn last.
    const more = page.getByRole("button", { name: "Show older" });
    for (let pages = 0; await more.count(); pages += 1) {
      assert.ok(pages < 5, "at most three older pages");
      await more.scrollIntoViewIfNeeded();
      await more.click();
      await page.getByRole("button", { name: "Loading…" }).waitFor({ state: "detached" });
    }
    await page.locator(".vk-section-page").evaluate((scroller) => scroller.scrollTo({ top: scroller.scrollHeight }));
    await table.getByRole("row", { name: /Send an e-mail/ }).waitFor();
    assert.equal(await table.getAttribute("aria-rowcount"), String(121 + 1));
    // Only the rows near the view are drawn.
    assert.ok((await table.locator("tbody tr[aria-rowindex]").count()) < 100);
    await page.screenshot({ path: outputPath("audit-long-end-1400x700.png") });
  });
});
