// Small rules about apps (the service's MCP servers) and their accounts, shared by the apps
// catalogue, the app pickers of the bot builder and onboarding, and a bot's apps page.
import type { McpConnection, McpServer } from "../api/records.js";
import { agentServerBody, type AgentServerChoice, type AgentServerRow } from "./servers.js";

export { botColour } from "../../ui/mascot/characters.js";

export type OwnerType = "USER" | "WORKSPACE";

/** An app picked in an app picker: its id, its name and the account to use when there is one. */
export interface AppChoice {
  id: string;
  name: string;
  connectionId?: string;
}

/** A bot's app entry as `mcpApi.agentServers` lists it. */
export type AgentAppEntry = AgentServerRow & Partial<Omit<McpServer, keyof AgentServerRow>>;

type AppConnections = Pick<McpServer, "personal_connection" | "workspace_connection">;

/** The apps offered in the catalogue that the service has finished setting up. */
export function catalogApps<A extends Pick<McpServer, "kind" | "connectable">>(apps: readonly A[]): A[] {
  return apps.filter((app) => app.kind === "CATALOG" && app.connectable !== false);
}

/** The first of the personal and the workspace account that is connected. */
export function activeConnection(app: AppConnections): McpConnection | undefined {
  for (const connection of [app.personal_connection, app.workspace_connection]) {
    if (connection && connection.status === "ACTIVE") return connection;
  }
  return undefined;
}

/** An app a bot can use now: one that needs no sign-in, or one with a connected account. */
export function appUsable(app: AppConnections & Pick<McpServer, "auth_type">): boolean {
  return app.auth_type !== "OAUTH" || activeConnection(app) !== undefined;
}

export function appChoice(app: AppConnections & Pick<McpServer, "id" | "name">): AppChoice {
  const connection = activeConnection(app);
  return connection ? { id: app.id, name: app.name, connectionId: connection.id } : { id: app.id, name: app.name };
}

/**
 * The body that gives a newly hired bot its picked apps: every entry it has keeps its state
 * unless it was picked (then it is on, with the picked account), and picked apps it does not
 * list are added.
 */
export function mergeAgentServers(current: readonly AgentServerRow[], picked: readonly AppChoice[]): { servers: AgentServerChoice[] } {
  const picks = new Map(picked.map((choice) => [choice.id, { enabled: true, connectionId: choice.connectionId }]));
  return { servers: agentServerBody(current, picks, "all") };
}

/** Some app the bot has switched on cannot be used yet. */
export function hasUnconnectedApps(entries: readonly AgentAppEntry[]): boolean {
  return entries.some((entry) => !entry.built_in && entry.enabled && !entry.usable);
}

/** The account of this entry expired (rather than never having been connected). */
export function needsReconnect(entry: Pick<AgentAppEntry, "needs_connection">): boolean {
  return entry.needs_connection === "reconnect";
}

export interface ConnectNoticeValue {
  tone: "info" | "error";
  text: string;
}

/** The notice for the status an app sign-in came back with. */
export function connectNotice(name: string, status: string): ConnectNoticeValue {
  switch (status) {
    case "connected":
      return { tone: "info", text: `${name} is connected.` };
    case "denied":
      return { tone: "error", text: `${name} wasn't connected: access wasn't allowed.` };
    case "expired":
      return { tone: "error", text: `The ${name} sign-in took too long. Try connecting again.` };
    default:
      return { tone: "error", text: `Couldn't connect ${name}. Try again.` };
  }
}

/** An address from the service that may become a link: http and https only. */
export function webLink(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}
