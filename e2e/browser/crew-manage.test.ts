// Managing the crew in real Chromium against the stand-in: a group of three bots made from the
// New menu whose bots answer in turn, a department made and filled from the crew list's menu,
// pins added and reordered by dragging, a tool switched off that the bot's next turn keeps to,
// the look and model changed from the profile, and a member without rights who sees read-only
// forms and the service's refusal; what the service keeps is checked, and each screen is looked
// at in two window sizes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { outputPath } from "../lib/browser.ts";
import { openSessionPage, openSignedInPage, type SignedInPage } from "../lib/seeded-page.ts";
import type { RunningService } from "../service/main.ts";

const SIZES = [
  { width: 900, height: 600 },
  { width: 1400, height: 700 },
] as const;

describe("managing the crew", () => {
  let service: RunningService;
  let browser: Browser;
  let page: Page;
  let org = "";
  let api: SignedInPage["api"];

  const crewList = () => page.getByRole("navigation", { name: "Crew" });
  const newMenu = async (item: string) => {
    await page.getByRole("button", { name: "New", exact: true }).click();
    await page.getByRole("menuitem", { name: item }).click();
  };
  const overflow = () => page.evaluate(() => Math.max(document.documentElement.scrollWidth - window.innerWidth, document.body.scrollWidth - window.innerWidth));

  /** Screenshots of what is open at both sizes; a dialog must fit inside the window. */
  const lookAt = async (name: string, dialog: string) => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.screenshot({ path: outputPath(`crew-manage-${name}-${size.width}x${size.height}.png`) });
      const box = (await page.getByRole("dialog", { name: dialog }).boundingBox())!;
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width && box.y + box.height <= size.height, `${dialog} leaves the ${size.width}x${size.height} window`);
      assert.ok((await overflow()) <= 0, `the page is wider than the ${size.width} px window`);
    }
    await page.setViewportSize(SIZES[1]);
  };

  before(async () => {
    ({ service, browser, page, api } = await openSignedInPage(SIZES[1]));
    org = ((await api("GET", "/api/v1/organizations")) as { id: string }[])[0]!.id;
    await crewList().getByRole("button", { name: /^Otto/ }).first().waitFor();
  });

  after(async () => {
    await browser?.close();
    await service?.close();
  });

  it("creates a group of three bots from the New menu and shows it", async () => {
    await newMenu("Create group");
    const dialog = page.getByRole("dialog", { name: "Create group" });
    await dialog.getByRole("button", { name: "Create group" }).click();
    await dialog.getByText("Give the group a name.").waitFor();
    await dialog.getByLabel("Name").fill("Launch team");
    for (const name of ["Mira", "Otto", "Juno"]) await dialog.getByRole("checkbox", { name }).check({ force: true });
    await dialog.getByText("Bots (3 picked, at least 2)").waitFor();
    await lookAt("create-group", "Create group");
    await dialog.getByRole("button", { name: "Create group" }).click();
    await dialog.waitFor({ state: "detached" });
    await crewList().getByRole("button", { name: /Launch team/ }).first().waitFor();
    const groups = (await api("GET", `/api/v1/groups?org_id=${org}`)) as { name: string; bots: { name: string }[] }[];
    assert.deepEqual(groups.map((g) => [g.name, g.bots.map((b) => b.name)]), [["Launch team", ["Mira", "Otto", "Juno"]]]);

    // The group's settings button opens its settings, where a manager changes who answers.
    await page.getByRole("button", { name: "Group settings" }).click();
    const settings = page.getByRole("dialog", { name: "Launch team settings" });
    await settings.getByRole("button", { name: "Remove Juno" }).waitFor();
    await lookAt("group-settings", "Launch team settings");
    await settings.getByRole("radio", { name: "The lead bot answers" }).click();
    await settings.getByRole("combobox", { name: "Lead bot" }).waitFor();
    await waitFor(async () => ((await api("GET", `/api/v1/groups?org_id=${org}`)) as { reply_mode: string }[])[0]!.reply_mode === "LEAD");
    await settings.getByRole("button", { name: "Done" }).click();
    await settings.waitFor({ state: "detached" });

    // Two bots mentioned answer one after the other, each under its own name.
    const composer = page.getByRole("textbox", { name: "Message Launch team" });
    await composer.fill("@Otto and @Juno, what should we launch first?");
    await composer.press("Enter");
    const column = page.locator(".vesko-chat-column");
    await column.locator(".vesko-speaker", { hasText: "Juno" }).waitFor();
    await column.getByText("Hello, I am on it. Here is the answer.").nth(1).waitFor();
    assert.deepEqual(await column.locator(".vesko-speaker").allTextContents(), ["Otto", "Juno"]);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.screenshot({ path: outputPath(`crew-manage-group-chat-${size.width}x${size.height}.png`) });
      assert.ok((await overflow()) <= 0, `the page is wider than the ${size.width} px window`);
    }
    await page.setViewportSize(SIZES[1]);
  });

  it("creates a department and places a bot in it from the crew list's menu", async () => {
    await newMenu("Create department");
    const dialog = page.getByRole("dialog", { name: "Create department" });
    await dialog.getByLabel("Name").fill("Sales");
    await lookAt("create-department", "Create department");
    await dialog.getByRole("button", { name: "Create department" }).click();
    await dialog.waitFor({ state: "detached" });
    await crewList().getByRole("button", { name: /^Sales/ }).waitFor();

    await crewList().getByRole("button", { name: /^Otto/ }).first().click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Otto actions" });
    await menu.getByRole("menuitem", { name: "Move to Sales" }).click();
    await page.waitForFunction(() => Array.from(document.querySelectorAll(".vesko-department")).some((d) => d.textContent?.includes("Otto")));
    const { departments } = (await api("GET", `/api/v1/departments?org_id=${org}`)) as { departments: { name: string; bot_ids: string[] }[] };
    assert.equal(departments.find((d) => d.name === "Sales")?.bot_ids.length, 1);

    // The heading's menu renames it.
    await crewList().getByRole("button", { name: /^Sales/ }).click({ button: "right" });
    await page.getByRole("menu", { name: "Sales actions" }).getByRole("menuitem", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename department" });
    await rename.getByLabel("Name").fill("Sales and support");
    await rename.getByRole("button", { name: "Rename" }).click();
    await crewList().getByRole("button", { name: /^Sales and support/ }).waitFor();
  });

  it("pins from the Add pin dialog and the menu, and reorders the pins by dragging", async () => {
    await newMenu("Add pin");
    const dialog = page.getByRole("dialog", { name: "Add pin" });
    await dialog.getByText("Group · 3 bots").waitFor();
    await lookAt("add-pin", "Add pin");
    await dialog.getByRole("searchbox", { name: "Search bots, groups and departments" }).fill("mi");
    await dialog.getByRole("button", { name: /Mira/ }).click();
    await dialog.waitFor({ state: "detached" });

    await crewList().getByRole("button", { name: /^Juno/ }).first().click({ button: "right" });
    await page.getByRole("menu", { name: "Juno actions" }).getByRole("menuitem", { name: "Pin to top" }).click();
    const pinIds = async () => ((await api("GET", `/api/v1/pins?org_id=${org}`)) as { id: string }[]).map((p) => p.id);
    const agents = (await api("GET", `/api/v1/agents?org_id=${org}`)) as { id: string; name: string }[];
    const id = (name: string) => agents.find((a) => a.name === name)!.id;
    await waitFor(async () => (await pinIds()).length === 2);
    assert.deepEqual(await pinIds(), [id("Mira"), id("Juno")]);

    await crewList().getByRole("button", { name: /^Juno/ }).first().dragTo(crewList().getByRole("button", { name: /^Mira/ }).first());
    await waitFor(async () => (await pinIds())[0] === id("Juno"));
    assert.deepEqual(await pinIds(), [id("Juno"), id("Mira")]);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.screenshot({ path: outputPath(`crew-manage-pinned-${size.width}x${size.height}.png`) });
      assert.ok((await overflow()) <= 0, `the page is wider than the ${size.width} px window`);
    }
  });

  it("switches a bot's optional tool on and off from its profile, and its next turn keeps to it", async () => {
    await crewList().getByRole("button", { name: /^Mira/ }).first().click();
    await page.getByRole("button", { name: /'s profile and memory$/ }).click();
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    await panel.getByRole("tab", { name: "Settings" }).click();
    await panel.getByRole("button", { name: "Tools and apps" }).click();
    const images = panel.getByRole("switch", { name: "Let it use Images" });
    await images.click();
    const agents = (await api("GET", `/api/v1/agents?org_id=${org}`)) as { id: string; name: string }[];
    const mira = agents.find((a) => a.name === "Mira")!.id;
    await waitFor(async () => ((await api("GET", `/api/v1/agents/${mira}/tools`)) as { optional: { key: string; enabled: boolean }[] }).optional.some((t) => t.key === "image_generation" && t.enabled));
    await page.waitForFunction(() => !document.querySelector('[role="switch"][aria-label="Let it use Images"]')?.hasAttribute("disabled"));
    assert.equal(await images.getAttribute("aria-checked"), "true");
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.screenshot({ path: outputPath(`crew-manage-tools-${size.width}x${size.height}.png`) });
      assert.ok((await overflow()) <= 0, `the page is wider than the ${size.width} px window`);
    }
    await page.setViewportSize(SIZES[1]);

    // Off again: the next turn does without it and says so.
    await images.click();
    await waitFor(async () => ((await api("GET", `/api/v1/agents/${mira}/tools`)) as { optional: { key: string; enabled: boolean }[] }).optional.every((t) => !t.enabled));
    const composer = page.getByRole("textbox", { name: "Message Mira" });
    await composer.fill("Draw a picture of the launch");
    await composer.press("Enter");
    await page.locator(".vesko-chat-column").getByText("I can't do that here: Images is switched off for me.").waitFor();
    assert.equal(await page.locator(".vesko-chat-column").getByText("Make a picture").count(), 0);
    await panel.getByRole("button", { name: "Tools and apps" }).click();
  });

  it("changes the bot's look and model from its profile", async () => {
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    await panel.getByRole("button", { name: "Change look" }).waitFor();
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await page.screenshot({ path: outputPath(`crew-manage-profile-${size.width}x${size.height}.png`) });
      assert.ok((await overflow()) <= 0, `the page is wider than the ${size.width} px window`);
    }
    await page.setViewportSize(SIZES[1]);
    const agents = (await api("GET", `/api/v1/agents?org_id=${org}`)) as { id: string; name: string; icon: string }[];
    const mira = agents.find((a) => a.name === "Mira")!;

    await panel.getByRole("button", { name: "Change look" }).click();
    const dialog = page.getByRole("dialog", { name: "Change Mira's look" });
    await dialog.waitFor();
    await lookAt("change-look", "Change Mira's look");
    // Another character than the one worn now.
    const characters = dialog.getByRole("radiogroup", { name: "Character" }).getByRole("radio");
    const count = await characters.count();
    for (let at = 0; at < count; at += 1) {
      if ((await characters.nth(at).getAttribute("aria-checked")) !== "true") {
        await characters.nth(at).click();
        break;
      }
    }
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    await waitFor(async () => ((await api("GET", `/api/v1/agents?org_id=${org}`)) as { id: string; icon: string }[]).find((a) => a.id === mira.id)!.icon !== mira.icon);

    await panel.getByRole("region", { name: "Brain" }).getByRole("button").first().click();
    await page.getByRole("menuitemradio", { name: /Atlas 4 mini/ }).click();
    await waitFor(async () => ((await api("GET", `/api/v1/agents?org_id=${org}`)) as { id: string; model: string }[]).find((a) => a.id === mira.id)!.model === "atlas-4-mini");
    await panel.getByRole("region", { name: "Brain" }).getByText("Atlas 4 mini").waitFor();

    // Each sub-page, with long instructions and the seeded memory, fits the window.
    await api("PATCH", `/api/v1/agents/${mira.id}`, { instruction: "Check every source twice before you answer. ".repeat(60).trim() });
    for (const [row, ready] of [["Instructions", "Save instructions"], ["Memories", "Wipe its memory of you"], ["Proactive", "Let Mira start on things by itself"]] as const) {
      await panel.getByRole("button", { name: row, exact: true }).click();
      await panel.getByRole(row === "Proactive" ? "switch" : "button", { name: ready }).waitFor();
      if (row === "Instructions") await waitFor(async () => (await panel.getByLabel("Instructions").inputValue()).startsWith("Check every source"));
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await page.screenshot({ path: outputPath(`crew-manage-profile-${row.toLowerCase()}-${size.width}x${size.height}.png`) });
        assert.ok((await overflow()) <= 0, `the page is wider than the ${size.width} px window`);
      }
      await page.setViewportSize(SIZES[1]);
      await panel.getByRole("button", { name: row, exact: true }).click();
    }
  });

  it("shows a member without rights the forms read-only, and the service's refusal when a write is forced", async () => {
    const store = service.store;
    const person = store.createUser({ email: "viewer@example.test", first_name: "Vera", last_name: "Viewer", password: "viewer-pass-1" });
    store.addMember(org, { user_id: person.id, email: person.email, role: "MEMBER", status: "ACTIVE" });
    const viewer = await openSessionPage(browser, service.url, store.issueLogin(person), SIZES[1]);
    try {
      const list = viewer.getByRole("navigation", { name: "Crew" });
      await list.getByRole("button", { name: /^Otto/ }).first().click();
      await viewer.getByRole("button", { name: /'s profile and memory$/ }).click();
      const panel = viewer.getByRole("complementary", { name: "Agent panel" });
      await panel.getByRole("tab", { name: "Settings" }).click();
      await panel.getByText("Can view").waitFor();
      assert.equal(await panel.getByRole("button", { name: "Change look" }).count(), 0);
      assert.equal(await panel.getByText("Delete bot").count(), 0);
      const name = panel.getByLabel("Name");
      assert.equal(await name.isDisabled(), true);
      assert.equal(await panel.getByRole("region", { name: "Brain" }).getByRole("button").first().isDisabled(), true);
      for (const size of SIZES) {
        await viewer.setViewportSize(size);
        await viewer.screenshot({ path: outputPath(`crew-manage-viewer-${size.width}x${size.height}.png`) });
      }
      await viewer.setViewportSize(SIZES[1]);

      // Forced past the disabled field, the rename goes out and the service's refusal shows.
      await name.evaluate((input) => input.removeAttribute("disabled"));
      await name.fill("Mine now");
      await name.press("Enter");
      await panel.getByRole("alert").filter({ hasText: "You can only view this bot." }).waitFor();
      assert.equal(await name.inputValue(), "Mine now");
      const agents = (await api("GET", `/api/v1/agents?org_id=${org}`)) as { name: string }[];
      assert.ok(agents.some((a) => a.name === "Otto") && !agents.some((a) => a.name === "Mine now"));

      // The tools page is there, read-only.
      await panel.getByRole("button", { name: /Tools and apps/ }).click();
      assert.equal(await panel.getByRole("switch", { name: "Let it use Images" }).isDisabled(), true);
    } finally {
      await viewer.context().close();
    }
  });
});

async function waitFor(test: () => Promise<boolean>, ms = 20_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 50));
  }
}
