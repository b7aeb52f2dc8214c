// The Approvals screen in the real page against the seeded stand-in: a payment and a question
// that Mira's turns wait on are listed, the rail counts them, and answering one from the screen
// takes it out of the list and out of the chat's card too.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { outputPath } from "../lib/browser.ts";
import { messageBox, sentChatAction, sendMessage } from "../lib/chat-page.ts";
import { answerTaken, until } from "../lib/facts.ts";
import { shootAtReviewSizes } from "../lib/screens.ts";
import { signedInSuite } from "../lib/seeded-page.ts";
import { SEED_MIRA_ID } from "../service/seed.ts";

describe("approvals", () => {
  const seeded = signedInSuite();

  it("starts empty: all clear and nothing counted", async () => {
    const { page } = seeded;
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^Approvals/ }).click();
    await page.getByText("All clear").waitFor();
    await page.getByText("Nothing is waiting on you", { exact: true }).waitFor();
    await page.mouse.move(700, 500);
    await shootAtReviewSizes(page, "approvals-empty");
  });

  it("lists a payment Mira waits on and a question Otto waits on, with the count in the rail", async () => {
    const { page } = seeded;
    await page.setViewportSize({ width: 1400, height: 700 });
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^Crew/ }).click();
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).click();
    await messageBox(page).waitFor();
    await sendMessage(page, "Please pay the invoice");
    await page.getByRole("button", { name: "Allow once" }).first().waitFor();
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Otto/ }).click();
    await messageBox(page).waitFor();
    await sendMessage(page, "I have a question for you");
    await page.getByRole("group", { name: /Otto asks: A few details/ }).waitFor();

    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^Approvals/ }).click();
    await page.getByText("2 things are waiting on you").waitFor();
    const rows = page.getByRole("list").getByRole("button");
    assert.equal(await rows.count(), 2);
    await page.getByRole("button", { name: /Payments/ }).first().waitFor();
    await page.mouse.move(700, 650);
    await shootAtReviewSizes(page, "approvals-list");
  });

  it("answers the payment from the screen: gone here and from the chat's card", async () => {
    const { page } = seeded;
    await page.getByRole("button", { name: /Pay an invoice/ }).click();
    await page.getByRole("heading", { name: "Pay an invoice?" }).waitFor();
    await page.getByText("It wants to pay").waitFor();
    await shootAtReviewSizes(page, "approvals-payment");
    await page.getByRole("button", { name: "Deny" }).click();
    await page.getByText("1 thing is waiting on you").waitFor();
    // The question takes its place.
    await page.getByRole("heading", { name: "A few details" }).waitFor();
    await page.screenshot({ path: outputPath("approvals-question-1400x700.png") });
    // A poll later the service no longer lists it, so it stays gone: the service has had the
    // answer, and the page has taken a list asked for after that.
    await until(() => sentChatAction(seeded.service.url, "permission"), (sent) => sent !== undefined, "the answer at the service");
    await answerTaken(page, /\/chat\/approvals(\?|$)/, async () => {});
    await page.getByText("1 thing is waiting on you").waitFor();

    await page.getByRole("list").getByRole("button", { name: /Pay an invoice/ }).waitFor({ state: "detached" });
    // The question is Otto's; Mira's chat shows the denied payment.
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^Crew/ }).click();
    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).click();
    await messageBox(page).waitFor();
    await page.getByText("Okay, I won't do that.").first().waitFor();
    assert.equal(await page.getByRole("button", { name: "Allow once" }).count(), 0, "the chat's payment card is gone too");
  });

  it("a long list of requests with long names stays inside the window", async () => {
    const { page, service } = seeded;
    // Forty requests with long names and texts, as a busy workspace would have them waiting.
    const long = "with a name that goes on and on well past the width of any column ".repeat(2);
    const listed = service.store.approvalsOf;
    service.store.approvalsOf = (userId) => [
      ...listed(userId),
      ...Array.from({ length: 40 }, (_, i) => ({
        turn_id: `turn-long-${i}`, call_id: "call-long", agent_id: SEED_MIRA_ID, routine_id: null, kind: "permission",
        name: `Update the record ${i} ${long}`, tool: "update_record", server: i % 2 ? `Records app ${long}` : "Sheets",
        summary: `Change every field of record ${i} ${long}\nand then tell the team`, choices: ["allow_once", "always", "deny"],
        asked_at: new Date(Date.now() - i * 3_600_000).toISOString(), payment: null,
      })),
    ];
    try {
      await page.setViewportSize({ width: 1400, height: 700 });
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^Approvals/ }).click();
      await page.getByText("41 things are waiting on you").waitFor();
      await page.mouse.move(700, 650);
      await shootAtReviewSizes(page, "approvals-long");
    } finally {
      service.store.approvalsOf = listed;
    }
  });
});
