// Which bots of the workspace may use one app, and which may use it without asking first.
import { useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { Agent, McpServer } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { agentServerBody, needsReconnect, type AgentAppEntry } from "../../lib/apps/index.js";
import { Icon } from "../../ui/Icon.js";
import { botColour } from "../../ui/mascot/characters.js";
import { CrewAvatar } from "../../ui/mascot/CrewAvatar.js";
import { ListSkeleton, Notice, Switch } from "../../ui/primitives/index.js";

type AccessApp = Pick<McpServer, "id" | "key" | "name" | "personal_connection" | "workspace_connection">;
type AccessBot = Pick<Agent, "id" | "name" | "icon" | "access_type">;
interface Permission {
  id: string;
  scope_type: string;
  scope_key: string;
}

export function AppBotAccess({ app, bots }: { app: AccessApp; bots: readonly AccessBot[] }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="vesko-app-bots">
      <button type="button" className="vesko-app-bots-toggle" aria-expanded={open} onClick={() => setOpen((now) => !now)}>
        <Icon name="crew" size={16} />
        Bots that can use {app.name}
        <Icon name={open ? "chevron-down" : "chevron-right"} size={14} />
      </button>
      {open &&
        (bots.length === 0 ? (
          <p className="vesko-app-muted">No bots in this workspace yet.</p>
        ) : (
          <table className="vesko-app-bots-table">
            <thead>
              <tr>
                <th scope="col">Bot</th>
                <th scope="col" style={{ width: 86 }}>Can use</th>
                <th scope="col" style={{ width: 100 }}>Without asking</th>
              </tr>
            </thead>
            <tbody>
              {bots.map((bot) => (
                <AppBotAccessRow key={bot.id} app={app} bot={bot} />
              ))}
            </tbody>
          </table>
        ))}
    </div>
  );
}

/** The account a bot switched onto an app uses when it has none yet: the workspace's, else the user's. */
function accountToUse(app: AccessApp): string | undefined {
  if (app.workspace_connection?.status === "ACTIVE") return app.workspace_connection.id;
  if (app.personal_connection?.status === "ACTIVE") return app.personal_connection.id;
  return undefined;
}

export function AppBotAccessRow({ app, bot }: { app: AccessApp; bot: AccessBot }) {
  const api = apiClient();
  const servers = useResource<{ servers: AgentAppEntry[] }>(`agent-mcp:${bot.id}`, () => api.mcpApi.agentServers(bot.id));
  const permissions = useResource<Permission[]>(`agent-permissions:${bot.id}:0`, () => api.toolsApi.permissions(bot.id));
  const [pending, setPending] = useState<{ kind: "use" | "ask"; value: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);

  const entry = servers.data?.servers.find((candidate) => candidate.id === app.id);
  const permission = permissions.data?.find((p) => p.scope_type === "MCP_SERVER" && p.scope_key === app.key);
  const editable = bot.access_type !== "VIEWER";
  const canUse = pending?.kind === "use" ? pending.value : Boolean(entry?.enabled);
  const withoutAsking = pending?.kind === "ask" ? pending.value : permission !== undefined;

  const change = async (kind: "use" | "ask", value: boolean, work: () => Promise<void>) => {
    if (pending) return;
    setPending({ kind, value });
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setPending(null);
    }
  };

  const setUse = (value: boolean) =>
    change("use", value, async () => {
      const rows = servers.data?.servers ?? [];
      const connectionId = value && entry && !entry.connection_id ? accountToUse(app) : undefined;
      const body = agentServerBody(rows, new Map([[app.id, { enabled: value, connectionId }]]), "enabled");
      const answer = (await api.mcpApi.setAgentServers(bot.id, { servers: body }));
      servers.setData(() => answer);
    });

  const setAsk = (value: boolean) =>
    change("ask", value, async () => {
      if (value) {
        const answer = await api.toolsApi.grantPermission(bot.id, { scope_type: "MCP_SERVER", scope_key: app.key });
        permissions.setData(() => answer);
      } else if (permission) {
        await api.toolsApi.removePermission(bot.id, permission.id);
        permissions.setData((list) => list?.filter((p) => p.id !== permission.id));
      }
    });

  const warning = entry && !entry.usable && canUse ? (needsReconnect(entry) ? "Its account expired" : "Needs an account to use it") : null;
  const loadError = !servers.data && servers.error ? errorMessage(servers.error) : null;
  const shownError = error ?? loadError;
  const loading = !servers.data && !servers.error;

  return (
    <>
      <tr className="vesko-app-bot-row">
        <td>
          <span className="vesko-app-bot">
            <CrewAvatar color={botColour(bot)} size={30} />
            <span className="vesko-app-bot-text">
              <span className="vesko-app-bot-name">{bot.name}</span>
              {warning && <span className="vesko-app-warning">{warning}</span>}
            </span>
          </span>
        </td>
        {loading ? (
          <td colSpan={2}>
            <ListSkeleton rows={1} label={`Loading ${bot.name}`} />
          </td>
        ) : (
          <>
            <td>
              <Switch label={`${bot.name} can use ${app.name}`} checked={canUse} disabled={!editable || !entry || pending !== null} onChange={(next) => void setUse(next)} />
            </td>
            <td>
              <Switch
                label={`${bot.name} uses ${app.name} without asking`}
                checked={withoutAsking}
                disabled={!editable || !canUse || !permissions.data || pending !== null}
                onChange={(next) => void setAsk(next)}
              />
            </td>
          </>
        )}
      </tr>
      {shownError && (
        <tr>
          <td colSpan={3}>
            <Notice tone="error">{shownError}</Notice>
          </td>
        </tr>
      )}
    </>
  );
}
