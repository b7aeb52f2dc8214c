// The marketplace's apps tab: every app of the catalogue with its account slots, and which bots
// of the workspace may use it.
import { useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { McpConnection, McpServer, Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { useAppConnect } from "../../lib/apps/index.js";
import { canManageConnections } from "../../lib/desktop/connections.js";
import { useAgents } from "../../lib/hooks/agents.js";
import { Button, ConfirmDialog, ListGroup, ListSkeleton, Notice, SectionPage } from "../../ui/primitives/index.js";
import { AppRow } from "./AppRow.js";
import "./apps.css";

export function AppsCatalog({ workspace }: { workspace: Workspace }) {
  const api = apiClient();
  const apps = useResource<McpServer[]>(`mcp-catalog:${workspace.id}`, () => api.mcpApi.servers(workspace.id));
  const bots = useAgents(api.agentsApi, workspace.id, false);
  const connect = useAppConnect(workspace.id, apps.reload);
  const [removing, setRemoving] = useState<McpConnection | null>(null);

  const catalogue = (apps.data ?? []).filter((app) => app.kind === "CATALOG");
  const manages = canManageConnections(workspace);
  const removingApp = removing ? apps.data?.find((app) => app.id === removing.server_id) : undefined;

  let content;
  if (apps.error && !apps.data) {
    content = (
      <div className="vesko-apps-state">
        <Notice tone="error">{errorMessage(apps.error)}</Notice>
        <Button variant="outline" size="sm" onClick={apps.reload}>
          Try again
        </Button>
      </div>
    );
  } else if (!apps.data) {
    content = <ListSkeleton rows={4} label="Loading apps…" />;
  } else if (catalogue.length === 0) {
    content = <p className="vesko-app-muted">No apps yet. Vesko's team adds them to the catalog.</p>;
  } else {
    content = (
      <ListGroup className="vesko-apps-list">
        {catalogue.map((app) => (
          <AppRow
            key={app.id}
            app={app}
            personal={workspace.type === "INDIVIDUAL"}
            canManageConnections={manages && app.can_connect_workspace}
            busy={connect.busy === app.id}
            onConnect={(owner) => void connect.connect(app, owner)}
            onDisconnect={setRemoving}
            bots={bots.loaded ? bots.agents : undefined}
          />
        ))}
      </ListGroup>
    );
  }

  return (
    <SectionPage title="MCP" subtitle="The apps your crew can work in. Connect an account, then turn the app on in a bot's profile.">
      <div className="vesko-apps">
        {connect.notice && <Notice tone={connect.notice.tone}>{connect.notice.text}</Notice>}
        {content}
      </div>
      {removing && (
        <ConfirmDialog
          title={removingApp ? `Disconnect ${removingApp.name}?` : "Disconnect this app?"}
          text={
            removing.owner_type === "WORKSPACE"
              ? "Bots that use the workspace's account here stop working with it until someone connects it again."
              : "Bots stop using your account here until you connect it again."
          }
          confirmLabel="Disconnect"
          busyLabel="Disconnecting…"
          onConfirm={async () => {
            await api.mcpApi.disconnect(removing.id);
            apps.reload();
            setRemoving(null);
          }}
          onClose={() => setRemoving(null)}
        />
      )}
    </SectionPage>
  );
}
