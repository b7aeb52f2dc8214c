// What a bot may use: the tools every bot has, optional tools, built-in apps, the workspace's
// other apps with the account each one uses, and the actions allowed without asking.

import { useCallback, useRef, useState } from "react";
import { apiClient, errorMessage, type ApiGroups, type McpServer } from "../../lib/api/index.js";
import { useResource } from "../../lib/api/useResource.js";
import { responseCache, type ResponseCache } from "../../lib/api/cache.js";
import { useAppConnect } from "../../lib/apps/index.js";
import { Button, ListSkeleton, Notice, Pill, Switch, Tooltip } from "../../ui/primitives/index.js";
import { ErrorLine } from "../common/parts.js";
import { CachedImage } from "../../ui/CachedImage.js";

export interface BotTool {
  key: string;
  name: string;
  description: string;
  enabled: boolean;
}
export interface BotTools {
  system: BotTool[];
  optional: BotTool[];
}
export interface BotPermission {
  id: string;
  scope_type: string;
  scope_key: string;
}
type AppRow = McpServer & { tools?: { name: string; title?: string; description?: string; read_only?: boolean }[]; connection?: { account_label?: string; owner_type?: string } | null };
type Pending = Readonly<Record<string, boolean>>;

/** The optional tools that are on after tool `key` is switched to `value`, in listed order. */
export function toolKeysAfter(optional: readonly BotTool[], pending: Pending, key: string, value: boolean): string[] {
  return optional.filter((tool) => (tool.key === key ? value : (pending[tool.key] ?? tool.enabled))).map((tool) => tool.key);
}

/**
 * The apps list a save sends after app `id` is switched or given an account: the bot's own apps
 * that are on (and `id` itself). Only `id` carries a `connection_id`, and only when an account
 * was chosen ("None" is ""); the service keeps the account of every app sent without one. Sending
 * the other apps' ids would make the service judge accounts nobody changed, and an account a
 * fellow editor attached on their own is not the caller's to name.
 */
export function appsSaveBody(servers: readonly AppRow[], pending: Pending, id: string, change: { enabled?: boolean; connectionId?: string }) {
  return servers
    .filter((s) => !s.built_in)
    .filter((s) => s.id === id || (pending[s.id] ?? s.enabled ?? false))
    .map((s) => {
      const enabled = s.id === id && change.enabled !== undefined ? change.enabled : (pending[s.id] ?? s.enabled ?? false);
      const chosen = s.id === id && change.connectionId !== undefined;
      return { server_id: s.id, enabled, allowed_tools: s.allowed_tools ?? null, ...(chosen ? { connection_id: change.connectionId } : {}) };
    });
}

export function permissionLabel(permission: BotPermission, tools: BotTools | undefined, servers: readonly AppRow[]): string {
  if (permission.scope_type === "MCP_SERVER") return `Everything on ${servers.find((s) => s.key === permission.scope_key)?.name ?? permission.scope_key}`;
  return [...(tools?.system ?? []), ...(tools?.optional ?? [])].find((t) => t.key === permission.scope_key)?.name ?? permission.scope_key;
}

type Apis = Pick<ApiGroups, "toolsApi" | "mcpApi">;

/**
 * Warms the caches of the Tools and apps page: each of its four answers that the cache does not
 * hold yet is loaded through the cache's shared in-flight fetch and kept. Failures are ignored;
 * the page loads again when it opens.
 */
export function prefetchBotTools(botId: string, workspaceId: string | null, { toolsApi, mcpApi }: Apis, cache: ResponseCache = responseCache): void {
  const loads: [string, () => Promise<unknown>][] = [
    [`agent-tools:${botId}:0`, () => toolsApi.agentTools(botId)],
    [`agent-permissions:${botId}:0`, () => toolsApi.permissions(botId)],
    [`agent-mcp:${botId}`, () => mcpApi.agentServers(botId)],
  ];
  if (workspaceId) loads.push([`mcp-catalog:${workspaceId}`, () => mcpApi.servers(workspaceId)]);
  for (const [key, load] of loads) {
    if (cache.read(key) !== undefined) continue;
    cache.share(key, load).then((value) => cache.write(key, value), () => {});
  }
}

export function BotToolsSection({ botId, canEdit, workspaceId, canConnectWorkspace = false, apis = apiClient() }: { botId: string; canEdit: boolean; workspaceId: string | null; canConnectWorkspace?: boolean; apis?: Apis }) {
  const { toolsApi, mcpApi } = apis;
  const [refresh, setRefresh] = useState(0);
  const tools = useResource<BotTools>(`agent-tools:${botId}:${refresh}`, () => toolsApi.agentTools(botId) as Promise<BotTools>);
  const permissions = useResource<BotPermission[]>(`agent-permissions:${botId}:${refresh}`, () => toolsApi.permissions(botId));
  const apps = useResource<{ servers: AppRow[] }>(`agent-mcp:${botId}`, () => mcpApi.agentServers(botId) as Promise<{ servers: AppRow[] }>);
  const catalog = useResource<McpServer[]>(workspaceId ? `mcp-catalog:${workspaceId}` : null, () => mcpApi.servers(workspaceId!));
  const [savedTools, setSavedTools] = useState<BotTools | null>(null);
  const [savedApps, setSavedApps] = useState<AppRow[] | null>(null);
  const [pending, setPending] = useState<Pending>({});
  // Each key stays busy until its own save settles, whatever other saves do meanwhile.
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const connect = useAppConnect(workspaceId, () => {
    setSavedApps(null);
    apps.reload();
    catalog.reload();
  });

  const shownTools = savedTools ?? tools.data;
  const servers = savedApps ?? apps.data?.servers;

  const mark = (key: string, on: boolean) =>
    setBusy((set) => {
      const next = new Set(set);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });
  const unpend = (key: string) =>
    setPending((p) => {
      const { [key]: _, ...rest } = p;
      return rest;
    });

  /** Queues a save after the ones before it, whatever their outcome. */
  const enqueue = useCallback(<T,>(key: string, save: () => Promise<T>, done: (answer: T) => void) => {
    mark(key, true);
    setError(null);
    const run = queue.current.then(save).then(done, (failure: unknown) => setError(errorMessage(failure)));
    queue.current = run.finally(() => {
      unpend(key);
      mark(key, false);
    });
  }, []);

  // Saves read the newest answers and pending values when they start, so a later switch carries
  // the earlier one whether that one is still pending or already answered.
  const latest = useRef({ pending, tools: shownTools, servers });
  latest.current = { pending, tools: shownTools, servers };

  const switchTool = (key: string, value: boolean) => {
    if (!shownTools) return;
    setPending((p) => ({ ...p, [key]: value }));
    enqueue(key, () => toolsApi.setAgentTools(botId, { tool_keys: toolKeysAfter(latest.current.tools?.optional ?? [], latest.current.pending, key, value) }) as Promise<BotTools>, setSavedTools);
  };

  const changeApp = (id: string, change: { enabled?: boolean; connectionId?: string }) => {
    if (!servers) return;
    if (change.enabled !== undefined) setPending((p) => ({ ...p, [id]: change.enabled! }));
    enqueue(id, () => mcpApi.setAgentServers(botId, { servers: appsSaveBody(latest.current.servers ?? [], latest.current.pending, id, change) }) as Promise<{ servers: AppRow[] }>, (answer) => setSavedApps(answer.servers));
  };

  const removePermission = (id: string) =>
    enqueue(id, () => toolsApi.removePermission(botId, id), () => {
      setSavedTools(null);
      setRefresh((n) => n + 1);
    });

  const anyBusy = busy.size > 0;
  const builtIn = (servers ?? []).filter((s) => s.built_in);
  const others = (servers ?? []).filter((s) => !s.built_in);

  return (
    <section className="vesko-tools" aria-label="Tools">
      <h3 className="vesko-tools-title">Tools</h3>
      {!shownTools ? (
        tools.error ? <ErrorLine>{errorMessage(tools.error)}</ErrorLine> : <ListSkeleton rows={2} label="Loading tools…" />
      ) : (
        <>
          <div className="vesko-tools-pills">
            {shownTools.system.map((tool) => (
              <Tooltip key={tool.key} label={tool.description}>
                <span tabIndex={0}><Pill size="sm">{tool.name}</Pill></span>
              </Tooltip>
            ))}
          </div>
          <p className="vesko-muted">Every bot has these.</p>
          {shownTools.optional.length > 0 && (
            <ul className="vesko-tools-list">
              {shownTools.optional.map((tool) => (
                <li key={tool.key} className="vesko-tools-row">
                  <div className="vesko-tools-text">
                    <span>{tool.name}</span>
                    <span className="vesko-muted">{tool.description}</span>
                  </div>
                  <Switch checked={pending[tool.key] ?? tool.enabled} label={`Let it use ${tool.name}`} disabled={!canEdit || busy.has(tool.key)} onChange={(v) => switchTool(tool.key, v)} />
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      {!servers ? (
        apps.error ? <ErrorLine>{errorMessage(apps.error)}</ErrorLine> : <ListSkeleton rows={3} label="Loading apps…" />
      ) : (
        <>
          {builtIn.map((app) => (
            <div key={app.id} className="vesko-tools-box">
              <div className="vesko-tools-app-head">
                {app.icon_url && <CachedImage src={app.icon_url} width={20} height={20} />}
                <span>{app.name}</span>
                <Pill size="sm">Built in</Pill>
              </div>
              <p className="vesko-muted">{app.description}</p>
              <div className="vesko-tools-pills" role="list" aria-label={`${app.name} tools`}>
                {(app.tools ?? []).map((tool) => (
                  <span role="listitem" key={tool.name} title={tool.description}>
                    <Pill size="sm">{`${tool.title || tool.name}${tool.read_only ? "" : " · asks first"}`}</Pill>
                  </span>
                ))}
              </div>
            </div>
          ))}
          {others.length > 0 && (
            <ul className="vesko-tools-list">
              {others.map((app) => (
                <AppServerRow
                  key={app.id}
                  server={{ ...app, enabled: pending[app.id] ?? app.enabled }}
                  accounts={catalog.data?.find((c) => c.id === app.id)}
                  canEdit={canEdit}
                  canConnectWorkspace={canConnectWorkspace}
                  busy={busy.has(app.id) || connect.busy === app.id}
                  onToggle={(enabled) => changeApp(app.id, { enabled })}
                  onPick={(connectionId) => changeApp(app.id, { connectionId })}
                  onConnect={(owner) => void connect.connect({ id: app.id, name: app.name, key: app.key }, owner, botId)}
                />
              ))}
            </ul>
          )}
        </>
      )}
      {connect.notice && <Notice tone={connect.notice.tone}>{connect.notice.text}</Notice>}
      {(permissions.data?.length ?? 0) > 0 && (
        <>
          <h4 className="vesko-tools-title">Allowed without asking you</h4>
          <ul className="vesko-tools-list">
            {permissions.data!.map((p) => (
              <li key={p.id} className="vesko-tools-row">
                <span className="vesko-ellipsis">{permissionLabel(p, shownTools, servers ?? [])}</span>
                <Button size="sm" variant="secondary" disabled={anyBusy} onClick={() => removePermission(p.id)}>{busy.has(p.id) ? "Removing…" : "Ask me again"}</Button>
              </li>
            ))}
          </ul>
        </>
      )}
      {error && <ErrorLine>{error}</ErrorLine>}
    </section>
  );
}

export function AppServerRow({ server, accounts, canEdit, canConnectWorkspace, busy, onToggle, onPick, onConnect }: { server: AppRow; accounts: McpServer | undefined; canEdit: boolean; canConnectWorkspace: boolean; busy: boolean; onToggle: (enabled: boolean) => void; onPick: (connectionId: string) => void; onConnect: (owner: "USER" | "WORKSPACE") => void }) {
  const oauth = server.auth_type === "OAUTH";
  const workspace = accounts?.workspace_connection?.status === "ACTIVE" ? accounts.workspace_connection : null;
  const personal = accounts?.personal_connection?.status === "ACTIVE" ? accounts.personal_connection : null;
  const current = server.connection_id ?? "";
  const someoneElse = current !== "" && current !== workspace?.id && current !== personal?.id;
  const reconnect = server.needs_connection === "reconnect";
  const usable = server.usable !== false;
  const description = usable ? server.description : reconnect ? "Its account expired. Reconnect it to keep using it." : "Needs an account before the bot can use it.";
  const label = (base: string, account: { account_label?: string | null } | null) => (account ? `${base}${account.account_label ? ` · ${account.account_label}` : ""}` : base);
  return (
    <li className="vesko-tools-row vesko-tools-app">
      <div className="vesko-tools-text">
        <span className="vesko-tools-app-head">
          {server.icon_url && <CachedImage src={server.icon_url} width={20} height={20} style={{ opacity: server.enabled && usable ? 1 : 0.5 }} />}
          {server.name}
        </span>
        <span className={usable ? "vesko-muted" : "vesko-tools-stuck"}>{description}</span>
        {oauth && server.enabled && (
          <select aria-label={`${server.name} account`} value={current} disabled={!canEdit || busy} onChange={(event) => onPick(event.target.value)}>
            <option value="">None</option>
            {workspace && <option value={workspace.id}>{label("Workspace", workspace)}</option>}
            {personal && <option value={personal.id}>{label("Yours", personal)}</option>}
            {someoneElse && <option value={current}>{server.connection?.account_label || "Someone else's own account"}</option>}
          </select>
        )}
        {!usable && canEdit && (
          <span className="vesko-tools-connect">
            <Button size="sm" variant="secondary" disabled={busy} onClick={() => onConnect("USER")}>{reconnect && server.connection?.owner_type === "USER" ? "Reconnect yours" : "Connect yours"}</Button>
            {canConnectWorkspace && (
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => onConnect("WORKSPACE")}>{reconnect && server.connection?.owner_type === "WORKSPACE" ? "Reconnect the workspace's" : "Connect the workspace's"}</Button>
            )}
          </span>
        )}
      </div>
      <Switch checked={!!server.enabled} label={`Let it use ${server.name}`} disabled={!canEdit || busy} onChange={onToggle} />
    </li>
  );
}
