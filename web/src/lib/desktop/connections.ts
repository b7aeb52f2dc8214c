// Connecting an app (an MCP server) starts in the browser; the result comes back as an
// incoming link.
import { apiClient } from "../api/client.js";
import type { Workspace } from "../api/records.js";
import { agentServerBody, type AgentServerChoice, type AgentServerRow } from "../apps/servers.js";
import { openInBrowser } from "./links.js";

export function canManageConnections(workspace: Pick<Workspace, "type" | "role"> | null | undefined): boolean {
  if (!workspace || workspace.type === "INDIVIDUAL") return false;
  return workspace.role === "OWNER" || workspace.role === "ADMIN";
}

interface McpApiLike {
  startConnection(body: { server_id: string; owner_type: string; org_id: string }): Promise<{ authorize_url: string }>;
  agentServers(bot: string): Promise<{ servers: AgentServerRow[] }>;
  setAgentServers(bot: string, body: { servers: AgentServerChoice[] }): Promise<unknown>;
}

export type { AgentServerChoice, AgentServerRow };

function mcpApi(): McpApiLike {
  return apiClient().mcpApi as unknown as McpApiLike;
}

export async function startAppConnection(
  server: string,
  ownerType: string,
  org: string,
  api: Pick<McpApiLike, "startConnection"> = mcpApi(),
): Promise<boolean> {
  const answer = await api.startConnection({ server_id: server, owner_type: ownerType, org_id: org });
  return openInBrowser(answer.authorize_url, { showLink: true });
}

export function findActiveConnection<C extends { server_id: string; owner_type: string; status: string }>(
  connections: readonly C[],
  serverId: string,
  ownerType: string,
): C | undefined {
  return connections.find((c) => c.server_id === serverId && c.owner_type === ownerType && c.status === "ACTIVE");
}

/** The body that turns one app on for a bot with a connection, keeping its other choices. */
export function agentServersWith(rows: readonly AgentServerRow[], serverId: string, connectionId: string): AgentServerChoice[] {
  return agentServerBody(rows, new Map([[serverId, { enabled: true, connectionId }]]), "enabled");
}

export async function enableAppForBot(
  bot: string,
  serverId: string,
  connectionId: string,
  api: Pick<McpApiLike, "agentServers" | "setAgentServers"> = mcpApi(),
): Promise<void> {
  const { servers } = await api.agentServers(bot);
  await api.setAgentServers(bot, { servers: agentServersWith(servers, serverId, connectionId) });
}
