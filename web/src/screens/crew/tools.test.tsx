import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/errors.js";
import { errorMessage, type McpServer } from "../../lib/api/index.js";
import { appsSaveBody, BotToolsSection, permissionLabel, toolKeysAfter, type BotTools } from "./BotToolsSection.js";

afterEach(cleanup);

const tool = (key: string, enabled = false) => ({ key, name: key.toUpperCase(), description: `${key} tool`, enabled });
const app = (id: string, over: Partial<McpServer> = {}) => ({ id, key: id, name: id, description: "", auth_type: "OAUTH", built_in: false, enabled: false, allowed_tools: null, connection_id: null, usable: true, ...over }) as McpServer;

describe("tool and app saves", () => {
  const optional = [tool("a", true), tool("b"), tool("c")];
  it.each<{ key: string; value: boolean; pending: Record<string, boolean>; keys: string[] }>([
    { key: "b", value: true, pending: {}, keys: ["a", "b"] },
    { key: "a", value: false, pending: {}, keys: [] },
    { key: "c", value: true, pending: { b: true }, keys: ["a", "b", "c"] },
    { key: "c", value: true, pending: { a: false }, keys: ["c"] },
  ])("switching $key to $value with $pending pending sends $keys", ({ key, value, pending, keys }) => {
    expect(toolKeysAfter(optional, pending, key, value)).toEqual(keys);
  });

  const servers = [
    app("builtin", { built_in: true, enabled: true }),
    app("mail", { enabled: true, connection_id: "c-mail" }),
    app("cal", { enabled: true, connection_id: "c-cal", allowed_tools: ["read"] }),
    app("docs", { enabled: true }),
    app("off"),
  ];
  it.each([
    {
      name: "choosing an account names it for that app only",
      id: "mail",
      change: { connectionId: "c-new" },
      body: [
        { server_id: "mail", enabled: true, allowed_tools: null, connection_id: "c-new" },
        { server_id: "cal", enabled: true, allowed_tools: ["read"] },
        { server_id: "docs", enabled: true, allowed_tools: null },
      ],
    },
    {
      name: "None is an empty id",
      id: "cal",
      change: { connectionId: "" },
      body: [
        { server_id: "mail", enabled: true, allowed_tools: null },
        { server_id: "cal", enabled: true, allowed_tools: ["read"], connection_id: "" },
        { server_id: "docs", enabled: true, allowed_tools: null },
      ],
    },
    {
      name: "switching one off sends it once with false, names no account and leaves apps already off out",
      id: "docs",
      change: { enabled: false },
      body: [
        { server_id: "mail", enabled: true, allowed_tools: null },
        { server_id: "cal", enabled: true, allowed_tools: ["read"] },
        { server_id: "docs", enabled: false, allowed_tools: null },
      ],
    },
    {
      name: "switching an app with an account off keeps its account out of the body",
      id: "mail",
      change: { enabled: false },
      body: [
        { server_id: "mail", enabled: false, allowed_tools: null },
        { server_id: "cal", enabled: true, allowed_tools: ["read"] },
        { server_id: "docs", enabled: true, allowed_tools: null },
      ],
    },
  ])("$name", ({ id, change, body }) => {
    expect(appsSaveBody(servers, {}, id, change)).toEqual(body);
  });

  it("a pending switch of another app counts; a pending off drops it", () => {
    expect(appsSaveBody(servers, { off: true, mail: false }, "docs", { enabled: true }).map((s) => s.server_id)).toEqual(["cal", "docs", "off"]);
  });

  it("labels permissions by the tool's or app's name, else the raw key", () => {
    const tools: BotTools = { system: [tool("web")], optional: [tool("img")] };
    expect(permissionLabel({ id: "1", scope_type: "TOOL", scope_key: "img" }, tools, [])).toBe("IMG");
    expect(permissionLabel({ id: "2", scope_type: "MCP_SERVER", scope_key: "mail" }, tools, [app("mail", { name: "Mail" })])).toBe("Everything on Mail");
    expect(permissionLabel({ id: "3", scope_type: "TOOL", scope_key: "gone" }, tools, [])).toBe("gone");
  });
});

describe("BotToolsSection", () => {
  function apis(setAgentTools: (bot: string, body: { tool_keys: string[] }) => Promise<unknown>) {
    return {
      toolsApi: { agentTools: vi.fn(async () => ({ system: [tool("web", true)], optional: [tool("a"), tool("b")] })), permissions: vi.fn(async () => []), setAgentTools: vi.fn(setAgentTools), removePermission: vi.fn() },
      mcpApi: { agentServers: vi.fn(async () => ({ servers: [] })), servers: vi.fn(async () => []), setAgentServers: vi.fn() },
    } as never;
  }
  const switchOf = (name: string) => screen.getByRole("switch", { name: `Let it use ${name}` }) as HTMLButtonElement;

  it("keeps each switch busy until its own save settles; the second save carries the first", async () => {
    const answers: Array<(value: unknown) => void> = [];
    const given = apis(() => new Promise((resolve) => answers.push(resolve)));
    render(<BotToolsSection botId="bot-1" canEdit workspaceId={null} apis={given} />);
    await act(async () => {});
    fireEvent.click(switchOf("A"));
    fireEvent.click(switchOf("B"));
    expect(switchOf("A").getAttribute("aria-checked")).toBe("true");
    expect(switchOf("A").disabled && switchOf("B").disabled).toBe(true);
    await act(async () => {});
    const setTools = (given as { toolsApi: { setAgentTools: ReturnType<typeof vi.fn> } }).toolsApi.setAgentTools;
    expect(setTools).toHaveBeenCalledTimes(1);
    await act(async () => answers[0]!({ system: [tool("web", true)], optional: [tool("a", true), tool("b")] }));
    expect(switchOf("A").disabled).toBe(false);
    expect(switchOf("B").disabled).toBe(true);
    expect(setTools).toHaveBeenLastCalledWith("bot-1", { tool_keys: ["a", "b"] });
    await act(async () => answers[1]!({ system: [tool("web", true)], optional: [tool("a", true), tool("b", true)] }));
    expect(switchOf("B").disabled).toBe(false);
    expect(switchOf("B").getAttribute("aria-checked")).toBe("true");
  });

  it("a refused save shows its sentence and the switch returns to the stored value", async () => {
    const refusal = new ApiError("FORBIDDEN", "you can't change this bot", 403);
    render(<BotToolsSection botId="bot-1" canEdit workspaceId={null} apis={apis(async () => Promise.reject(refusal))} />);
    await act(async () => {});
    fireEvent.click(switchOf("A"));
    await act(async () => {});
    expect(screen.getByText(errorMessage(refusal))).toBeTruthy();
    expect(switchOf("A").getAttribute("aria-checked")).toBe("false");
  });

  it("a non-editor sees the switches disabled", async () => {
    render(<BotToolsSection botId="bot-1" canEdit={false} workspaceId={null} apis={apis(async () => ({}))} />);
    await act(async () => {});
    expect(switchOf("A").disabled).toBe(true);
    expect(screen.getByText("Every bot has these.")).toBeTruthy();
  });
});
