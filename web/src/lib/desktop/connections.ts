// Connecting an app (an MCP server) starts in the browser; the result comes back as an
// incoming link.
import { apiClient } from "../api/client.js";
import type { Workspace } from "../api/records.js";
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

export interface AgentServerRow {
  id: string;
  built_in?: boolean;
  enabled?: boolean;
  allowed_tools?: string[] | null;
  [field: string]: unknown;
}

export interface AgentServerChoice {
  server_id: string;
  enabled: boolean;
  allowed_tools: string[] | null;
  connection_id?: string;
}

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
  const body: AgentServerChoice[] = [];
  let found = false;
  for (const row of rows) {
    if (row.built_in) continue;
    const tools = row.allowed_tools ?? null;
    if (row.id === serverId) {
      found = true;
      body.push({ server_id: row.id, enabled: true, allowed_tools: tools, connection_id: connectionId });
    } else if (row.enabled) {
      body.push({ server_id: row.id, enabled: true, allowed_tools: tools });
    }
  }
  if (!found) body.push({ server_id: serverId, enabled: true, allowed_tools: null, connection_id: connectionId });
  return body;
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
