import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { UsageSummary } from "../../lib/api/records.js";
import { BILLING_RETURN_EVENT } from "../../lib/desktop/deepLinks.js";
import { billingTestPage } from "./testing.js";
import { UsageTab } from "../settings/UsageTab.js";
import { LimitSettings, UsageBadge, UsageLimitCard, UsageLimitPanel, UsageMeter, useLiveUsage } from "./UsageParts.js";

configure({ asyncUtilTimeout: 3000 });

const usage = (patch: Partial<UsageSummary> = {}): UsageSummary => ({
  metered: true, state: "OK", percent_used: 40, budget_percent: 40, credit_percent: 0, ai_percent: 30, computer_percent: 10, you_percent: 12,
  member_cap_percent: null, resets_at: new Date(Date.now() + 30 * 60_000).toISOString(), on_cheaper_model: false, cheaper_model_fallback: false,
  can_manage: true, plan_name: "Team", trial: false, top_up_packs: [{ id: "pack-small", price_cents: 1000, currency: "USD", credit_percent: 25 }],
  members: [], ...patch,
});

const page = billingTestPage();
let service: ReturnType<typeof page.serve>;

describe("the usage line beside a chat", () => {
  it.each([
    ["79% and OK shows nothing", usage({ percent_used: 79 }), null],
    ["80% shows the share", usage({ percent_used: 80, state: "WARNING" }), "80% of this week's usage"],
    ["a plan past its own amount says so", usage({ state: "WARNING", percent_used: 70, budget_percent: 105, credit_percent: 50 }), "Plan usage used, now on top-up credit"],
    ["a used week is in the stuck colour", usage({ percent_used: 100, state: "EXHAUSTED" }), "This week's usage is used"],
    ["a plan without limits never shows", usage({ metered: false, percent_used: 95, state: "EXHAUSTED" }), null],
  ])("%s", (_name, summary, line) => {
    const onOpen = vi.fn();
    render(<UsageBadge summary={summary} onOpen={onOpen} />);
    const button = screen.queryByRole("button");
    if (line === null) return expect(button).toBeNull();
    expect(button?.getAttribute("aria-label")).toBe(`${line}. Resets in 30 min. Open usage settings`);
    expect(screen.getByText(line).className.includes("vesko-u-stuck")).toBe(summary.state === "EXHAUSTED");
    fireEvent.click(button!);
    expect(onOpen).toHaveBeenCalledOnce();
  });

  it("the meter marks where the plan's own amount ends and the credit starts", () => {
    render(<UsageMeter summary={usage({ budget_percent: 100, credit_percent: 50, percent_used: 66.7 })} />);
    expect(screen.getByRole("progressbar", { name: "This week's usage" }).getAttribute("aria-valuenow")).toBe("67");
    expect(screen.getByTestId("usage-credit").style.left).toMatch(/^66\.66/);
  });
});

describe("at the limit", () => {
  const names = () => screen.getAllByRole("button").map((b) => b.textContent);
  it.each([
    ["a member is only offered the wait", usage({ can_manage: false }), undefined, ["Wait for the reset"]],
    ["a manager with the cheaper model already on", usage({ cheaper_model_fallback: true }), undefined, ["Buy a top-up", "Upgrade plan", "Wait for the reset"]],
    ["a manager", usage(), undefined, ["Buy a top-up", "Upgrade plan", "Keep going on a cheaper model", "Wait for the reset"]],
    ["a member's own share", usage(), "MEMBER_USAGE_LIMIT_REACHED" as const, ["Wait for the reset"]],
  ])("%s", (_name, summary, code, options) => {
    const handler = () => {};
    render(<UsageLimitPanel summary={summary} code={code} busy={false} onTopUp={handler} onUpgrade={handler} onCheaperModel={handler} onWait={handler} />);
    expect(names()).toEqual(options);
  });

  it("while busy only the wait can be pressed", () => {
    const handler = () => {};
    render(<UsageLimitPanel summary={usage()} busy onTopUp={handler} onUpgrade={handler} onCheaperModel={handler} onWait={handler} />);
    expect(screen.getAllByRole("button").map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true, true, false]);
  });

  function Card({ message = "This workspace has used its usage for the week." }: { message?: string }) {
    const live = useLiveUsage("org-1");
    return <UsageLimitCard message={message} code="USAGE_LIMIT_REACHED" usage={live} onOpenUsage={() => {}} onOpenBilling={() => {}} />;
  }

  it("the chat's card switches the cheaper model on and then asks to send again", async () => {
    service = page.serve({
      "GET /organizations/org-1/usage": usage({ state: "EXHAUSTED", percent_used: 100, budget_percent: 100, member_cap_percent: 25 }),
      "PUT /organizations/org-1/usage/settings": usage({ cheaper_model_fallback: true }),
    });
    render(<Card />);
    fireEvent.click(await screen.findByRole("button", { name: "Keep going on a cheaper model" }));
    await screen.findByText("The cheaper model is on. Send your message again.");
    expect(service.calls("PUT", "/organizations/org-1/usage/settings").map((c) => c.body)).toEqual([{ cheaper_model_fallback: true, member_cap_percent: 25 }]);
  });

  it("the chat's card goes away on the wait, and is the plain banner without a summary", async () => {
    service = page.serve({ "GET /organizations/org-1/usage": usage({ state: "EXHAUSTED" }) });
    const { unmount } = render(<Card />);
    fireEvent.click(await screen.findByRole("button", { name: "Wait for the reset" }));
    expect(screen.queryByRole("alert")).toBeNull();
    unmount();
    service = page.serve({});
    render(<Card message="This workspace has used its usage for the week. Back Monday." />);
    await screen.findByText("This workspace has used its usage for the week. Back Monday.");
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
  });
});

describe("limit settings", () => {
  it("offers a cap set elsewhere as a fifth chip and sends the whole body with the change", () => {
    const onSave = vi.fn();
    render(<LimitSettings summary={usage({ member_cap_percent: 40, cheaper_model_fallback: true })} busy={false} onSave={onSave} />);
    const chips = screen.getAllByRole("radio");
    expect(chips.map((c) => c.textContent)).toEqual(["Off", "25%", "50%", "75%", "40%"]);
    fireEvent.click(screen.getByRole("radio", { name: "40%" }));
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("radio", { name: "50%" }));
    fireEvent.click(screen.getByRole("switch", { name: "Keep going on a cheaper model" }));
    expect(onSave.mock.calls).toEqual([[{ cheaper_model_fallback: true, member_cap_percent: 50 }], [{ cheaper_model_fallback: false, member_cap_percent: 40 }]]);
  });

  it("members read the values", () => {
    render(<LimitSettings summary={usage({ member_cap_percent: null })} busy={false} />);
    expect(screen.queryByRole("switch")).toBeNull();
    expect(screen.getAllByText("Off")).toHaveLength(2);
  });
});

describe("the usage tab", () => {
  it("buys a top-up in the browser and says it was added only once the credit grows", async () => {
    let now = usage();
    service = page.serve({
      "GET /organizations/org-1/usage": () => now,
      "POST /organizations/org-1/billing/top-ups": { checkout_url: "https://pay.example/top-up/1" },
    });
    render(<UsageTab workspace={{ id: "org-1" }} onOpenBilling={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Buy +25% of a week for $10" }));
    await screen.findByText("The top-up shows here once Dodo Payments confirms it.");
    expect(page.opened).toEqual(["https://pay.example/top-up/1"]);
    expect(screen.getByRole("button", { name: "Buy +25% of a week for $10" })).toHaveProperty("disabled", true);
    act(() => void window.dispatchEvent(new Event("focus")));
    await waitFor(() => expect(service!.calls("GET", "/organizations/org-1/usage").length).toBeGreaterThanOrEqual(2));
    expect(screen.queryByText("Top-up added. It's yours until it's used.")).toBeNull();
    now = usage({ credit_percent: 25 });
    act(() => void window.dispatchEvent(new Event("focus")));
    await screen.findByText("Top-up added. It's yours until it's used.");
    expect(screen.getByText("Top-up credit left: 25% of a week")).toBeTruthy();
  });

  it("a failed return ends the wait; an address that is not a web page is not opened", async () => {
    let url = "file:///etc/passwd";
    service = page.serve({
      "GET /organizations/org-1/usage": usage(),
      "POST /organizations/org-1/billing/top-ups": () => ({ checkout_url: url }),
    });
    render(<UsageTab workspace={{ id: "org-1" }} onOpenBilling={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Buy +25% of a week for $10" }));
    await screen.findByText("The payment page's address isn't a web address, so it wasn't opened.");
    expect(page.opened).toEqual([]);
    url = "https://pay.example/top-up/2";
    fireEvent.click(screen.getByRole("button", { name: "Buy +25% of a week for $10" }));
    await screen.findByText("Finish paying in your browser");
    act(() => void window.dispatchEvent(new CustomEvent(BILLING_RETURN_EVENT, { detail: { status: "cancelled" } })));
    await screen.findByText("The payment didn't go through, so nothing was charged. Try again or use another payment method.");
    expect(screen.queryByText("Finish paying in your browser")).toBeNull();
  });

  it("a plan without limits shows only the headline", async () => {
    service = page.serve({ "GET /organizations/org-1/usage": usage({ metered: false }) });
    render(<UsageTab workspace={{ id: "org-1" }} onOpenBilling={() => {}} />);
    await screen.findByText("Usage isn't limited on this plan");
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.queryByText("Top up")).toBeNull();
    expect(screen.queryByText("At the limit")).toBeNull();
  });

  it("a member sees the settings as text and the note about who can change them", async () => {
    service = page.serve({ "GET /organizations/org-1/usage": usage({ can_manage: false, state: "EXHAUSTED", percent_used: 100 }) });
    render(<UsageTab workspace={{ id: "org-1" }} onOpenBilling={() => {}} />);
    await screen.findByText("A workspace owner or admin can top up and change these.");
    expect(screen.queryByRole("group", { name: "Top-up packs" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Wait for the reset" }));
    expect(screen.queryByRole("button", { name: "Wait for the reset" })).toBeNull();
  });
});
