import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { BillingSummary, Member, Workspace } from "../../lib/api/records.js";
import { PAGE_VERSION } from "../../lib/desktop/updates.js";
import { fakeService, Refusal } from "../apps/testing.js";
import { canActOn, MembersTab } from "./MembersTab.js";
import { profileInitials, ProfileTab } from "./ProfileTab.js";
import { SettingsScreen } from "./SettingsScreen.js";
import { WorkspacesTab } from "./WorkspacesTab.js";

configure({ asyncUtilTimeout: 3000 });

const team: Workspace = { id: "org-1", name: "Demo Studio", type: "TEAM", role: "OWNER", status: "ACTIVE" } as Workspace;
const member = (id: string, patch: Partial<Member> = {}): Member => ({
  id, user_id: `user-${id}`, email: `${id}@example.com`, first_name: null, last_name: null, role: "MEMBER", status: "ACTIVE", ...patch,
});
const people = [
  member("me", { user_id: "u1", role: "OWNER", first_name: "Ada", last_name: "Lovelace" }),
  member("boss", { role: "ADMIN", first_name: "Grace" }),
  member("jo.doe"),
  member("new", { status: "PENDING_INVITE" }),
];
const seats = (free: number): BillingSummary => ({
  enabled: true, can_manage: true, organization_type: "TEAM", trial: null, seats_used: 4, seats_free: free, pending_order: null,
  subscription: { id: "s", status: "ACTIVE", plan_id: "p", plan_name: "Team", billing_cycle: "MONTHLY", seats: 4 + free, amount_per_seat: 1000, currency: "USD", country: "US",
    current_period_end: null, cancel_at_period_end: false, grace_ends_at: null, scheduled_plan_id: null, scheduled_plan_name: null, scheduled_seats: null },
});

let service: ReturnType<typeof fakeService> | undefined;
afterEach(() => {
  cleanup();
  service?.restore();
  service = undefined;
  vi.restoreAllMocks();
});

describe("who may act on a member", () => {
  it.each([
    ["owner on an admin", "OWNER", "TEAM", member("x", { role: "ADMIN" }), true],
    ["owner on a member", "OWNER", "TEAM", member("x"), true],
    ["owner on their own row", "OWNER", "TEAM", member("x", { user_id: "u1", role: "MEMBER" }), false],
    ["admin on a member", "ADMIN", "TEAM", member("x"), true],
    ["admin on an admin", "ADMIN", "TEAM", member("x", { role: "ADMIN" }), false],
    ["admin on the owner", "ADMIN", "TEAM", member("x", { role: "OWNER" }), false],
    ["member on a member", "MEMBER", "TEAM", member("x"), false],
    ["owner of a personal workspace", "OWNER", "INDIVIDUAL", member("x"), false],
  ] as const)("%s", (_name, role, type, target, allowed) => {
    expect(canActOn({ role, type }, target, "u1")).toBe(allowed);
  });

  it("profile initials", () => {
    expect(profileInitials("  ada ", "lovelace", "x@y")).toBe("AL");
    expect(profileInitials("", null, "zed@example.com")).toBe("Z");
    expect(profileInitials(null, null, "")).toBe("?");
  });
});

describe("the settings frame", () => {
  it("lists the tabs in order, marks the current one and switches", async () => {
    service = fakeService({ "GET /me": { profile: { first_name: "Ada", last_name: "" } } });
    const onTabChange = vi.fn();
    render(<SettingsScreen workspace={team} tab="profile" onTabChange={onTabChange} onSignOut={() => {}} workspaces={[team]} onSelectWorkspace={() => {}} onNewWorkspace={() => {}} />);
    const nav = screen.getByRole("navigation", { name: "Settings" });
    const rows = within(nav).getAllByRole("button").map((row) => row.textContent);
    expect(rows.slice(0, 5)).toEqual(["Profile", "Members", "Workspaces", "Slack and Teams", "Published bots"]);
    expect(rows).toHaveLength(13);
    expect(within(nav).getByRole("button", { name: "Profile" }).getAttribute("aria-current")).toBe("page");
    fireEvent.click(within(nav).getByRole("button", { name: "Members" }));
    expect(onTabChange).toHaveBeenCalledWith("members");
  });

  it("the about tab names the running version", () => {
    service = fakeService({});
    render(<SettingsScreen workspace={team} tab="about" onTabChange={() => {}} onSignOut={() => {}} workspaces={[team]} onSelectWorkspace={() => {}} onNewWorkspace={() => {}} />);
    expect(screen.getByRole("heading", { name: "About" })).toBeTruthy();
    expect(screen.getByText(PAGE_VERSION)).toBeTruthy();
  });
});

describe("the profile tab", () => {
  it("sends trimmed names and keeps Save off when only spaces were added", async () => {
    service = fakeService({
      "GET /me": { profile: { first_name: "Ada", last_name: "" } },
      "PATCH /me": (body: unknown) => ({ profile: body }),
    });
    render(<ProfileTab onSignOut={() => {}} />);
    const first = await screen.findByLabelText("First name");
    await waitFor(() => expect((first as HTMLInputElement).value).toBe("Ada"));
    const save = screen.getByRole("button", { name: "Save changes" }) as HTMLButtonElement;
    fireEvent.change(first, { target: { value: "  Ada  " } });
    fireEvent.change(screen.getByLabelText("Last name"), { target: { value: "   " } });
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Last name"), { target: { value: "  Lovelace " } });
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await screen.findByText("Saved");
    expect(service.calls("PATCH", "/me")[0]?.body).toEqual({ first_name: "Ada", last_name: "Lovelace" });
    expect(screen.getByText("Ada Lovelace")).toBeTruthy();
    expect((screen.getByLabelText("Last name") as HTMLInputElement).value).toBe("Lovelace");
  });

  it("keeps a wrong password's refusal inside the delete dialog, and signs out once deleted", async () => {
    let tries = 0;
    service = fakeService({
      "GET /me": { profile: { first_name: null, last_name: null } },
      "POST /me/delete": () => (tries++ === 0 ? new Refusal(403, "FORBIDDEN", "the password is not correct") : { deleted: true }),
    });
    const onSignOut = vi.fn();
    render(<ProfileTab onSignOut={onSignOut} />);
    expect(await screen.findByText("Add your name")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Delete account" }));
    const dialog = screen.getByRole("dialog", { name: "Delete your account?" });
    fireEvent.change(within(dialog).getByLabelText("Your password"), { target: { value: "wrong" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete account" }));
    await within(dialog).findByRole("alert");
    expect(onSignOut).not.toHaveBeenCalled();
    expect(service.calls("POST", "/me/delete")[0]?.body).toEqual({ password: "wrong" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete account" }));
    await waitFor(() => expect(onSignOut).toHaveBeenCalledOnce());
  });
});

describe("the members tab", () => {
  const routes = (extra: Record<string, unknown> = {}) => ({
    "GET /organizations/org-1": { ...team, members: people },
    "GET /organizations/org-1/billing": seats(0),
    ...extra,
  });

  it("gives an owner role buttons on others, none on their own row, and only Cancel invite on a pending one", async () => {
    service = fakeService(routes());
    render(<MembersTab workspace={team} onOpenBilling={() => {}} />);
    const own = await screen.findByRole("group", { name: "Ada Lovelace" });
    expect(within(own).queryAllByRole("button")).toHaveLength(0);
    expect(within(screen.getByRole("group", { name: "Grace" })).getByRole("button", { name: "Make member" })).toBeTruthy();
    const jo = screen.getByRole("group", { name: "jo.doe" });
    expect(within(jo).getByText("JD")).toBeTruthy();
    expect(within(jo).getByRole("button", { name: "Make admin" })).toBeTruthy();
    const pending = screen.getByRole("group", { name: "new" });
    expect(within(pending).getAllByRole("button").map((b) => b.textContent)).toEqual(["Cancel invite"]);
    fireEvent.click(within(pending).getByRole("button", { name: "Cancel invite" }));
    expect(screen.getByRole("dialog", { name: "Cancel new's invite?" })).toBeTruthy();
  });

  it("an admin sees no role buttons and cannot act on other admins", async () => {
    service = fakeService(routes());
    render(<MembersTab workspace={{ ...team, role: "ADMIN" }} onOpenBilling={() => {}} />);
    const jo = await screen.findByRole("group", { name: "jo.doe" });
    expect(within(jo).getAllByRole("button").map((b) => b.textContent)).toEqual(["Suspend", "Remove"]);
    expect(within(screen.getByRole("group", { name: "Grace" })).queryAllByRole("button")).toHaveLength(0);
  });

  it("shows a refused change above the list and leaves the row as it was", async () => {
    service = fakeService(routes({ "PATCH /organizations/org-1/members/jo.doe/role": new Refusal(403, "FORBIDDEN", "only the owner can change roles") }));
    render(<MembersTab workspace={team} onOpenBilling={() => {}} />);
    fireEvent.click(within(await screen.findByRole("group", { name: "jo.doe" })).getByRole("button", { name: "Make admin" }));
    // The service's own reason, as a sentence.
    expect((await screen.findByRole("alert")).textContent).toBe("Only the owner can change roles.");
    expect(within(screen.getByRole("group", { name: "jo.doe" })).getByText("Member")).toBeTruthy();
  });

  it("changes a role with the service's answer", async () => {
    service = fakeService(routes({ "PATCH /organizations/org-1/members/jo.doe/role": (body: { role: string }) => member("jo.doe", { role: body.role as Member["role"] }) }));
    render(<MembersTab workspace={team} onOpenBilling={() => {}} />);
    fireEvent.click(within(await screen.findByRole("group", { name: "jo.doe" })).getByRole("button", { name: "Make admin" }));
    await within(screen.getByRole("group", { name: "jo.doe" })).findByRole("button", { name: "Make member" });
    expect(service.calls("PATCH", "/organizations/org-1/members/jo.doe/role")[0]?.body).toEqual({ role: "ADMIN" });
  });

  it("with every seat taken, the strip asks to buy one and Buy seats opens billing", async () => {
    service = fakeService(routes());
    const onOpenBilling = vi.fn();
    render(<MembersTab workspace={team} onOpenBilling={onOpenBilling} />);
    expect(await screen.findByText("4 of 4 seats in use. Buy a seat to invite someone.")).toBeTruthy();
    const buy = screen.getByRole("button", { name: "Buy seats" });
    expect(buy.className).toContain("primary");
    fireEvent.click(buy);
    expect(onOpenBilling).toHaveBeenCalledOnce();
  });

  it("invites with a trimmed address, appends the row and says so", async () => {
    service = fakeService(routes({
      "GET /organizations/org-1/billing": seats(2),
      "POST /organizations/org-1/members": (body: { email: string; role: Member["role"] }) => member("zoe", { email: body.email, role: body.role, status: "PENDING_INVITE" }),
    }));
    render(<MembersTab workspace={team} onOpenBilling={() => {}} />);
    expect(await screen.findByText("4 of 6 seats in use · 2 free")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Invite" }));
    const invite = screen.getAllByRole("button", { name: "Invite" }).at(-1) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "  zoe@example.com " } });
    fireEvent.click(screen.getByRole("radio", { name: "Admin" }));
    fireEvent.click(invite);
    await screen.findByText(/We emailed zoe@example.com an invite/);
    expect(service.calls("POST", "/organizations/org-1/members")[0]?.body).toEqual({ email: "zoe@example.com", role: "ADMIN" });
    expect(screen.getByRole("group", { name: "zoe" })).toBeTruthy();
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("");
  });

  it("a personal workspace has no invite and says it is just you", async () => {
    service = fakeService({ "GET /organizations/org-2": { ...team, id: "org-2", type: "INDIVIDUAL", members: [people[0]] } });
    render(<MembersTab workspace={{ ...team, id: "org-2", name: "Ada's", type: "INDIVIDUAL" }} onOpenBilling={() => {}} />);
    expect(await screen.findByText("Ada's is a personal workspace, so it's just you.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Invite" })).toBeNull();
    expect(service.calls("GET", "/organizations/org-2/billing")).toHaveLength(0);
  });
});

describe("the workspaces tab", () => {
  const solo = { ...team, id: "org-2", name: "Ada's", type: "INDIVIDUAL", role: "OWNER" } as Workspace;
  const company = { ...team, id: "org-3", name: "Big Co", type: "ENTERPRISE", role: "MEMBER" } as Workspace;
  const invite = { member_id: "m9", organization_id: "org-9", organization_name: "Night Shift", organization_type: "TEAM", role: "ADMIN" };

  it("shows the current workspace, switches to another, and joins an invite", async () => {
    let invites = [invite];
    service = fakeService({
      "GET /organizations/org-1": { ...team, created_at: "2026-03-04T10:00:00Z", members: people },
      "GET /organizations/invites": () => invites,
      "POST /organizations/invites/m9/accept": () => { invites = []; return { joined: true }; },
    });
    const onSelect = vi.fn();
    const onWorkspacesChanged = vi.fn();
    render(<WorkspacesTab workspace={{ ...team, created_at: "2026-03-04T10:00:00Z" } as Workspace} workspaces={[team, solo, company]}
      onSelect={onSelect} onNewWorkspace={() => {}} onWorkspacesChanged={onWorkspacesChanged} />);
    const summary = screen.getByRole("region", { name: "This workspace" });
    expect(within(summary).getByText("…")).toBeTruthy();
    expect(await within(summary).findByText("4")).toBeTruthy();
    expect(within(summary).getByText("March 4, 2026")).toBeTruthy();
    expect((within(summary).getByRole("button", { name: "Delete workspace" }) as HTMLButtonElement).disabled).toBe(true);
    const all = screen.getByRole("region", { name: "All workspaces" });
    expect(within(within(all).getByRole("group", { name: "Demo Studio" })).getByText("Current")).toBeTruthy();
    expect(within(within(all).getByRole("group", { name: "Big Co" })).getByText("Company · Member")).toBeTruthy();
    fireEvent.click(within(within(all).getByRole("group", { name: "Ada's" })).getByRole("button", { name: "Switch" }));
    expect(onSelect).toHaveBeenCalledWith("org-2");
    await screen.findByText("Invited you as admin");
    fireEvent.click(screen.getByRole("button", { name: "Join" }));
    await waitFor(() => expect(onWorkspacesChanged).toHaveBeenCalledOnce());
    await waitFor(() => expect(screen.queryByRole("region", { name: "Invites" })).toBeNull());
  });

  it("a member is offered to leave, not to delete", async () => {
    service = fakeService({ "GET /organizations/org-3": { ...company, members: [] }, "GET /organizations/invites": [] });
    render(<WorkspacesTab workspace={company} workspaces={[company]} onSelect={() => {}} onNewWorkspace={() => {}} />);
    expect(screen.getByRole("button", { name: "Leave workspace" })).toBeTruthy();
    expect(screen.getByText("Leaving a workspace isn't available yet.")).toBeTruthy();
    await screen.findByText("0");
    expect(screen.queryByRole("region", { name: "Invites" })).toBeNull();
  });
});
