// One app of the catalogue: what it is, its account slots and which bots may use it.
import type { Agent, McpConnection, McpServer } from "../../lib/api/records.js";
import { webLink, type OwnerType } from "../../lib/apps/index.js";
import { Button, Pill, StatusBadge } from "../../ui/primitives/index.js";
import { AppBotAccess } from "./AppBotAccess.js";
import { AppIcon } from "./AppIcon.js";

export interface AppAccountRowProps {
  label: string;
  hint: string;
  connection: McpConnection | null | undefined;
  canConnect: boolean;
  busy: boolean;
  appName: string;
  onConnect(): void;
  onDisconnect(connection: McpConnection): void;
}

export function AppAccountRow({ label, hint, connection, canConnect, busy, appName, onConnect, onDisconnect }: AppAccountRowProps) {
  const active = connection?.status === "ACTIVE";
  return (
    <div role="group" aria-label={`${label} ${appName} account`} className="vesko-app-account">
      <span className="vesko-app-account-label">{label}</span>
      <span className="vesko-app-account-state">
        {connection ? (
          <>
            <StatusBadge tone={active ? "working" : "stuck"}>{active ? "Connected" : "Expired"}</StatusBadge>
            <span className="vesko-app-account-name">{connection.account_label}</span>
          </>
        ) : (
          <span className="vesko-app-muted">{hint}</span>
        )}
      </span>
      <span className="vesko-app-account-actions">
        {canConnect && !active && (
          <Button size="sm" disabled={busy} onClick={onConnect}>
            {busy ? "Opening…" : connection ? "Reconnect" : "Connect"}
          </Button>
        )}
        {connection?.can_remove && (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => onDisconnect(connection)}>
            Disconnect
          </Button>
        )}
      </span>
    </div>
  );
}

export interface AppRowProps {
  app: McpServer;
  /** The workspace is a personal one: it has no shared accounts. */
  personal: boolean;
  canManageConnections: boolean;
  busy: boolean;
  onConnect(owner: OwnerType): void;
  onDisconnect(connection: McpConnection): void;
  bots?: readonly Agent[];
}

export function AppRow({ app, personal, canManageConnections, busy, onConnect, onDisconnect, bots }: AppRowProps) {
  const docs = webLink(app.docs_url);
  const active = app.personal_connection?.status === "ACTIVE" || app.workspace_connection?.status === "ACTIVE";
  const oauth = app.auth_type === "OAUTH";
  const showWorkspace = !personal && (canManageConnections || Boolean(app.workspace_connection));
  return (
    <div className="vesko-app-row" role="group" aria-label={app.name}>
      <div className="vesko-app-top">
        <AppIcon name={app.name} icon={app.icon} iconUrl={app.icon_url} active={active} />
        <div className="vesko-app-text">
          <div className="vesko-app-title">
            <span className="vesko-app-name">{app.name}</span>
            {app.category && <Pill size="sm">{app.category}</Pill>}
            {docs && (
              <a className="vesko-app-docs" href={docs} target="_blank" rel="noopener noreferrer">
                Docs
              </a>
            )}
            {!oauth && <StatusBadge tone="working">No sign-in needed</StatusBadge>}
          </div>
          {app.description && <p className="vesko-app-description">{app.description}</p>}
        </div>
      </div>
      {oauth && app.connectable !== false && (
        <div className="vesko-app-slots">
          {showWorkspace && (
            <AppAccountRow
              label="Workspace"
              hint="Shared by everyone in the workspace."
              connection={app.workspace_connection}
              canConnect={canManageConnections}
              busy={busy}
              appName={app.name}
              onConnect={() => onConnect("WORKSPACE")}
              onDisconnect={onDisconnect}
            />
          )}
          <AppAccountRow
            label="Yours"
            hint={personal ? "Connect your account so your bots can use it." : "Your own account, used only when you chat."}
            connection={app.personal_connection}
            canConnect
            busy={busy}
            appName={app.name}
            onConnect={() => onConnect("USER")}
            onDisconnect={onDisconnect}
          />
        </div>
      )}
      {oauth && app.connectable === false && <p className="vesko-app-slots vesko-app-muted">Not ready for sign-in yet. Vesko's team is setting it up.</p>}
      {bots && <AppBotAccess app={app} bots={bots} />}
    </div>
  );
}
