import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { IntegrationOverview, IntegrationWorkspace, Workspace } from "../../lib/api/records.js";
import { readDeepLink } from "../../lib/desktop/deepLinks.js";
import { fakeServicePerTest, Refusal } from "../apps/testing.js";
import {
  botsAfterToggle,
  canSendLinkCode,
  incomingCodeText,
  linkStatusText,
  normalizeLinkCode,
  personDetail,
  slackReturnNotice,
  type ChatPerson,
} from "./SlackTeamsLogic.js";
import { IntegrationsTab } from "./SlackTeamsTab.js";

configure({ asyncUtilTimeout: 3000 });

const serve = fakeServicePerTest();

describe("link-code input rules", () => {
  it.each([
    ["eight lower-case letters with a space", "abcd efgh", "ABCD-EFGH", true],
    ["already written with its dash", "ABCD-EFGH", "ABCD-EFGH", true],
    ["digits and punctuation around", " 12:34.ab_cd ", "1234-ABCD", true],
    ["seven letters or digits", "abc1234", "ABC1234", false],
    ["nine letters or digits: no dash, but nine long", "abcdefgh9", "ABCDEFGH9", true],
    ["ten letters or digits", "abcdefgh90", "ABCDEFGH90", false],
    ["letters outside A-Z are dropped", "ÄBCD-EFGHé", "BCDEFGH", false],
    ["empty", "", "", false],
  ])("%s", (_name, typed, normalised, sendable) => {
    expect(normalizeLinkCode(typed)).toBe(normalised);
    expect(canSendLinkCode(typed)).toBe(sendable);
  });
});

describe("texts of the tab", () => {
  it.each([
    ["connected", "info", /Slack is connected/],
    ["taken", "error", /another Vesko workspace/],
    ["something-new", "error", /Slack couldn't be connected/],
  ])("the Slack return %s", (status, tone, text) => {
    const notice = slackReturnNotice(status);
    expect(notice.tone).toBe(tone);
    expect(notice.text).toMatch(text);
  });

  it.each([
    [{ status: "linked", display_name: "Ada", email: "a@x.io" }, "Your Slack account (Ada) is linked"],
    [{ status: "linked", display_name: null, email: "a@x.io" }, "Your Slack account (a@x.io) is linked"],
    [{ status: "linked", display_name: null, email: null }, "Your Slack account is linked"],
    [{ status: "suggested", display_name: "Ada", email: null }, "Your Slack account isn't linked yet: message Vesko there to get a link"],
  ] as const)("the user's link line %#", (me, text) => {
    expect(linkStatusText({ provider: "slack", me: me as IntegrationWorkspace["me"] })).toBe(text);
  });

  it("a code from a link says so, and names the account once known", () => {
    expect(incomingCodeText(null)).toMatch(/came from a link/);
    expect(incomingCodeText({ provider: "teams", name: "Contoso", display_name: "Sam", email: null })).toBe(
      "This code came from a link. It links the Microsoft Teams account Sam in Contoso to you. Link it only if that's you.",
    );
  });

  it("a person's second line", () => {
    const person: ChatPerson = { id: "p", display_name: "Sam", email: "sam@x.io", external_user_id: "U1", status: "unlinked", user_id: null, user_name: "", user_email: "", linked_at: null };
    expect(personDetail(person)).toBe("sam@x.io · No Vesko account");
    expect(personDetail({ ...person, display_name: null, status: "linked", user_email: "s@v.io" })).toBe("Vesko: s@v.io");
    expect(personDetail({ ...person, status: "suggested" })).toBe("sam@x.io · Vesko: a member");
  });

  it("turning off the default bot clears the default in the same request", () => {
    expect(botsAfterToggle(["a", "b"], "b", "b", false)).toEqual({ agent_ids: ["a"], default_agent_id: null });
    expect(botsAfterToggle(["a", "b"], "a", "b", false)).toEqual({ agent_ids: ["a"], default_agent_id: "a" });
    expect(botsAfterToggle(["a"], null, "c", true)).toEqual({ agent_ids: ["a", "c"], default_agent_id: null });
  });
});

const team = { id: "org-1", name: "Demo Studio", type: "TEAM", role: "MEMBER", status: "ACTIVE" } as Workspace;
const slack: IntegrationWorkspace = {
  id: "cw-1", provider: "slack", name: "Acme", bots: [{ agent_id: "b1", name: "Mira" }], default_agent_id: null,
  connected_at: "2026-01-05T10:00:00Z", me: { status: "unlinked", display_name: null, email: null },
};
const overview = (patch: Partial<IntegrationOverview> = {}): IntegrationOverview => ({
  can_manage: false, slack: { available: true }, teams: { available: true }, workspaces: [slack], ...patch,
});

describe("the Slack and Teams tab", () => {
  it.each([
    {
      name: "names the account when the service tells what the code links",
      details: { "GET /integrations/links/ABCD-EFGH": { provider: "slack", name: "Acme", display_name: "Sam", email: null } },
      notice: "This code came from a link. It links the Slack account Sam in Acme to you. Link it only if that's you.",
    },
    {
      // The code's details are no call every service answers: without them the plain notice shows, no error.
      name: "keeps the plain notice, with no error, when the service cannot tell",
      details: {},
      notice: "This code came from a link. Check it's yours before you link it.",
    },
  ])("a code that arrives through a link waits for the user's press: $name", async ({ details, notice }) => {
    const service = serve({
      "GET /integrations": overview(),
      ...details,
      "POST /integrations/links/claim": { provider: "slack", name: "Acme" },
    });
    // The link came before the tab was open: it is kept until the tab takes it.
    readDeepLink(["vesko://integrations/link?code=abcd-efgh"]);
    render(<IntegrationsTab workspace={team} />);
    const field = await screen.findByLabelText("Code");
    expect((field as HTMLInputElement).value).toBe("ABCD-EFGH");
    await screen.findByText(notice);
    await waitFor(() => expect(service.calls("GET", "/integrations/links/ABCD-EFGH")).toHaveLength(1));
    // Let the details' answer (or refusal) reach the card before looking for an error.
    await act(() => new Promise((settled) => setTimeout(settled, 0)));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(service.calls("POST", "/integrations/links/claim")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Link account" }));
    await screen.findByText("Your Slack account in Acme is linked. Ask away there.");
    expect(service.calls("POST", "/integrations/links/claim")[0]?.body).toEqual({ code: "ABCD-EFGH" });
    expect((field as HTMLInputElement).value).toBe("");

    // Taken once: a second tab finds nothing kept.
    cleanup();
    render(<IntegrationsTab workspace={team} />);
    expect(((await screen.findByLabelText("Code")) as HTMLInputElement).value).toBe("");
  });

  it("a refused code keeps what was typed and shows the service's sentence", async () => {
    serve({
      "GET /integrations": overview(),
      "POST /integrations/links/claim": new Refusal(400, "LINK_CODE_EXPIRED", "that link code expired; message Vesko again for a new one"),
    });
    render(<IntegrationsTab workspace={team} />);
    const field = await screen.findByLabelText("Code");
    const button = screen.getByRole("button", { name: "Link account" });
    fireEvent.change(field, { target: { value: "abc1234" } });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: "abcd 1234" } });
    fireEvent.click(button);
    await screen.findByRole("alert");
    expect((field as HTMLInputElement).value).toBe("abcd 1234");
  });

  it("a member sees the bots' names but no switches, people or disconnect", async () => {
    serve({ "GET /integrations": overview() });
    render(<IntegrationsTab workspace={team} />);
    await screen.findByText("Bots here: Mira.");
    expect(screen.queryByRole("switch")).toBeNull();
    expect(screen.queryByRole("button", { name: "Disconnect" })).toBeNull();
    expect(screen.getByText("Not connected. Owners and admins connect Microsoft Teams.")).toBeTruthy();
  });

  it("a manager's Teams command shows as steps in place of the connect card", async () => {
    serve({
      "GET /integrations": overview({ can_manage: true, workspaces: [] }),
      "GET /agents": [{ id: "b1", name: "Mira", icon: "" }, { id: "b2", name: "Otto", icon: "" }],
      "POST /integrations/teams/connect-code": { command: "connect WXYZ-2345" },
    });
    render(<IntegrationsTab workspace={{ ...team, role: "OWNER" }} />);
    fireEvent.click(await screen.findByRole("button", { name: "Connect Microsoft Teams" }));
    await screen.findByText("connect WXYZ-2345");
    const teams = screen.getByRole("region", { name: "Microsoft Teams" });
    expect(within(teams).queryByRole("button", { name: "Connect Microsoft Teams" })).toBeNull();
    fireEvent.click(within(teams).getByRole("button", { name: "I've sent it" }));
    await within(teams).findByRole("button", { name: "Connect Microsoft Teams" });
  });

  it("a manager's bot switch sends the new set; one answering bot hides the default row", async () => {
    let answering = [{ agent_id: "b1", name: "Mira" }];
    const service = serve({
      "GET /integrations": overview({ can_manage: true }),
      "GET /agents": [{ id: "b1", name: "Mira", icon: "" }, { id: "b2", name: "Otto", icon: "" }],
      "PUT /integrations/workspaces/cw-1/bots": (body: any) => {
        answering = body.agent_ids.map((id: string) => ({ agent_id: id, name: id === "b1" ? "Mira" : "Otto" }));
        return { ...slack, bots: answering, default_agent_id: body.default_agent_id, me: { status: "linked", display_name: "x", email: null } };
      },
    });
    render(<IntegrationsTab workspace={{ ...team, role: "OWNER" }} />);
    const otto = await screen.findByRole("switch", { name: "Otto answers in Slack" });
    expect(screen.queryByLabelText("Default bot")).toBeNull();
    fireEvent.click(otto);
    await waitFor(() => expect(screen.getByLabelText("Default bot")).toBeTruthy());
    expect(service.calls("PUT", "/integrations/workspaces/cw-1/bots")[0]?.body).toEqual({ agent_ids: ["b1", "b2"], default_agent_id: null });
    // The card keeps the user's own link line from before.
    expect(screen.getByText("Your Slack account isn't linked yet: message Vesko there to get a link")).toBeTruthy();
  });
});
