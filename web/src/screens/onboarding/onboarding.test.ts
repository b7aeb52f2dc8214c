import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/errors.js";
import type { Agent, MarketplaceTemplate } from "../../lib/api/records.js";
import { hireTemplate, offeredWorkspaceTypes, templateCharacter, withAppsList, workspaceNameFor, workspaceTypeFor, workspaceTypeInfo, type TemplateHireApi } from "./onboardingLogic.js";

describe("offeredWorkspaceTypes", () => {
  it.each([
    ["nothing loaded", undefined, []],
    ["no plans", { plans: [], trial_user_types: [] }, []],
    ["only the trial's", { plans: [], trial_user_types: ["TEAM"] }, ["TEAM"]],
    [
      "repeats dropped, known types first, others alphabetically",
      { plans: [{ user_types: ["ENTERPRISE", "ZOO", "TEAM"] }, { user_types: ["INDIVIDUAL", "TEAM", "AGENCY"] }], trial_user_types: ["TEAM"] },
      ["INDIVIDUAL", "TEAM", "ENTERPRISE", "AGENCY", "ZOO"],
    ],
    ["a plan without types", { plans: [{}], trial_user_types: undefined }, []],
  ])("%s", (_name, answer, expected) => {
    expect(offeredWorkspaceTypes(answer as never)).toEqual(expected);
  });
});

describe("workspaceTypeFor and the name it is created with", () => {
  it.each([
    ["INDIVIDUAL", "INDIVIDUAL", "  Acme ", "My workspace"],
    ["TEAM", "TEAM", "  Acme ", "Acme"],
    ["ENTERPRISE", "TEAM", "Big Co", "Big Co"],
    ["AGENCY", "TEAM", "A", "A"],
  ])("%s is created as %s", (chosen, created, company, name) => {
    expect(workspaceTypeFor(chosen)).toBe(created);
    expect(workspaceNameFor(chosen, company)).toBe(name);
  });
  it("titles an unknown type from its own name", () => {
    expect(workspaceTypeInfo("AGENCY")).toEqual({ title: "Agency", detail: "", icon: "apps" });
    expect(workspaceTypeInfo("ENTERPRISE").title).toBe("Company");
  });
});

describe("withAppsList", () => {
  it.each([
    ["no apps", "Do the job.", [], "Do the job."],
    ["apps below a blank line", "Do the job.", [{ name: "Gmail" }, { name: "Slack" }], "Do the job.\n\nApps:\n- Gmail\n- Slack"],
    ["an empty instruction is dropped", "", [{ name: "Gmail" }], "Apps:\n- Gmail"],
    ["nothing at all", "", [], ""],
  ])("%s", (_name, instruction, apps, expected) => {
    expect(withAppsList(instruction, apps)).toBe(expected);
  });
});

const template = { id: "tpl", name: "Lead Finder", icon: "sales:coral" } as MarketplaceTemplate;
const detail = { ...template, latest: { instruction: "Find leads." } } as MarketplaceTemplate;

function hireApi(overrides: Partial<TemplateHireApi> = {}) {
  const api = {
    install: vi.fn(async () => ({ agent_id: "bot-1" })),
    get: vi.fn(async () => detail),
    update: vi.fn(async (_bot: string, body: Record<string, unknown>) => ({ name: "Lead Finder", icon: "sales:coral", ...body }) as unknown as Agent),
    agentServers: vi.fn(async () => ({ servers: [{ id: "gmail", enabled: false, allowed_tools: ["read"] }, { id: "web", built_in: true, enabled: true }] })),
    setAgentServers: vi.fn(async () => ({})),
    ...overrides,
  };
  return api;
}

const hire = { template, orgId: "org", name: " Lena ", character: "heart", colour: undefined, apps: [{ id: "gmail", name: "Gmail", connectionId: "c1" }] };

describe("hireTemplate", () => {
  it("installs, then changes instruction, name and look in one call, then gives it the picked apps", async () => {
    const api = hireApi();
    const result = await hireTemplate(api, hire);
    expect(api.install).toHaveBeenCalledWith("tpl", { org_id: "org" });
    expect(api.update).toHaveBeenCalledWith("bot-1", { instruction: "Find leads.\n\nApps:\n- Gmail", name: "Lena", icon: "heart" });
    expect(api.setAgentServers).toHaveBeenCalledWith("bot-1", { servers: [{ server_id: "gmail", enabled: true, allowed_tools: ["read"], connection_id: "c1" }] });
    expect(result).toEqual({ agentId: "bot-1", name: "Lena", icon: "heart", problems: [] });
  });

  it("never writes an empty instruction when the detail read fails", async () => {
    const api = hireApi({ get: vi.fn(async () => Promise.reject(new ApiError("INTERNAL_ERROR", "boom", 500))) });
    await hireTemplate(api, hire);
    expect(api.update).toHaveBeenCalledWith("bot-1", { name: "Lena", icon: "heart" });
  });

  it("sends no change at all when the detail fails and the look and name are the template's", async () => {
    const api = hireApi({ get: vi.fn(async () => Promise.reject(new Error("down"))) });
    const result = await hireTemplate(api, { ...hire, name: "Lead Finder", character: "sales", colour: "coral", apps: [] });
    expect(api.update).not.toHaveBeenCalled();
    expect(result.name).toBe("Lead Finder");
  });

  it("never sends an app list built from nothing when the bot's apps can't be read, and says so", async () => {
    const api = hireApi({ agentServers: vi.fn(async () => Promise.reject(new Error("down"))) });
    const result = await hireTemplate(api, hire);
    expect(api.setAgentServers).not.toHaveBeenCalled();
    expect(result.problems).toEqual(["Gmail couldn't be added. Turn it on from its profile."]);
  });

  it("keeps the template's name when the rename fails, and says so", async () => {
    const api = hireApi({ update: vi.fn(async () => Promise.reject(new ApiError("VALIDATION_ERROR", "name is too long", 400))) });
    const result = await hireTemplate(api, hire);
    expect(result.name).toBe("Lead Finder");
    expect(result.icon).toBe("sales:coral");
    expect(result.problems[0]).toMatch(/^Its new name and look didn't save \(Name is too long\.\), so it starts as Lead Finder\./);
  });

  it("fails the hire only when the install fails", async () => {
    const api = hireApi({ install: vi.fn(async () => Promise.reject(new ApiError("FORBIDDEN", "", 403))) });
    await expect(hireTemplate(api, hire)).rejects.toBeInstanceOf(ApiError);
    expect(api.update).not.toHaveBeenCalled();
  });

  it("reads the template's character from its look", () => {
    expect(templateCharacter(template)).toBe("sales");
    expect(templateCharacter({ icon: "nobody" })).toBeUndefined();
  });
});
