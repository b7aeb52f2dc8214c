// Apps (the service's MCP servers) and their accounts: the catalogue, each bot's apps, the
// accounts a user or a workspace connected, and the sign-in that connects one. The sign-in is an
// outside page (here at /connect/STATE, as an app's own sign-in page would be) that ends on the
// return link `vesko://mcp?status=...&server=KEY`, which the desktop hands to the program.
import { randomBytes, randomUUID } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import { agentOf, editableAgent, isManager, route, workspaceOf, type Route } from "./access.ts";
import { fail, oneOf, text, type Context } from "./http.ts";
import type { Agent, AgentAppRecord, McpConnectionRecord, Store, User } from "./store.ts";

export interface AppDefinition {
  id: string;
  key: string;
  name: string;
  description: string;
  category: string;
  /** `CATALOG` is offered to pick; `BUILT_IN` every bot has, always on. */
  kind: "CATALOG" | "BUILT_IN";
  auth_type: "OAUTH" | "NONE";
  connectable: boolean;
  can_connect_workspace: boolean;
  icon: string;
  icon_url: string | null;
  docs_url: string | null;
}

const app = (fields: Omit<AppDefinition, "icon_url" | "docs_url"> & Partial<AppDefinition>): AppDefinition => ({ icon_url: null, docs_url: null, ...fields });

export const APP_CATALOG: readonly AppDefinition[] = [
  app({ id: "srv-web", key: "web", name: "Web", description: "Search the web and read pages.", category: "Research", kind: "BUILT_IN", auth_type: "NONE", connectable: true, can_connect_workspace: false, icon: "🌐" }),
  app({ id: "srv-mail", key: "mail", name: "Mail", description: "Read, sort and send e-mail.", category: "Communication", kind: "CATALOG", auth_type: "OAUTH", connectable: true, can_connect_workspace: true, icon: "✉️", docs_url: "https://docs.vesko.test/apps/mail" }),
  app({ id: "srv-calendar", key: "calendar", name: "Calendar", description: "See your events and plan new ones.", category: "Scheduling", kind: "CATALOG", auth_type: "OAUTH", connectable: true, can_connect_workspace: false, icon: "📅" }),
  app({ id: "srv-github", key: "github", name: "GitHub", description: "Issues, pull requests and code reviews.", category: "Engineering", kind: "CATALOG", auth_type: "OAUTH", connectable: true, can_connect_workspace: true, icon: "", docs_url: "https://docs.github.com" }),
  app({ id: "srv-weather", key: "weather", name: "Weather", description: "Forecasts for any place.", category: "Research", kind: "CATALOG", auth_type: "NONE", connectable: true, can_connect_workspace: false, icon: "⛅" }),
  app({ id: "srv-deals", key: "deals", name: "Deals", description: "Contacts, companies and deals.", category: "Sales", kind: "CATALOG", auth_type: "OAUTH", connectable: false, can_connect_workspace: true, icon: "🤝" }),
];

export const appById = (id: string) => APP_CATALOG.find((candidate) => candidate.id === id);

/** How long a sign-in page stays good. */
const SIGN_IN_SECONDS = 600;

// ---- who may see what --------------------------------------------------------------------------

/** A user sees their own accounts and the accounts of workspaces they work in. */
function visible(store: Store, user: User, connection: McpConnectionRecord): boolean {
  if (connection.owner_type === "USER") return connection.user_id === user.id;
  return store.activeMembership(user.id, connection.org_id) !== undefined;
}

function canRemove(store: Store, user: User, connection: McpConnectionRecord): boolean {
  if (connection.owner_type === "USER") return connection.user_id === user.id;
  const member = store.activeMembership(user.id, connection.org_id);
  return member !== undefined && isManager(member.role);
}

function publicConnection(store: Store, user: User, connection: McpConnectionRecord | undefined) {
  if (!connection) return null;
  const { id, server_id, owner_type, status, account_label } = connection;
  return { id, server_id, owner_type, status, account_label, can_remove: canRemove(store, user, connection) };
}

function accountOf(store: Store, serverId: string, orgId: string, owner: "USER" | "WORKSPACE", userId: string | null) {
  for (const connection of store.mcpConnections.values()) {
    if (connection.server_id === serverId && connection.org_id === orgId && connection.owner_type === owner && (owner === "WORKSPACE" || connection.user_id === userId)) {
      return connection;
    }
  }
  return undefined;
}

/** An app as one user of one workspace sees it; without a workspace, with no accounts. */
function serverFor(store: Store, user: User, definition: AppDefinition, orgId: string | null) {
  return {
    ...definition,
    personal_connection: orgId ? publicConnection(store, user, accountOf(store, definition.id, orgId, "USER", user.id)) : null,
    workspace_connection: orgId ? publicConnection(store, user, accountOf(store, definition.id, orgId, "WORKSPACE", null)) : null,
  };
}

// ---- a bot's apps --------------------------------------------------------------------------------

/**
 * A bot's list: its built-in apps, then every catalogue app that can be used (off unless the bot
 * was given it). Whether an app is usable follows the account the bot was set to use, else any
 * connected account of the workspace or of the caller.
 */
export function agentServers(store: Store, user: User, agent: Agent) {
  const given = new Map((store.agentApps.get(agent.id) ?? []).map((entry) => [entry.server_id, entry]));
  return APP_CATALOG.filter((definition) => definition.kind === "BUILT_IN" || definition.connectable).map((definition) => {
    const server = serverFor(store, user, definition, agent.org_id);
    const entry = given.get(definition.id);
    const builtIn = definition.kind === "BUILT_IN";
    let usable = true;
    let needs: "connect" | "reconnect" | null = null;
    if (definition.auth_type === "OAUTH") {
      const chosen = entry?.connection_id ? store.mcpConnections.get(entry.connection_id) : undefined;
      const accounts = chosen ? [chosen] : [server.workspace_connection, server.personal_connection].filter((c) => c !== null);
      usable = accounts.some((account) => account?.status === "ACTIVE");
      needs = usable ? null : accounts.length > 0 ? "reconnect" : "connect";
    }
    return {
      ...server,
      built_in: builtIn,
      enabled: builtIn || (entry?.enabled ?? false),
      allowed_tools: entry?.allowed_tools ?? null,
      connection_id: entry?.connection_id ?? null,
      usable,
      needs_connection: needs,
    };
  });
}

function toolList(value: unknown, index: number): string[] | null {
  if (value === null || value === undefined) return null;
  if (!Array.isArray(value) || value.some((tool) => typeof tool !== "string" || tool.trim() === "")) {
    return fail(400, "INVALID_REQUEST_BODY", `servers[${index}].allowed_tools must be a list of tool keys or null`);
  }
  return [...new Set(value as string[])];
}

/**
 * Replaces the apps a bot was given. An app left out is switched off; `connection_id` left out
 * keeps the account the bot uses, null clears it.
 */
function setAgentServers({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  if (!Array.isArray(body.servers)) return fail(400, "INVALID_REQUEST_BODY", "servers is required");
  const before = new Map((store.agentApps.get(agent.id) ?? []).map((entry) => [entry.server_id, entry]));
  const next: AgentAppRecord[] = [];
  (body.servers as unknown[]).forEach((item, index) => {
    if (typeof item !== "object" || item === null || Array.isArray(item)) fail(400, "INVALID_REQUEST_BODY", `servers[${index}] must be an object`);
    const fields = item as Record<string, unknown>;
    const serverId = text(fields, "server_id");
    const definition = appById(serverId);
    if (!definition) fail(404, "NOT_FOUND", `app ${serverId} not found`);
    if (definition!.kind === "BUILT_IN") fail(400, "INVALID_REQUEST", `${definition!.name} is built in and always on`);
    if (!definition!.connectable) fail(400, "INVALID_REQUEST", `${definition!.name} is not ready yet`);
    if (next.some((entry) => entry.server_id === serverId)) fail(400, "INVALID_REQUEST", `app ${serverId} is listed twice`);
    if (typeof fields.enabled !== "boolean") fail(400, "INVALID_REQUEST_BODY", `servers[${index}].enabled must be true or false`);
    let connectionId = before.get(serverId)?.connection_id ?? null;
    // An absent id keeps the app's account; null or an empty id ("None") clears it. Only an
    // account that changes is judged: naming the one the bot already uses (which may be a
    // fellow editor's own) changes nothing.
    if (fields.connection_id === null || fields.connection_id === "") connectionId = null;
    else if (fields.connection_id !== undefined && fields.connection_id !== connectionId) {
      const chosen = typeof fields.connection_id === "string" ? store.mcpConnections.get(fields.connection_id) : undefined;
      if (!chosen || !visible(store, user, chosen) || chosen.server_id !== serverId || chosen.org_id !== agent.org_id) {
        fail(404, "NOT_FOUND", "connection not found");
      }
      connectionId = chosen!.id;
    }
    next.push({ server_id: serverId, enabled: fields.enabled as boolean, allowed_tools: toolList(fields.allowed_tools, index), connection_id: connectionId });
  });
  store.agentApps.set(agent.id, next);
  return { servers: agentServers(store, user, agent) };
}

// ---- accounts --------------------------------------------------------------------------------------

function listServers({ store, user, query }: Context) {
  const orgId = query.get("org_id") || null;
  if (orgId) workspaceOf(store, user, orgId);
  return APP_CATALOG.map((definition) => serverFor(store, user, definition, orgId));
}

function listConnections({ store, user, query }: Context) {
  const orgId = query.get("org_id") || null;
  if (orgId) workspaceOf(store, user, orgId);
  return [...store.mcpConnections.values()]
    .filter((connection) => visible(store, user, connection) && (orgId === null ? connection.owner_type === "USER" : connection.org_id === orgId))
    .map((connection) => publicConnection(store, user, connection));
}

function startConnection({ store, user, body }: Context) {
  const serverId = text(body, "server_id");
  const owner = oneOf(body, "owner_type", ["USER", "WORKSPACE"] as const);
  const { workspace, member } = workspaceOf(store, user, text(body, "org_id"));
  const definition = appById(serverId);
  if (!definition) return fail(404, "NOT_FOUND", "app not found");
  if (definition.auth_type !== "OAUTH") fail(400, "INVALID_REQUEST", `${definition.name} needs no sign-in`);
  if (!definition.connectable) fail(400, "INVALID_REQUEST", `${definition.name} is not ready for sign-in yet`);
  if (owner === "WORKSPACE") {
    if (workspace.type === "INDIVIDUAL") fail(400, "INVALID_REQUEST", "a personal workspace has no shared accounts");
    if (!definition.can_connect_workspace) fail(400, "INVALID_REQUEST", `${definition.name} can't be connected for a whole workspace`);
    if (!isManager(member.role)) fail(403, "FORBIDDEN", "only owners and admins can connect accounts for the workspace");
  }
  const state = randomBytes(24).toString("base64url");
  store.mcpSignIns.set(state, {
    state,
    server_id: definition.id,
    org_id: workspace.id,
    owner_type: owner,
    user_id: user.id,
    expires_at: store.now() + SIGN_IN_SECONDS * 1000,
  });
  return { authorize_url: `${store.serviceUrl}/connect/${state}` };
}

function disconnect({ store, user, params }: Context) {
  const connection = store.mcpConnections.get(params.connection ?? "");
  if (!connection || !visible(store, user, connection)) return fail(404, "NOT_FOUND", "connection not found");
  if (!canRemove(store, user, connection)) fail(403, "FORBIDDEN", "only owners and admins can disconnect the workspace's account");
  store.mcpConnections.delete(connection.id);
  for (const entries of store.agentApps.values()) {
    for (const entry of entries) if (entry.connection_id === connection.id) entry.connection_id = null;
  }
  return { removed: true };
}

export const APP_ROUTES: Route[] = [
  route("GET", "/agents/:bot/mcp", ({ store, user, params }) => ({ servers: agentServers(store, user, agentOf(store, user, params.bot ?? "")) })),
  route("PUT", "/agents/:bot/mcp", setAgentServers),
  route("GET", "/mcp/servers", listServers),
  route("GET", "/mcp/connections", listConnections),
  route("POST", "/mcp/connections/start", startConnection),
  route("DELETE", "/mcp/connections/:connection", disconnect),
];

// ---- the sign-in page -------------------------------------------------------------------------------

/** Connects (or reconnects) the account a finished sign-in allowed. */
export function connectAccount(store: Store, signIn: { server_id: string; org_id: string; owner_type: "USER" | "WORKSPACE"; user_id: string }, label: string) {
  const existing = accountOf(store, signIn.server_id, signIn.org_id, signIn.owner_type, signIn.user_id);
  if (existing) {
    existing.status = "ACTIVE";
    existing.account_label = label;
    return existing;
  }
  const connection: McpConnectionRecord = {
    id: randomUUID(),
    server_id: signIn.server_id,
    org_id: signIn.org_id,
    owner_type: signIn.owner_type,
    user_id: signIn.owner_type === "USER" ? signIn.user_id : null,
    status: "ACTIVE",
    account_label: label,
    created_at: store.iso(),
  };
  store.mcpConnections.set(connection.id, connection);
  return connection;
}

export const escapeHtml = (value: string) =>
  value.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c] as string);

/** A small outside page of the stand-in's own (an app's sign-in, Slack's install). */
export function page(res: ServerResponse, status: number, title: string, body: string): number {
  const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>${escapeHtml(title)}</title><style>body{font:15px/1.5 system-ui,sans-serif;max-width:28rem;margin:12vh auto;padding:0 1rem;color:#1b1b1e}
h1{font-size:22px;font-weight:600}input{font:inherit;width:100%;padding:8px;box-sizing:border-box}button,a.button{font:inherit;padding:8px 16px;margin:12px 8px 0 0;border-radius:999px;border:1px solid #ccc;background:#fff;color:inherit;text-decoration:none;display:inline-block}
button[value=allow],a.button{background:#1b1b1e;color:#fff;border-color:#1b1b1e}</style></head><body>${body}</body></html>`;
  res.writeHead(status, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store", "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'" });
  res.end(html);
  return status;
}

function returnLink(status: string, key: string): string {
  return `vesko://mcp?status=${encodeURIComponent(status)}&server=${encodeURIComponent(key)}`;
}

export async function formBody(req: IncomingMessage): Promise<URLSearchParams> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > 16 * 1024) break;
    chunks.push(chunk as Buffer);
  }
  return new URLSearchParams(Buffer.concat(chunks).toString("utf8"));
}

export const SIGN_IN_PATH = "/connect/";

/**
 * The app's sign-in page: GET shows what is asked, POST allows or denies it and ends on the
 * return link. The state in the address is the only key: it is random, lasts ten minutes and is
 * used once.
 */
export async function handleSignInPage(store: Store, req: IncomingMessage, res: ServerResponse, url: URL): Promise<number> {
  const state = decodeURIComponent(url.pathname.slice(SIGN_IN_PATH.length));
  const signIn = store.mcpSignIns.get(state);
  const definition = signIn ? appById(signIn.server_id) : undefined;
  const user = signIn ? store.users.get(signIn.user_id) : undefined;
  if (!signIn || !definition || !user) return page(res, 404, "Sign-in not found", "<h1>This sign-in link isn't valid.</h1><p>Start connecting the app again in Vesko.</p>");
  const name = escapeHtml(definition.name);
  const finish = (status: string, title: string, text: string) => {
    store.mcpSignIns.delete(state);
    const link = escapeHtml(returnLink(status, definition.key));
    return page(res, 200, title, `<h1>${escapeHtml(title)}</h1><p>${text}</p><p><a class="button" id="return" href="${link}">Return to Vesko</a></p>`);
  };
  if (signIn.expires_at <= store.now()) return finish("expired", "This sign-in took too long", "Go back to Vesko and connect the app again.");
  if (req.method === "GET") {
    const whose = signIn.owner_type === "WORKSPACE" ? "for the whole workspace" : "for you";
    return page(
      res,
      200,
      `Sign in to ${definition.name}`,
      `<h1>Sign in to ${name}</h1><p>Vesko asks to use your ${name} account ${whose}.</p>
<form method="post"><label for="account">Account</label><input id="account" name="account" value="${escapeHtml(user.email)}" maxlength="120">
<button name="decision" value="allow">Allow</button><button name="decision" value="deny">Deny</button></form>`,
    );
  }
  if (req.method !== "POST") return page(res, 405, "Not allowed", "<h1>Not allowed</h1>");
  const form = await formBody(req);
  if (form.get("decision") !== "allow") return finish("denied", `${definition.name} wasn't connected`, "You didn't allow access.");
  const label = (form.get("account") ?? "").trim().slice(0, 120) || user.email;
  connectAccount(store, signIn, label);
  store.changed();
  return finish("connected", `${definition.name} is connected`, "You can go back to Vesko now.");
}
