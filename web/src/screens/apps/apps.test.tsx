import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Agent, McpConnection, McpServer, Workspace } from "../../lib/api/records.js";
import { readDeepLink } from "../../lib/desktop/deepLinks.js";
import { AppBotAccessRow } from "./AppBotAccess.js";
import { AppIcon } from "./AppIcon.js";
import { AppsCatalog } from "./AppsCatalog.js";
import { ConnectAppsStep } from "./ConnectAppsStep.js";
import { fakeService, Refusal } from "./testing.js";

// These tests wait on several answers in a row; a loaded machine may take longer than the default.
configure({ asyncUtilTimeout: 3000 });

const team: Workspace = { id: "org-1", name: "Team", type: "TEAM", role: "OWNER", status: "ACTIVE" } as Workspace;
const solo: Workspace = { ...team, id: "org-2", type: "INDIVIDUAL" } as Workspace;

const account = (id: string, owner: "USER" | "WORKSPACE", status = "ACTIVE", server = "srv-mail"): McpConnection => ({
  id,
  server_id: server,
  owner_type: owner,
  status,
  account_label: owner === "USER" ? "ada@example.com" : "team@example.com",
  can_remove: true,
});

const app = (over: Partial<McpServer>): McpServer => ({
  id: "srv-mail",
  key: "mail",
  name: "Mail",
  description: "Read and send e-mail.",
  category: "Communication",
  kind: "CATALOG",
  auth_type: "OAUTH",
  connectable: true,
  can_connect_workspace: true,
  icon: "✉️",
  icon_url: null,
  docs_url: "https://docs.example/mail",
  personal_connection: null,
  workspace_connection: null,
  ...over,
});

const catalogue = [
  app({ workspace_connection: account("c-ws", "WORKSPACE") }),
  app({ id: "srv-weather", key: "weather", name: "Weather", auth_type: "NONE", docs_url: "javascript:alert(1)" }),
  app({ id: "srv-deals", key: "deals", name: "Deals", connectable: false, docs_url: null }),
  app({ id: "srv-web", key: "web", name: "Web", kind: "BUILT_IN", auth_type: "NONE" }),
];

const bot = (id: string, name: string, access: Agent["access_type"] = "OWNER") => ({ id, name, icon: "heart:coral", access_type: access }) as Agent;

let service: ReturnType<typeof fakeService>;

beforeEach(() => {
  vi.spyOn(window, "open").mockImplementation(() => null);
});
afterEach(() => {
  cleanup();
  service?.restore();
  vi.restoreAllMocks();
});

describe("the apps catalogue", () => {
  it("shows each catalogue app with its slots, and a docs link only for web addresses", async () => {
    service = fakeService({ "GET /mcp/servers": catalogue, "GET /agents": [] });
    render(<AppsCatalog workspace={team} />);
    const mail = await screen.findByRole("group", { name: "Mail" });
    expect(screen.queryByRole("group", { name: "Web" })).toBeNull();

    const workspaceSlot = within(mail).getByRole("group", { name: "Workspace Mail account" });
    expect(within(workspaceSlot).getByText("Connected")).toBeTruthy();
    expect(within(workspaceSlot).getByText("team@example.com")).toBeTruthy();
    expect(within(workspaceSlot).queryByRole("button", { name: "Connect" })).toBeNull();
    expect(within(workspaceSlot).getByRole("button", { name: "Disconnect" })).toBeTruthy();
    const yours = within(mail).getByRole("group", { name: "Yours Mail account" });
    expect(within(yours).getByText("Your own account, used only when you chat.")).toBeTruthy();
    expect(within(mail).getByRole("link", { name: "Docs" }).getAttribute("href")).toBe("https://docs.example/mail");
    expect(within(mail).getByRole("link", { name: "Docs" }).getAttribute("rel")).toBe("noopener noreferrer");

    const weather = screen.getByRole("group", { name: "Weather" });
    expect(within(weather).getByText("No sign-in needed")).toBeTruthy();
    expect(within(weather).queryByRole("group")).toBeNull();
    expect(within(weather).queryByRole("link")).toBeNull();
    expect(within(screen.getByRole("group", { name: "Deals" })).getByText("Not ready for sign-in yet. Vesko's team is setting it up.")).toBeTruthy();
    expect(service.calls("GET", "/mcp/servers")[0]).toBeTruthy();
  });

  it("never shows a workspace slot in a personal workspace", async () => {
    service = fakeService({ "GET /mcp/servers": catalogue, "GET /agents": [] });
    render(<AppsCatalog workspace={solo} />);
    const mail = await screen.findByRole("group", { name: "Mail" });
    expect(within(mail).queryByRole("group", { name: "Workspace Mail account" })).toBeNull();
    expect(within(mail).getByText("Connect your account so your bots can use it.")).toBeTruthy();
  });

  it("shows a member the workspace's account but lets only owners and admins connect one", async () => {
    service = fakeService({ "GET /mcp/servers": [app({ workspace_connection: account("c-ws", "WORKSPACE", "EXPIRED") }), app({ id: "srv-cal", key: "cal", name: "Calendar" })], "GET /agents": [] });
    render(<AppsCatalog workspace={{ ...team, role: "MEMBER" } as Workspace} />);
    const mail = await screen.findByRole("group", { name: "Mail" });
    const slot = within(mail).getByRole("group", { name: "Workspace Mail account" });
    expect(within(slot).getByText("Expired")).toBeTruthy();
    expect(within(slot).queryByRole("button", { name: "Reconnect" })).toBeNull();
    expect(within(screen.getByRole("group", { name: "Calendar" })).queryByRole("group", { name: "Workspace Calendar account" })).toBeNull();
  });

  it("connects an account in the browser and reloads the apps when the sign-in comes back", async () => {
    let listed = catalogue;
    service = fakeService({
      "GET /mcp/servers": () => listed,
      "GET /agents": [],
      "POST /mcp/connections/start": { authorize_url: "https://sign-in.example/s1" },
      "GET /mcp/connections": () => [account("c-me", "USER")],
    });
    render(<AppsCatalog workspace={team} />);
    const yours = await screen.findByRole("group", { name: "Yours Mail account" });
    fireEvent.click(within(yours).getByRole("button", { name: "Connect" }));
    await screen.findByText("Finish signing in to Mail in your browser. You'll come back here after.");
    expect(service.calls("POST", "/mcp/connections/start")[0]?.body).toEqual({ server_id: "srv-mail", owner_type: "USER", org_id: "org-1" });
    expect(window.open).toHaveBeenCalledWith("https://sign-in.example/s1", "_blank", "noopener,noreferrer");

    listed = [app({ workspace_connection: account("c-ws", "WORKSPACE"), personal_connection: account("c-me", "USER") })];
    act(() => void readDeepLink(["vesko://mcp?status=connected&server=mail"]));
    await screen.findByText("Mail is connected.");
    await waitFor(() => expect(within(screen.getByRole("group", { name: "Yours Mail account" })).getByText("Connected")).toBeTruthy());
  });

  it("asks before disconnecting, names the account's owner, and reloads", async () => {
    service = fakeService({ "GET /mcp/servers": catalogue, "GET /agents": [], "DELETE /mcp/connections/c-ws": null });
    render(<AppsCatalog workspace={team} />);
    const slot = await screen.findByRole("group", { name: "Workspace Mail account" });
    fireEvent.click(within(slot).getByRole("button", { name: "Disconnect" }));
    const dialog = screen.getByRole("dialog", { name: "Disconnect Mail?" });
    expect(within(dialog).getByText("Bots that use the workspace's account here stop working with it until someone connects it again.")).toBeTruthy();
    const before = service.calls("GET", "/mcp/servers").length;
    fireEvent.click(within(dialog).getByRole("button", { name: "Disconnect" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(service.calls("DELETE", "/mcp/connections/c-ws")).toHaveLength(1);
    await waitFor(() => expect(service.calls("GET", "/mcp/servers").length).toBe(before + 1));
  });

  it.each([
    ["loading", () => new Promise(() => {}), "Loading apps…"],
    ["empty", [app({ kind: "BUILT_IN" })], "No apps yet. Vesko's team adds them to the catalog."],
    ["failed", () => Promise.reject(new Refusal(403, "FORBIDDEN", "you are not a member of this organization")), "You are not a member of this organization."],
  ])("shows the %s state", async (_name, answer, text) => {
    service = fakeService({ "GET /mcp/servers": answer, "GET /agents": [] });
    render(<AppsCatalog workspace={team} />);
    expect(await screen.findAllByText(text)).not.toHaveLength(0);
  });
});

describe("a bot's access to an app", () => {
  const entries = (over: Partial<McpServer> = {}) => ({
    servers: [
      { ...app({ id: "srv-web", kind: "BUILT_IN" }), built_in: true, enabled: true, usable: true },
      { ...app({ id: "srv-cal", key: "cal", name: "Calendar" }), enabled: true, allowed_tools: null, usable: true },
      { ...app({}), enabled: false, allowed_tools: ["send"], usable: false, needs_connection: "connect", ...over },
      { ...app({ id: "srv-off", name: "Off" }), enabled: false, usable: true },
    ],
  });
  const both = app({ personal_connection: account("c-me", "USER"), workspace_connection: account("c-ws", "WORKSPACE") });
  const table = (node: ReactElement) => render(<table><tbody>{node}</tbody></table>);

  it("switches an app on with the workspace's account first, keeping the bot's other apps", async () => {
    service = fakeService({
      "GET /agents/b1/mcp": entries(),
      "GET /agents/b1/permissions": [],
      "PUT /agents/b1/mcp": (body: unknown) => ({ servers: entries({ enabled: true, usable: true, connection_id: (body as any).servers[1].connection_id }).servers }),
    });
    table(<AppBotAccessRow app={both} bot={bot("b1", "Otto")} />);
    const canUse = await screen.findByRole("switch", { name: "Otto can use Mail" });
    const withoutAsking = screen.getByRole("switch", { name: "Otto uses Mail without asking" });
    expect((withoutAsking as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(canUse);
    await waitFor(() => expect(canUse.getAttribute("aria-checked")).toBe("true"));
    expect(service.calls("PUT", "/agents/b1/mcp")[0]?.body).toEqual({
      servers: [
        { server_id: "srv-cal", enabled: true, allowed_tools: null },
        { server_id: "srv-mail", enabled: true, allowed_tools: ["send"], connection_id: "c-ws" },
      ],
    });
    await waitFor(() => expect((withoutAsking as HTMLButtonElement).disabled).toBe(false));
  });

  it("grants and takes back using the app without asking, and shows a refusal under the row", async () => {
    let permissions = [{ id: "p1", scope_type: "MCP_SERVER", scope_key: "mail" }];
    service = fakeService({
      "GET /agents/b1/mcp": entries({ enabled: true, usable: false, needs_connection: "reconnect" }),
      "GET /agents/b1/permissions": () => permissions,
      "DELETE /agents/b1/permissions/p1": () => {
        permissions = [];
        return null;
      },
      "POST /agents/b1/permissions": () => Promise.reject(new Refusal(403, "FORBIDDEN", "only editors can change permissions")),
    });
    table(<AppBotAccessRow app={both} bot={bot("b1", "Otto")} />);
    expect(await screen.findByText("Its account expired")).toBeTruthy();
    const ask = await screen.findByRole("switch", { name: "Otto uses Mail without asking" });
    await waitFor(() => expect(ask.getAttribute("aria-checked")).toBe("true"));
    fireEvent.click(ask);
    await waitFor(() => expect(ask.getAttribute("aria-checked")).toBe("false"));
    expect(service.calls("DELETE", "/agents/b1/permissions/p1")).toHaveLength(1);
    fireEvent.click(ask);
    expect((await screen.findByRole("alert")).textContent).toContain("Only editors can change permissions.");
    expect(ask.getAttribute("aria-checked")).toBe("false");
    expect(service.calls("POST", "/agents/b1/permissions")[0]?.body).toEqual({ scope_type: "MCP_SERVER", scope_key: "mail" });
  });

  it("lets a bot's viewer change nothing, and stands a placeholder in while the bot's apps load", async () => {
    service = fakeService({ "GET /agents/b1/mcp": entries({ enabled: true }), "GET /agents/b1/permissions": [], "GET /agents/b2/mcp": () => new Promise(() => {}), "GET /agents/b2/permissions": [] });
    table(<><AppBotAccessRow app={both} bot={bot("b1", "Otto", "VIEWER")} /><AppBotAccessRow app={both} bot={bot("b2", "Juno")} /></>);
    const canUse = await screen.findByRole("switch", { name: "Otto can use Mail" });
    expect((canUse as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("switch", { name: "Otto uses Mail without asking" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Loading Juno").closest("[role=status]")).toBeTruthy();
    expect(screen.queryByRole("switch", { name: "Juno can use Mail" })).toBeNull();
  });
});

describe("connecting a new bot's apps", () => {
  const list = (mail: Partial<McpServer>) => ({
    servers: [
      { ...app({ id: "srv-web", name: "Web", kind: "BUILT_IN" }), built_in: true, enabled: true, usable: true },
      { ...app({}), enabled: true, usable: false, needs_connection: "connect", ...mail },
      { ...app({ id: "srv-cal", key: "cal", name: "Calendar", icon: "📅" }), enabled: true, usable: true },
      { ...app({ id: "srv-off", name: "Off" }), enabled: false, usable: false },
    ],
  });

  it("offers a connection for each app it cannot use yet, attaches the account and then opens the bot", async () => {
    let answer = list({});
    service = fakeService({
      "GET /agents/b1/mcp": () => answer,
      "POST /mcp/connections/start": { authorize_url: "https://sign-in.example/s2" },
      "GET /mcp/connections": [account("c-me", "USER")],
      "PUT /agents/b1/mcp": () => answer,
    });
    const onDone = vi.fn();
    render(<ConnectAppsStep botId="b1" botName="Scout" workspaceId="org-1" canManageConnections onDone={onDone} />);
    expect(screen.getByRole("heading", { name: "Scout is hired" })).toBeTruthy();
    const apps = await screen.findByRole("list", { name: "Apps to connect" });
    expect(within(apps).getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      expect.stringContaining("MailNot connected yet"),
      expect.stringContaining("CalendarConnected"),
    ]);
    expect(screen.getByText(/It works in these apps\./)).toBeTruthy();
    expect(screen.getByRole("button", { name: "For the workspace" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Connect yours" }));
    await screen.findByText("Finish signing in to Mail in your browser. You'll come back here after.");

    answer = list({ usable: true, needs_connection: null, connection_id: "c-me" });
    act(() => void readDeepLink(["vesko://mcp?status=connected&server=mail"]));
    await screen.findByText("Mail is connected.");
    expect(service.calls("PUT", "/agents/b1/mcp")[0]?.body).toEqual({
      servers: [
        { server_id: "srv-mail", enabled: true, allowed_tools: null, connection_id: "c-me" },
        { server_id: "srv-cal", enabled: true, allowed_tools: null },
      ],
    });
    await screen.findByText("Every app it uses is connected.");
    fireEvent.click(screen.getByRole("button", { name: "Open Scout" }));
    expect(onDone).toHaveBeenCalledOnce();
  });

  it("says an expired account needs reconnecting and offers skipping", async () => {
    service = fakeService({ "GET /agents/b1/mcp": list({ needs_connection: "reconnect" }) });
    render(<ConnectAppsStep botId="b1" botName="Scout" workspaceId="org-1" canManageConnections={false} onDone={() => {}} />);
    expect(await screen.findByText("Its account expired")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "For the workspace" })).toBeNull();
    expect(screen.getByRole("button", { name: "Skip for now" })).toBeTruthy();
  });
});

describe("AppIcon", () => {
  it("uses the image until it fails, then the brand mark, the short text, or the glyph", async () => {
    // The page cannot read these images itself (their server does not allow it), so the
    // engine loads the address as it is.
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("not allowed"))));
    const { container, rerender } = render(<AppIcon name="GitHub" icon="G" iconUrl="https://cdn.example/g.png" />);
    // The brand mark stands in until the image is there.
    expect(container.querySelector(".vesko-app-icon-logo path")).toBeTruthy();
    await waitFor(() => expect(container.querySelector("img")).toBeTruthy());
    const image = container.querySelector("img")!;
    expect(image.getAttribute("src")).toBe("https://cdn.example/g.png");
    fireEvent.error(image);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector(".vesko-app-icon-logo path")).toBeTruthy();
    rerender(<AppIcon name="GitHub" icon="G" iconUrl="https://cdn.example/other.png" />);
    await waitFor(() => expect(container.querySelector("img")).toBeTruthy());
    vi.unstubAllGlobals();
    rerender(<AppIcon name="Mail" icon=" ✉️ " size="sm" />);
    expect(container.textContent).toBe("✉️");
    expect(container.querySelector(".vesko-app-icon-sm")).toBeTruthy();
    rerender(<AppIcon name="Mail" icon="MAIL" active />);
    expect(container.textContent).toBe("");
    expect(container.querySelector(".vesko-app-icon-active svg")).toBeTruthy();
  });
});
