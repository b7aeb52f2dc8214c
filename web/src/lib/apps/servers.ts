// The bodies that save a bot's apps (`mcpApi.setAgentServers`). Every caller starts from the
// bot's current list and changes only the apps it was asked to; built-in apps are always on and
// never sent.

/** One entry of a bot's app list, as the service answers it. */
export interface AgentServerRow {
  id: string;
  built_in?: boolean;
  enabled?: boolean;
  allowed_tools?: string[] | null;
}

/** One entry of the body that saves a bot's apps. */
export type AgentServerChoice = {
  server_id: string;
  enabled: boolean;
  allowed_tools: string[] | null;
  connection_id?: string;
};

/** What to do with one app: switch it on or off, optionally with the account to use. */
export interface ServerPick {
  enabled: boolean;
  connectionId?: string | null;
}

/**
 * The bot's non-built-in entries in their order with the picked apps changed, then the picked
 * apps the bot does not list yet. `others` says which unpicked entries go along: all of them, or
 * only those that are on (leaving one out is how it is switched off).
 */
export function agentServerBody(
  rows: readonly AgentServerRow[],
  picks: ReadonlyMap<string, ServerPick>,
  others: "all" | "enabled",
): AgentServerChoice[] {
  const body: AgentServerChoice[] = [];
  const seen = new Set<string>();
  const entry = (id: string, enabled: boolean, tools: string[] | null, connectionId?: string | null): AgentServerChoice =>
    connectionId ? { server_id: id, enabled, allowed_tools: tools, connection_id: connectionId } : { server_id: id, enabled, allowed_tools: tools };
  for (const row of rows) {
    if (row.built_in) continue;
    seen.add(row.id);
    const tools = row.allowed_tools ?? null;
    const pick = picks.get(row.id);
    if (pick) body.push(entry(row.id, pick.enabled, tools, pick.connectionId));
    else if (others === "all" || row.enabled) body.push(entry(row.id, Boolean(row.enabled), tools));
  }
  for (const [id, pick] of picks) {
    if (!seen.has(id)) body.push(entry(id, pick.enabled, null, pick.connectionId));
  }
  return body;
}
