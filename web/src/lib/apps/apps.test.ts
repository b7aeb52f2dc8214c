import { describe, expect, it } from "vitest";
import type { McpConnection, McpServer } from "../api/records.js";
import { activeConnection, appChoice, appUsable, catalogApps, connectNotice, hasUnconnectedApps, mergeAgentServers, webLink } from "./apps.js";

const connection = (id: string, owner: "USER" | "WORKSPACE", status = "ACTIVE"): McpConnection => ({
  id,
  server_id: "s",
  owner_type: owner,
  status,
  account_label: "ada@example.com",
  can_remove: true,
});

const app = (over: Partial<McpServer> = {}): McpServer => ({
  id: "cal",
  key: "calendar",
  name: "Calendar",
  description: "",
  category: "Scheduling",
  kind: "CATALOG",
  auth_type: "OAUTH",
  connectable: true,
  can_connect_workspace: true,
  icon: "",
  icon_url: null,
  docs_url: null,
  personal_connection: null,
  workspace_connection: null,
  ...over,
});

describe("which apps are offered and usable", () => {
  it("offers catalogue apps that are set up, in their order", () => {
    const list = [
      app({ id: "a" }),
      app({ id: "built", kind: "BUILT_IN" }),
      app({ id: "unready", connectable: false }),
      app({ id: "b", connectable: undefined as unknown as boolean }),
    ];
    expect(catalogApps(list).map((a) => a.id)).toEqual(["a", "b"]);
  });

  it.each([
    ["no account", null, null, undefined, false],
    ["an expired personal and an active workspace account", connection("p", "USER", "EXPIRED"), connection("w", "WORKSPACE"), "w", true],
    ["active personal and workspace accounts: the personal one first", connection("p", "USER"), connection("w", "WORKSPACE"), "p", true],
    ["only expired accounts", connection("p", "USER", "EXPIRED"), connection("w", "WORKSPACE", "REVOKED"), undefined, false],
  ])("%s", (_name, personal, workspace, active, usable) => {
    const a = app({ personal_connection: personal, workspace_connection: workspace });
    expect(activeConnection(a)?.id).toBe(active);
    expect(appUsable(a)).toBe(usable);
    expect(appChoice(a)).toEqual(active ? { id: "cal", name: "Calendar", connectionId: active } : { id: "cal", name: "Calendar" });
  });

  it("counts an app without sign-in as usable without any account", () => {
    expect(appUsable(app({ auth_type: "NONE" }))).toBe(true);
  });

  it("finds unconnected apps only among switched-on, non-built-in entries", () => {
    expect(hasUnconnectedApps([{ id: "web", built_in: true, enabled: true, usable: false }, { id: "off", enabled: false, usable: false }])).toBe(false);
    expect(hasUnconnectedApps([{ id: "cal", enabled: true, usable: false }])).toBe(true);
    expect(hasUnconnectedApps([{ id: "cal", enabled: true, usable: true }])).toBe(false);
  });
});

describe("mergeAgentServers", () => {
  const current = [
    { id: "web", built_in: true, enabled: true, allowed_tools: null },
    { id: "mail", enabled: true, allowed_tools: ["send"], connection_id: "old" },
    { id: "cal", enabled: false, allowed_tools: ["read"] },
    { id: "crm", enabled: false },
  ];

  it.each([
    ["nothing picked keeps every entry as it was, without built-in ones", [], [
      { server_id: "mail", enabled: true, allowed_tools: ["send"] },
      { server_id: "cal", enabled: false, allowed_tools: ["read"] },
      { server_id: "crm", enabled: false, allowed_tools: null },
    ]],
    ["a picked entry is switched on with its tools kept and the picked account", [{ id: "cal", name: "Calendar", connectionId: "c1" }], [
      { server_id: "mail", enabled: true, allowed_tools: ["send"] },
      { server_id: "cal", enabled: true, allowed_tools: ["read"], connection_id: "c1" },
      { server_id: "crm", enabled: false, allowed_tools: null },
    ]],
    ["a picked app without an account carries no connection", [{ id: "crm", name: "CRM" }], [
      { server_id: "mail", enabled: true, allowed_tools: ["send"] },
      { server_id: "cal", enabled: false, allowed_tools: ["read"] },
      { server_id: "crm", enabled: true, allowed_tools: null },
    ]],
    ["a picked app the bot does not list is appended with all tools", [{ id: "new", name: "New" }, { id: "two", name: "Two", connectionId: "c2" }], [
      { server_id: "mail", enabled: true, allowed_tools: ["send"] },
      { server_id: "cal", enabled: false, allowed_tools: ["read"] },
      { server_id: "crm", enabled: false, allowed_tools: null },
      { server_id: "new", enabled: true, allowed_tools: null },
      { server_id: "two", enabled: true, allowed_tools: null, connection_id: "c2" },
    ]],
  ])("%s", (_name, picked, servers) => {
    expect(mergeAgentServers(current, picked)).toEqual({ servers });
  });
});

describe("return notices", () => {
  it.each([
    ["connected", "info", "Calendar is connected."],
    ["denied", "error", "Calendar wasn't connected: access wasn't allowed."],
    ["expired", "error", "The Calendar sign-in took too long. Try connecting again."],
    ["", "error", "Couldn't connect Calendar. Try again."],
    ["failed", "error", "Couldn't connect Calendar. Try again."],
  ])("%s", (status, tone, text) => {
    expect(connectNotice("Calendar", status)).toEqual({ tone, text });
  });
});

describe("webLink", () => {
  it.each([
    ["https://docs.example/app", "https://docs.example/app"],
    ["http://docs.example", "http://docs.example/"],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    ["data:text/html,<b>x</b>", null],
    ["file:///etc/passwd", null],
    ["mailto:help@example.com", null],
    ["/relative/path", null],
    ["", null],
    [null, null],
  ])("%s", (url, link) => {
    expect(webLink(url)).toBe(link);
  });
});
