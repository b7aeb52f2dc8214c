import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MarketplaceTemplate, Workspace } from "../../lib/api/records.js";
import { fakeService, Refusal } from "../apps/testing.js";
import { PublishedBotsTab } from "../settings/PublishedBotsTab.js";
import { BotsCatalog } from "./BotsCatalog.js";
import { ManageTemplateDialog, PublishDialog, UpgradeDialog } from "./dialogs.js";
import {
  addSkill,
  catalogKey,
  catalogPages,
  catalogQuery,
  emptyCatalog,
  formatHires,
  listingBody,
  listingChanged,
  newVersionBody,
  openReportsLabel,
  publishBody,
  reportBody,
  scopesFor,
  START_FILTERS,
  takeLabel,
  templateCharacter,
  upgradeBody,
  upgradeValue,
  visibilitiesFor,
  withFilter,
  type CatalogFilters,
} from "./logic.js";
import { MarketplaceScreen } from "./MarketplaceScreen.js";
import { SkillsTab } from "./SkillsTab.js";
import { TemplateDetail } from "./TemplateDetail.js";

// A full page of cards is slow to draw in the test DOM on a busy machine.
configure({ asyncUtilTimeout: 10_000 });

const team = { id: "org-1", name: "Demo Studio", type: "TEAM", role: "OWNER" } as Workspace;
const solo = { id: "org-2", name: "Just Me", type: "INDIVIDUAL", role: "OWNER" } as Workspace;

const template = (patch: Partial<MarketplaceTemplate> = {}): MarketplaceTemplate => ({
  id: "tpl-1", name: "Scout", title: "Finds leads", description: "Finds leads.", icon: "sales:coral",
  category: { id: "cat-sales", key: "sales", name: "Sales" }, source: "COMMUNITY", publisher: "Mae", install_count: 3,
  latest_version: 2, latest: { version: 2, instruction: "Find leads.", model: "auto", tools: [], mcp_servers: [] },
  versions: [{ version: 1, changelog: "", published_at: "2026-01-05T09:00:00.000Z" }, { version: 2, changelog: "Sharper", published_at: "2026-02-05T09:00:00.000Z" }],
  visibility: "TEAM", status: "ACTIVE", open_reports: 0, source_agent_id: "bot-1", organization_id: "org-1", can_manage: true, ...patch,
});

let service: ReturnType<typeof fakeService> | undefined;
afterEach(() => {
  cleanup();
  service?.restore();
  service = undefined;
  vi.useRealTimers();
});

describe("the catalogue's filters", () => {
  const filters = (patch: Partial<CatalogFilters> = {}): CatalogFilters => ({ ...START_FILTERS, ...patch });

  it.each([
    ["the first page of official bots", filters(), { scope: "official", sort: "popular", limit: 24 }],
    ["team scope names the workspace", filters({ scope: "team" }), { scope: "team", org_id: "org-1", sort: "popular", limit: 24 }],
    ["words are trimmed; blank words are left out", filters({ search: "   " }), { scope: "official", sort: "popular", limit: 24 }],
    ["words, a category and an order", filters({ scope: "community", search: "  lead ", category: "sales", sort: "new", limit: 48 }), { scope: "community", q: "lead", category: "sales", sort: "new", limit: 48 }],
  ])("%s", (_name, given, query) => {
    expect(catalogQuery(given, "org-1")).toEqual(query);
  });

  it.each<[number, number, { offset?: number; limit: number }[]]>([
    [0, 24, [{ limit: 24 }]],
    [72, 96, [{ limit: 96 }]],
    [96, 120, [{ offset: 96, limit: 24 }]],
    [0, 120, [{ limit: 100 }, { offset: 100, limit: 20 }]],
    [120, 144, [{ offset: 120, limit: 24 }]],
    [24, 250, [{ offset: 24, limit: 100 }, { offset: 124, limit: 100 }, { offset: 224, limit: 26 }]],
  ])("with %i shown, a list of %i asks for %j", (have, limit, pages) => {
    expect(catalogPages(have, limit)).toEqual(pages);
  });

  it("keys every filter, the limit and the refresh counter; the search by its trimmed words", () => {
    expect(catalogKey(filters({ scope: "team", search: " lead ", category: "sales", sort: "new", limit: 48, refresh: 2 }), "org-1")).toBe("marketplace:team:org-1:lead:sales:new:48:2");
    expect(catalogKey(filters({ search: "lead " }), "org-1")).toBe(catalogKey(filters({ search: "lead" }), "org-1"));
  });

  it.each([
    ["scope", { scope: "team" as const }],
    ["search", { search: "a" }],
    ["category", { category: "research" }],
    ["sort", { sort: "new" as const }],
  ])("a change of %s starts again at 24", (_name, change) => {
    const next = withFilter(filters({ limit: 72, refresh: 3 }), change);
    expect(next).toMatchObject({ ...change, limit: 24, refresh: 3 });
  });

  it.each([
    ["words set", { scope: "official" as const, search: "x", category: "" }, false, "No bots match", "Try other words or another category."],
    ["category set", { scope: "team" as const, search: "", category: "sales" }, false, "No bots match", "Try other words or another category."],
    ["team of a team workspace", { scope: "team" as const, search: " ", category: "" }, false, "Nothing here yet", "Nobody in this workspace has shared a bot yet. Open one of your bots' profiles and choose Publish to marketplace."],
    ["community", { scope: "community" as const, search: "", category: "" }, false, "Nothing here yet", "Check back soon."],
    ["team of a personal workspace", { scope: "team" as const, search: "", category: "" }, true, "Nothing here yet", "Check back soon."],
  ])("empty texts: %s", (_name, given, personal, title, line) => {
    expect(emptyCatalog(given, personal)).toEqual({ title, line });
  });

  it("gives a personal workspace two scopes and only the public visibility", () => {
    expect(scopesFor(solo).map((s) => s.id)).toEqual(["official", "community"]);
    expect(scopesFor(team).map((s) => s.id)).toEqual(["official", "community", "team"]);
    expect(visibilitiesFor(true).map((v) => v.id)).toEqual(["PUBLIC"]);
    expect(visibilitiesFor(false).map((v) => v.id)).toEqual(["TEAM", "PUBLIC"]);
  });
});

describe("labels and bodies", () => {
  it.each([[0, "0 hires"], [1, "1 hire"], [999, "999 hires"], [1_000, "1k hires"], [1_500, "1.5k hires"], [10_000, "10k hires"], [12_840, "12k hires"]])("formatHires(%d)", (n, text) => {
    expect(formatHires(n)).toBe(text);
  });

  it("names the template's character, else the chief", () => {
    expect(templateCharacter({ icon: "research:teal" })).toBe("research");
    expect(templateCharacter({ icon: "" })).toBe("chief");
  });

  it("publishes trimmed texts, leaves out an empty category and is always public from a personal workspace", () => {
    const draft = { visibility: "TEAM" as const, categoryId: null, description: "  For leads ", changelog: " first " };
    expect(publishBody("b1", draft, false)).toEqual({ agent_id: "b1", visibility: "TEAM", description: "For leads", changelog: "first", acknowledged_public_instructions: true });
    expect(publishBody("b1", { ...draft, categoryId: "cat-sales" }, true)).toMatchObject({ visibility: "PUBLIC", category_id: "cat-sales" });
  });

  it("sees a listing change only in visibility, category or trimmed description", () => {
    const t = template();
    expect(listingChanged(t, { visibility: "TEAM", categoryId: "cat-sales", description: "  Finds leads. " })).toBe(false);
    expect(listingChanged(t, { visibility: "PUBLIC", categoryId: "cat-sales", description: "Finds leads." })).toBe(true);
    expect(listingChanged(t, { visibility: "TEAM", categoryId: null, description: "Finds leads." })).toBe(true);
    expect(listingBody({ visibility: "TEAM", categoryId: null, description: " x " })).toEqual({ visibility: "TEAM", category_id: "", description: "x" });
  });

  it("names the bot of a new version only when it is not the source", () => {
    expect(newVersionBody(" better ", "bot-1", "bot-1")).toEqual({ changelog: "better" });
    expect(newVersionBody("", "bot-2", "bot-1")).toEqual({ changelog: "", agent_id: "bot-2" });
    expect(newVersionBody("", "bot-2", null)).toEqual({ changelog: "", agent_id: "bot-2" });
  });

  it("reports with a trimmed note, none when blank", () => {
    expect(reportBody("SPAM", "   ")).toEqual({ reason: "SPAM" });
    expect(reportBody("OTHER", " it lies ")).toEqual({ reason: "OTHER", note: "it lies" });
    expect(openReportsLabel(0)).toBe("");
    expect(openReportsLabel(1)).toBe(" · 1 open report");
    expect(openReportsLabel(3)).toBe(" · 3 open reports");
  });

  it("upgrades with the ticked fields, or the name alone when none is ticked", () => {
    expect(upgradeBody({ latest_version: 3 }, ["instruction", "model"])).toEqual({ version: 3, fields: ["instruction", "model"] });
    expect(upgradeBody({ latest_version: 3 }, [])).toEqual({ version: 3, fields: ["name"] });
    expect([takeLabel(0), takeLabel(1), takeLabel(2)]).toEqual(["Move to new version", "Take 1 change", "Take 2 changes"]);
    expect([upgradeValue("model", "auto"), upgradeValue("title", ""), upgradeValue("name", "Scout")]).toEqual(["Vesko's default", "—", "Scout"]);
  });

  it("puts a new skill first; a name of only spaces is no name", () => {
    const [first] = addSkill([{ id: "skill-1", name: "A", bot: "sales", steps: 2, learned: "Built in" }], "   ", 4);
    expect(first).toEqual({ id: "skill-2", name: "New skill", bot: "expense", steps: 4, learned: "Taught by you · just now" });
    expect(addSkill([], "  Spend  ", 1)[0]!.name).toBe("Spend");
  });
});

describe("the Bots tab", () => {
  it("asks again from 24 when the search changes after Show more", async () => {
    const many = Array.from({ length: 30 }, (_, i) => template({ id: `t${i}`, name: `Bot ${i}` }));
    service = fakeService({
      "GET /marketplace/categories": [],
      "GET /marketplace/templates": (_body: unknown, query: URLSearchParams) => ({ templates: many.slice(0, Number(query.get("limit"))), total: many.length }),
    });
    render(<BotsCatalog workspace={team} onHired={() => {}} />);
    await screen.findByText("30 bots");
    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    await screen.findByRole("button", { name: "Bot 29" });
    fireEvent.change(screen.getByRole("searchbox", { name: "Search bots" }), { target: { value: "Bot" } });
    await waitFor(() => expect(service!.calls("GET", "/marketplace/templates").length).toBe(3));
    const limits = service.sent.filter((s) => s.path === "/marketplace/templates").length;
    expect(limits).toBe(3);
    await waitFor(() => expect(screen.queryByRole("button", { name: "Bot 29" })).toBeNull());
    expect(screen.getAllByRole("button", { name: /^Bot / })).toHaveLength(24);
  }, 30_000);

  it("shows more past 100 templates by pages the service gives, never asking for more than 100 at once", async () => {
    const many = Array.from({ length: 130 }, (_, i) => template({ id: `t${i}`, name: `Bot ${i}` }));
    service = fakeService({
      "GET /marketplace/categories": [],
      // As the service: at most 100 templates in one answer.
      "GET /marketplace/templates": (_body: unknown, query: URLSearchParams) => {
        const limit = Number(query.get("limit") ?? 50);
        const offset = Number(query.get("offset") ?? 0);
        if (limit > 100) throw new Refusal(400, "INVALID_REQUEST", "limit must be between 1 and 100");
        return { templates: many.slice(offset, offset + limit), total: many.length };
      },
    });
    render(<BotsCatalog workspace={team} onHired={() => {}} />);
    await screen.findByText("130 bots");
    for (const shown of [48, 72, 96, 120, 130]) {
      fireEvent.click(screen.getByRole("button", { name: "Show more" }));
      await waitFor(() => expect(screen.getAllByRole("button", { name: /^Bot / })).toHaveLength(shown));
    }
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
    const asked = service.calls("GET", "/marketplace/templates").length;
    expect(asked).toBe(6);
  }, 30_000);

  it("keeps the cards while a new filter loads, and shows a failure of it instead of them", async () => {
    let answer: (() => unknown) | null = null;
    service = fakeService({
      "GET /marketplace/categories": [],
      "GET /marketplace/templates": (_body: unknown, query: URLSearchParams) =>
        query.get("q") ? new Promise((done) => { answer = () => done(new Refusal(500, "INTERNAL_ERROR", "down")); }) : { templates: [template()], total: 1 },
    });
    render(<BotsCatalog workspace={team} onHired={() => {}} />);
    await screen.findByRole("button", { name: "Scout" });
    fireEvent.change(screen.getByRole("searchbox", { name: "Search bots" }), { target: { value: "x" } });
    await waitFor(() => expect(answer).not.toBeNull());
    screen.getByRole("button", { name: "Scout" });
    expect(screen.queryByRole("status", { name: "Loading bots" })).toBeNull();
    answer!();
    await screen.findByRole("button", { name: "Try again" });
    expect(screen.queryByRole("button", { name: "Scout" })).toBeNull();
  });

  it("shows the error with a retry when nothing loaded", async () => {
    let fail = true;
    service = fakeService({
      "GET /marketplace/categories": [],
      "GET /marketplace/templates": () => (fail ? Promise.reject(new Refusal(500, "INTERNAL_ERROR", "down")) : { templates: [], total: 0 }),
    });
    render(<BotsCatalog workspace={solo} onHired={() => {}} />);
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["Official", "Community"]);
    fireEvent.keyDown(screen.getByRole("tab", { name: "Official" }), { key: "ArrowRight" });
    expect(screen.getByRole("tab", { name: "Community" }).getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("tab", { name: "Community" }));
    fireEvent.keyDown(screen.getByRole("tab", { name: "Community" }), { key: "ArrowRight" });
    expect(screen.getByRole("tab", { name: "Official" }).getAttribute("aria-selected")).toBe("true");
    const retry = await screen.findByRole("button", { name: "Try again" });
    screen.getByRole("alert");
    fail = false;
    fireEvent.click(retry);
    await screen.findByText("Check back soon.");
  });
});

describe("the marketplace section", () => {
  it("keeps the Bots tab's filters across a visit to another tab", async () => {
    service = fakeService({ "GET /marketplace/categories": [], "GET /marketplace/templates": { templates: [], total: 0 } });
    const view = (tab: "bots" | "skills") => <MarketplaceScreen workspace={team} tab={tab} onTabChange={() => {}} onHired={() => {}} />;
    const { rerender } = render(view("bots"));
    fireEvent.change(screen.getByRole("searchbox", { name: "Search bots" }), { target: { value: "lead" } });
    await screen.findByText("No bots match");
    rerender(view("skills"));
    screen.getByRole("heading", { name: "Skills" });
    rerender(view("bots"));
    expect((screen.getByRole("searchbox", { name: "Search bots" }) as HTMLInputElement).value).toBe("lead");
    expect(within(screen.getByRole("navigation", { name: "Marketplace" })).getByRole("button", { name: "Bots" }).getAttribute("aria-current")).toBe("page");
  });
});

describe("the template page", () => {
  it("shows a taken-down template with its hire button disabled", async () => {
    service = fakeService({ "GET /marketplace/templates/tpl-1": template({ status: "HIDDEN" }) });
    render(<TemplateDetail templateId="tpl-1" workspaceId="org-1" workspaceName="Demo Studio" personal={false} canManageConnections onClose={() => {}} onHired={() => {}} onChanged={() => {}} />);
    const dialog = await screen.findByRole("dialog", { name: "Scout" });
    within(dialog).getByText("Taken down");
    expect((within(dialog).getByRole("button", { name: "Hire into Demo Studio" }) as HTMLButtonElement).disabled).toBe(true);
    within(dialog).getByText("Shared by Mae · 3 hires · Version 2");
  });

  it.each([
    ["every app connected or built in", [{ id: "s1", built_in: true, enabled: true, usable: false }, { id: "s2", built_in: false, enabled: true, usable: true }], true],
    ["a read of the apps that fails", null, true],
    ["an app without an account", [{ id: "s2", built_in: false, enabled: true, usable: false, name: "Mail" }], false],
  ])("hiring with apps: %s", async (_name, servers, reportedAtOnce) => {
    const onHired = vi.fn();
    service = fakeService({
      "GET /marketplace/templates/tpl-1": template({ latest: { version: 2, instruction: "x", model: "auto", tools: [], mcp_servers: [{ server: "mail" }] } }),
      "GET /mcp/servers": [{ key: "mail", name: "Mail" }],
      "POST /marketplace/templates/tpl-1/install": { agent_id: "new-bot" },
      "GET /agents/new-bot/mcp": () => (servers ? { servers } : Promise.reject(new Refusal(500, "INTERNAL_ERROR", "down"))),
    });
    render(<TemplateDetail templateId="tpl-1" workspaceId="org-1" workspaceName="Demo Studio" personal={false} canManageConnections onClose={() => {}} onHired={onHired} onChanged={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Hire into Demo Studio" }));
    if (reportedAtOnce) await waitFor(() => expect(onHired).toHaveBeenCalledWith("new-bot"));
    else {
      await screen.findByText("Scout is hired");
      expect(onHired).not.toHaveBeenCalled();
    }
    expect(service.calls("POST", "/marketplace/templates/tpl-1/install")[0]!.body).toEqual({ org_id: "org-1" });
  });

  it("keeps the page and the button after a failed hire", async () => {
    service = fakeService({ "GET /marketplace/templates/tpl-1": template(), "POST /marketplace/templates/tpl-1/install": () => Promise.reject(new Refusal(500, "INTERNAL_ERROR", "down")) });
    render(<TemplateDetail templateId="tpl-1" workspaceId="org-1" workspaceName="Demo Studio" personal={false} canManageConnections onClose={() => {}} onHired={() => {}} onChanged={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Hire into Demo Studio" }));
    await screen.findByRole("alert");
    expect((screen.getByRole("button", { name: "Hire into Demo Studio" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the dialogs", () => {
  it("publishes only with the warning ticked, without a category when none is chosen", async () => {
    const onPublished = vi.fn();
    service = fakeService({ "GET /marketplace/categories": [{ id: "cat-sales", key: "sales", name: "Sales" }], "POST /marketplace/templates": template() });
    render(<PublishDialog agent={{ id: "bot-1", name: "Scout" }} personal={false} onClose={() => {}} onPublished={onPublished} />);
    const publish = screen.getByRole("button", { name: "Publish" }) as HTMLButtonElement;
    expect(publish.disabled).toBe(true);
    fireEvent.click(await screen.findByRole("button", { name: "Sales" }));
    fireEvent.click(screen.getByRole("button", { name: "Sales" }));
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(publish);
    await waitFor(() => expect(onPublished).toHaveBeenCalled());
    expect(service.calls("POST", "/marketplace/templates")[0]!.body).toEqual({ agent_id: "bot-1", visibility: "TEAM", description: "", changelog: "", acknowledged_public_instructions: true });
  });

  it("offers a personal workspace no visibility choice", () => {
    service = fakeService({ "GET /marketplace/categories": [] });
    render(<PublishDialog agent={{ id: "bot-1", name: "Scout" }} personal onClose={() => {}} onPublished={() => {}} />);
    screen.getByText("It's listed in Community for everyone on Vesko.");
    expect(screen.queryByRole("radiogroup")).toBeNull();
  });

  const bots = [
    { id: "bot-1", name: "Scout", access_type: "OWNER" },
    { id: "bot-2", name: "Otto", access_type: "OWNER" },
    { id: "bot-3", name: "Theirs", access_type: "EDITOR" },
  ];

  it.each([
    ["with its source present, the source is sent as none", "bot-1", null, {}],
    ["picking another owned bot sends it", "bot-1", "bot-2", { agent_id: "bot-2" }],
  ])("a new version: %s", async (_name, source, pick, extra) => {
    service = fakeService({ "GET /marketplace/categories": [], "GET /agents": bots, "POST /marketplace/templates/tpl-1/versions": template({ latest_version: 3, source_agent_id: pick ?? source }) });
    const onChanged = vi.fn();
    render(<ManageTemplateDialog template={template({ source_agent_id: source })} personal={false} onClose={() => {}} onChanged={onChanged} onDeleted={() => {}} />);
    const select = (await screen.findByRole("combobox")) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Scout (current)", "Otto"]);
    if (pick) fireEvent.change(select, { target: { value: pick } });
    fireEvent.change(screen.getByRole("textbox", { name: "What changed?" }), { target: { value: " sharper " } });
    fireEvent.click(screen.getByRole("button", { name: "Publish version 3" }));
    await screen.findByText("New version published.");
    expect(service.calls("POST", "/marketplace/templates/tpl-1/versions")[0]!.body).toEqual({ changelog: "sharper", ...extra });
    expect(onChanged).toHaveBeenCalled();
  });

  it("a new version with its source gone needs a bot picked first", async () => {
    service = fakeService({ "GET /marketplace/categories": [], "GET /agents": bots });
    render(<ManageTemplateDialog template={template({ source_agent_id: "gone" })} personal onClose={() => {}} onChanged={() => {}} onDeleted={() => {}} />);
    await screen.findByText("The bot this template was published from is gone. Pick another of your bots to publish from.");
    const select = screen.getByRole("combobox") as HTMLSelectElement;
    expect(select.value).toBe("");
    expect((screen.getByRole("button", { name: "Publish version 3" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(select, { target: { value: "bot-2" } });
    expect((screen.getByRole("button", { name: "Publish version 3" }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByRole("radiogroup", { name: "Who can see it" })).toBeNull();
  });

  it("upgrades a bot that already matches with the name alone", async () => {
    const onUpgraded = vi.fn();
    service = fakeService({
      "GET /agents/bot-9/upgrade": { current_version: 1, latest_version: 2, changelog: [], fields: [{ field: "name", changed: false, current: "A", latest: "A" }] },
      "POST /agents/bot-9/upgrade": {},
    });
    render(<UpgradeDialog agent={{ id: "bot-9", name: "Scout" }} onClose={() => {}} onUpgraded={onUpgraded} />);
    await screen.findByText("Your bot already matches the new version.");
    fireEvent.click(screen.getByRole("button", { name: "Move to new version" }));
    await waitFor(() => expect(onUpgraded).toHaveBeenCalled());
    expect(service.calls("POST", "/agents/bot-9/upgrade")[0]!.body).toEqual({ version: 2, fields: ["name"] });
  });

  it("ticks every changed field, and refuses to take none of them", async () => {
    service = fakeService({
      "GET /agents/bot-9/upgrade": { current_version: 1, latest_version: 2, changelog: [], fields: [
        { field: "instruction", changed: true, current: "Old", latest: "New" },
        { field: "model", changed: true, current: "swift-2", latest: "auto" },
      ] },
    });
    render(<UpgradeDialog agent={{ id: "bot-9", name: "Scout" }} onClose={() => {}} onUpgraded={() => {}} />);
    await screen.findByRole("button", { name: "Take 2 changes" });
    screen.getByText("Vesko's default");
    const [first, second] = screen.getAllByRole("checkbox");
    fireEvent.click(first!);
    screen.getByRole("button", { name: "Take 1 change" });
    fireEvent.click(second!);
    expect((screen.getByRole("button", { name: "Move to new version" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("the published bots tab", () => {
  it("lists templates with versions, hires, reports, badges and Manage", async () => {
    service = fakeService({
      "GET /marketplace/mine": [template({ open_reports: 2 }), template({ id: "t2", name: "Gone", status: "HIDDEN", can_manage: false, install_count: 1 })],
    });
    render(<PublishedBotsTab workspace={team} />);
    const row = await screen.findByRole("group", { name: "Scout" });
    within(row).getByText("v2 · 3 hires · 2 open reports");
    within(row).getByText("Team only");
    within(row).getByRole("button", { name: "Manage" });
    const gone = screen.getByRole("group", { name: "Gone" });
    within(gone).getByText("Taken down by Vesko");
    expect(within(gone).queryByRole("button", { name: "Manage" })).toBeNull();
  });

  it("says when nothing is published", async () => {
    service = fakeService({ "GET /marketplace/mine": [] });
    render(<PublishedBotsTab workspace={solo} />);
    await screen.findByText("Nothing published from this workspace yet.");
  });
});

describe("the Skills tab", () => {
  it("reveals a step every 1.8 s and saves the skill first", async () => {
    vi.useFakeTimers();
    render(<SkillsTab />);
    fireEvent.click(screen.getByRole("button", { name: /Teach a skill/ }));
    screen.getByText("Teaching Expense Manager. Do it the way you normally would.");
    await vi.advanceTimersByTimeAsync(3_700);
    expect(screen.getAllByRole("listitem")).toHaveLength(2);
    screen.getByText("00:03");
    fireEvent.change(screen.getByRole("textbox", { name: "Name this skill" }), { target: { value: "  " } });
    fireEvent.click(screen.getByRole("button", { name: "Stop and save skill" }));
    const cards = screen.getAllByRole("article");
    expect(cards[0]!.getAttribute("aria-label")).toBe("New skill");
    within(cards[0]!).getByText("Expense Manager · 2 steps");
  });
});
