// The apps a new bot may use: the workspace's catalogue apps, a switch for each usable one and a
// browser sign-in for the others. The builder and onboarding both hold the picks.
import { useEffect, useRef } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { McpServer, Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { appChoice, appUsable, catalogApps, useAppConnect, type AppChoice } from "../../lib/apps/index.js";
import { canManageConnections } from "../../lib/desktop/index.js";
import { Button, ListSkeleton, Switch } from "../../ui/index.js";

export function AppPicker({ workspace, picks, onChange }: {
  workspace: Pick<Workspace, "id" | "type" | "role">;
  picks: readonly AppChoice[];
  onChange(picks: AppChoice[]): void;
}) {
  const servers = useResource<McpServer[]>(`mcp-servers:${workspace.id}`, () => apiClient().mcpApi.servers(workspace.id));
  const connect = useAppConnect(workspace.id, () => servers.reload());
  const lastStarted = useRef<string | null>(null);
  const apps = catalogApps(servers.data ?? []);

  // An app whose sign-in came back usable is picked at once.
  useEffect(() => {
    const id = lastStarted.current;
    if (!id) return;
    const app = apps.find((a) => a.id === id);
    if (!app || !appUsable(app)) return;
    lastStarted.current = null;
    if (!picks.some((p) => p.id === id)) onChange([...picks, appChoice(app)]);
  }, [apps, picks, onChange]);

  const manage = canManageConnections(workspace);
  let body;
  if (servers.error && !servers.data) body = <p role="alert" className="vesko-w-error">{errorMessage(servers.error)}</p>;
  else if (!servers.data) body = <ListSkeleton rows={2} avatar label="Loading apps" />;
  else if (apps.length === 0) body = <p className="vesko-w-note">No apps to connect yet. It can still browse the web on its computer.</p>;
  else {
    body = (
      <div role="list" aria-label="Apps" className="vesko-a-list">
        {apps.map((app) => {
          const usable = appUsable(app);
          const picked = picks.some((p) => p.id === app.id);
          const opening = connect.busy === app.id;
          const start = (owner: "USER" | "WORKSPACE") => {
            lastStarted.current = app.id;
            void connect.connect(app, owner);
          };
          return (
            <div role="listitem" key={app.id} className="vesko-a-row">
              <span className="vesko-w-tile" aria-hidden="true">{app.icon || app.name.charAt(0)}</span>
              <span className="vesko-a-text">
                <span className="vesko-a-name">{app.name}</span>
                <br />
                <span className="vesko-a-line">{usable ? app.description || "Connected" : "Not connected yet"}</span>
              </span>
              {usable ? (
                <Switch label={`Give it ${app.name}`} checked={picked}
                  onChange={(on: boolean) => onChange(on ? [...picks.filter((p) => p.id !== app.id), appChoice(app)] : picks.filter((p) => p.id !== app.id))} />
              ) : (
                <span className="vesko-w-row">
                  <Button size="sm" variant="outline" disabled={opening} onClick={() => start("USER")}>{opening ? "Opening…" : "Connect"}</Button>
                  {manage ? <Button size="sm" variant="outline" disabled={opening} onClick={() => start("WORKSPACE")}>For the workspace</Button> : null}
                </span>
              )}
            </div>
          );
        })}
      </div>
    );
  }
  return (
    <section className="vesko-w-section">
      <h2>Apps it can use</h2>
      {body}
      {connect.notice ? <p role={connect.notice.tone === "error" ? "alert" : "status"} className={connect.notice.tone === "error" ? "vesko-w-error" : "vesko-w-info"}>{connect.notice.text}</p> : null}
    </section>
  );
}

