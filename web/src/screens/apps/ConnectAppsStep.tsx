// After a template is hired: the apps the new bot works in, with a way to connect an account to
// each one that still needs it.
import { apiClient } from "../../lib/api/client.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { needsReconnect, useAppConnect, type AgentAppEntry } from "../../lib/apps/index.js";
import { Icon } from "../../ui/Icon.js";
import { Button, ListSkeleton, Notice } from "../../ui/primitives/index.js";
import { AppIcon } from "./AppIcon.js";
import "./apps.css";

export interface ConnectAppsStepProps {
  botId: string;
  /** The hired template's name. */
  botName: string;
  workspaceId: string;
  canManageConnections: boolean;
  onDone(): void;
}

export function ConnectAppsStep({ botId, botName, workspaceId, canManageConnections, onDone }: ConnectAppsStepProps) {
  const api = apiClient();
  const list = useResource<{ servers: AgentAppEntry[] }>(`agent-mcp:${botId}`, () => api.mcpApi.agentServers(botId));
  const connect = useAppConnect(workspaceId, list.reload);
  const entries = (list.data?.servers ?? []).filter((entry) => !entry.built_in && entry.enabled);
  const waiting = entries.filter((entry) => !entry.usable).length;

  return (
    <section className="vesko-connect-step" aria-labelledby="connect-step-title">
      <h1 id="connect-step-title" className="vesko-connect-title">
        {botName} is hired
      </h1>
      <p className="vesko-app-muted">
        {waiting > 0
          ? "It works in these apps. Connect an account to each so it can use them; you can also do it later in its profile."
          : "Every app it uses is connected."}
      </p>
      {!list.data && !list.error ? (
        <ListSkeleton rows={2} avatar label="Loading its apps…" />
      ) : (
        <ul className="vesko-connect-list" aria-label="Apps to connect">
          {entries.map((entry) => {
            const name = entry.name ?? entry.id;
            const app = { id: entry.id, name, key: entry.key };
            const starting = connect.busy === entry.id;
            return (
              <li key={entry.id} className="vesko-connect-item">
                <span className={entry.usable ? "vesko-connect-mark vesko-connect-mark-done" : "vesko-connect-mark"} aria-hidden="true">
                  {entry.usable && <Icon name="check" size={14} />}
                </span>
                <AppIcon name={name} icon={entry.icon} iconUrl={entry.icon_url} size="sm" active={Boolean(entry.usable)} />
                <span className="vesko-connect-text">
                  <span className="vesko-app-name">{name}</span>
                  <span className="vesko-app-muted">{entry.usable ? "Connected" : needsReconnect(entry) ? "Its account expired" : "Not connected yet"}</span>
                </span>
                {!entry.usable && (
                  <span className="vesko-app-account-actions">
                    <Button size="sm" disabled={connect.busy !== null} onClick={() => void connect.connect(app, "USER", botId)}>
                      {starting ? "Opening…" : "Connect yours"}
                    </Button>
                    {canManageConnections && (
                      <Button size="sm" variant="outline" disabled={connect.busy !== null} onClick={() => void connect.connect(app, "WORKSPACE", botId)}>
                        For the workspace
                      </Button>
                    )}
                  </span>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {connect.notice && <Notice tone={connect.notice.tone}>{connect.notice.text}</Notice>}
      {list.error !== undefined && !list.data && <Notice tone="error">{errorMessage(list.error)}</Notice>}
      <div className="vesko-connect-foot">
        <Button onClick={onDone}>{waiting > 0 ? "Skip for now" : `Open ${botName}`}</Button>
      </div>
    </section>
  );
}
