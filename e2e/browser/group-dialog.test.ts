// The Create group dialog with a bot whose title is longer than its row: the bot's name stays
// whole and the title is the part cut with an ellipsis, at both review sizes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { outputPath } from "../lib/browser.ts";
import { openSeededPage, signInAsSeed, type SeededPage } from "../lib/seeded-page.ts";
import { SEED_EMAIL } from "../service/seed.ts";

describe("the Create group dialog", () => {
  let seeded: SeededPage;
  before(async () => {
    seeded = await openSeededPage();
    const { store } = seeded.service;
    const dana = [...store.users.values()].find((user) => user.email === SEED_EMAIL)!;
    const studio = [...store.workspaces.values()].find((workspace) => workspace.name === "Demo Studio")!;
    store.createAgent(studio.id, dana, { name: "Bartholomew", title: "Quarterly planning, budgets and the board's follow-up notes for every team" });
    await signInAsSeed(seeded.page);
  });
  after(async () => {
    await seeded?.browser.close();
    await seeded?.service.close();
  });

  it("keeps a bot's name and cuts its long title", async () => {
    const { page } = seeded;
    await page.getByRole("button", { name: "New", exact: true }).click();
    await page.getByRole("menuitem", { name: "Create group" }).click();
    const dialog = page.getByRole("dialog", { name: "Create group" });
    const row = dialog.locator("label.vesko-group-pick").filter({ hasText: "Bartholomew" });
    for (const size of [{ width: 900, height: 600 }, { width: 1400, height: 700 }]) {
      await page.setViewportSize(size);
      const [name, title] = await row.locator(".vesko-ellipsis").evaluateAll((spans) => spans.map((span) => ({ shown: span.clientWidth, whole: span.scrollWidth })));
      assert.ok(name!.shown > 0 && name!.shown >= name!.whole, `the name is cut at ${size.width} px: ${JSON.stringify(name)}`);
      assert.ok(title!.shown < title!.whole, `the long title is not cut at ${size.width} px: ${JSON.stringify(title)}`);
      await page.screenshot({ path: outputPath(`group-dialog-long-title-${size.width}.png`) });
    }
  });
});
