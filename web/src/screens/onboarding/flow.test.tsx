// The wizards' failure paths, drawn with a stand-in client: a template hire whose rename fails,
// a detail read that fails after the install, and a draft the service cannot make.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/errors.js";
import type { MarketplaceTemplate, Workspace } from "../../lib/api/records.js";
import { responseCache } from "../../lib/api/cache.js";

const template = {
  id: "tpl", name: "Lead Finder", title: "Finds leads", description: "Finds leads.", icon: "sales:coral",
  category: { id: "c", key: "sales", name: "Sales" }, install_count: 3, latest: { instruction: "Find leads." },
} as unknown as MarketplaceTemplate;

const fake = {
  billingApi: {
    plans: vi.fn(async () => ({ plans: [], trial_user_types: ["TEAM"] })),
    summary: vi.fn(async () => ({ enabled: false, can_manage: true, organization_type: "TEAM", trial: null, subscription: null, seats_used: 1, seats_free: 0, pending_order: null })),
  },
  marketplaceApi: {
    categories: vi.fn(async () => []),
    list: vi.fn(async () => ({ templates: [template] })),
    install: vi.fn(async () => ({ agent_id: "bot-1" })),
    get: vi.fn(async (): Promise<MarketplaceTemplate> => { throw new ApiError("INTERNAL_ERROR", "no detail", 500); }),
  },
  agentsApi: {
    update: vi.fn(async (): Promise<unknown> => { throw new ApiError("VALIDATION_ERROR", "name is taken", 400); }),
    create: vi.fn(async () => ({ id: "bot-2" })),
  },
  aiApi: {
    draftAgent: vi.fn(async (): Promise<unknown> => { throw new ApiError("AI_UNAVAILABLE", "", 503); }),
    improveInstruction: vi.fn(),
  },
  mcpApi: { servers: vi.fn(async () => []), agentServers: vi.fn(), setAgentServers: vi.fn() },
  toolsApi: { catalog: vi.fn(async () => []) },
  organizationsApi: { invites: vi.fn(async () => []), acceptInvite: vi.fn(), declineInvite: vi.fn(), create: vi.fn() },
  session: { subscribe: () => () => {}, get: () => null, current: () => null },
};

vi.mock("../../lib/api/client.js", () => ({ apiClient: () => fake, useSession: () => ({ user: { id: "u" } }) }));

const { OnboardingFlow } = await import("./OnboardingFlow.js");
const { BotBuilder } = await import("../builder/BotBuilder.js");

const workspace = { id: "org", name: "Studio", type: "TEAM", role: "OWNER", status: "ACTIVE" } as Workspace;
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const press = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
};

beforeEach(() => {
  vi.useFakeTimers();
  responseCache.clearAll();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("onboarding's hire", () => {
  it("says the new name didn't take and never announces it, after an install whose detail read failed", async () => {
    const onHired = vi.fn();
    render(<OnboardingFlow workspace={workspace} onWorkspaceCreated={vi.fn()} onWorkspaceJoined={vi.fn()} onFinish={vi.fn()} onHired={onHired} onSignOut={vi.fn()} onStartFromScratch={vi.fn()} />);
    await settle();
    await press("Continue");
    await press("Hire your first bot");
    await press("Lead Finder");
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Lena" } });
    await press("Continue");
    await press("Start Lena");

    // The detail failed, so the change carries no instruction at all, only the name and look.
    const sent = fake.agentsApi.update.mock.calls[0] as unknown as [string, Record<string, unknown>];
    expect(sent[0]).toBe("bot-1");
    expect(Object.keys(sent[1]).sort()).toEqual(["icon", "name"]);
    expect(screen.getByRole("heading", { name: "Hiring Lead Finder…" })).toBeTruthy();
    expect(screen.queryByText(/Hiring Lena/)).toBeNull();
    expect(screen.getByRole("alert").textContent).toMatch(/new name and look didn't save \(Name is taken\.\), so it starts as Lead Finder/);

    // The grand entry's finale follows the hiring screen's own time.
    await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
    await settle();
    expect(onHired).toHaveBeenCalledWith("bot-1");
  });

  it("shows a failed install where it happened and keeps the step", async () => {
    fake.marketplaceApi.install.mockRejectedValueOnce(new ApiError("FORBIDDEN", "", 403));
    render(<OnboardingFlow workspace={workspace} onWorkspaceCreated={vi.fn()} onWorkspaceJoined={vi.fn()} onFinish={vi.fn()} onHired={vi.fn()} onSignOut={vi.fn()} onStartFromScratch={vi.fn()} />);
    await settle();
    await press("Continue");
    await press("Hire your first bot");
    await press("Lead Finder");
    await press("Continue");
    await press(/^Start /);
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Start / }).hasAttribute("disabled")).toBe(false);
  });
});

describe("the builder without the drafting service", () => {
  it("reaches the shape step with a local draft, its notice, and the name the user typed", async () => {
    render(<BotBuilder workspace={workspace} initialStep="look" onExit={vi.fn()} onHired={vi.fn()} />);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Penny" } });
    await press("Continue");
    fireEvent.change(screen.getByLabelText("The job, in your own words"), { target: { value: "Chase unpaid invoices every Friday" } });
    await press("Draft my bot");
    expect(screen.getByRole("heading", { name: "Here's your bot" })).toBeTruthy();
    expect(screen.getByText(/couldn't draft this with AI just now/)).toBeTruthy();
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Penny");
    expect((screen.getByRole("textbox", { name: "Step 1" }) as HTMLInputElement).value).toBe("List invoices past their due date");
    expect((screen.getByLabelText("Days") as HTMLSelectElement).value).toBe("Every Friday");
    expect(screen.getByText("Needed before it can run.")).toBeTruthy();
  });

  it("names the apps that failed to attach after the bot was created", async () => {
    fake.mcpApi.servers.mockImplementation(async () => [{ id: "gmail", key: "gmail", name: "Gmail", description: "Mail", kind: "CATALOG", auth_type: "NONE" }] as never);
    fake.mcpApi.agentServers.mockRejectedValue(new ApiError("INTERNAL_ERROR", "", 500));
    const onHired = vi.fn();
    render(<BotBuilder workspace={workspace} initialStep="look" onExit={vi.fn()} onHired={onHired} />);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Penny" } });
    await press("Continue");
    fireEvent.change(screen.getByLabelText("The job, in your own words"), { target: { value: "Chase unpaid invoices every Friday" } });
    await press("Draft my bot");
    fireEvent.change(screen.getByLabelText("Where do you track invoices?"), { target: { value: "The sheet" } });
    await press("Continue");
    fireEvent.click(screen.getByRole("switch", { name: "Give it Gmail" }));
    await press("Continue");
    await press("Hire Penny");
    expect(fake.agentsApi.create).toHaveBeenCalledWith(expect.objectContaining({ org_id: "org", name: "Penny", title: "Chase unpaid invoices every Friday" }));
    expect(fake.mcpApi.setAgentServers).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe("Gmail couldn't be added, so it starts without it. Add apps from its profile.");
    await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
    expect(onHired).toHaveBeenCalledWith("bot-2");
  });
});

describe("Enter in a wizard's single-line field", () => {
  const enter = async (label: string, value: string) => {
    const field = screen.getByLabelText(label);
    fireEvent.change(field, { target: { value } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
  };

  it.each([
    ["the builder's name", () => render(<BotBuilder workspace={workspace} initialStep="look" onExit={vi.fn()} onHired={vi.fn()} />), "Name", () => screen.queryByLabelText("The job, in your own words")],
    ["the workspace name", () => {
      fake.billingApi.plans.mockResolvedValueOnce({ plans: [], trial_user_types: ["TEAM"] });
      render(<OnboardingFlow workspace={null} onWorkspaceCreated={vi.fn()} onWorkspaceJoined={vi.fn()} onFinish={vi.fn()} onHired={vi.fn()} onSignOut={vi.fn()} onStartFromScratch={vi.fn()} />);
    }, "Workspace name", () => screen.queryByRole("heading", { name: "A little about you" })],
  ])("moves on from %s, and not while the field is blank", async (_, draw, label, next) => {
    draw();
    await settle();
    if (label === "Workspace name") {
      fireEvent.click(screen.getByRole("radio", { name: /team/i }));
      await settle();
    }
    await enter(label, "  ");
    expect(next()).toBeNull();
    await enter(label, "Penny & Co");
    expect(next()).toBeTruthy();
  });
});
