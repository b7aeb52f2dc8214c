// The templates published from the workspace, each with its version, hires and open reports,
// and the way to manage one.
import { useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { MarketplaceTemplate, Workspace } from "../../lib/api/records.js";
import { useResource } from "../../lib/api/useResource.js";
import { Button, StatusBadge } from "../../ui/index.js";
import { formatHires, ManageTemplateDialog, openReportsLabel, TemplateAvatar, VISIBILITY_SHORT } from "../marketplace/index.js";
import { ResourceView, SettingsHeading } from "./parts.js";

export function PublishedBotsTab({ workspace }: { workspace: Workspace }) {
  const [refresh, setRefresh] = useState(0);
  const [managing, setManaging] = useState<MarketplaceTemplate | null>(null);
  const mine = useResource<MarketplaceTemplate[]>(`marketplace-mine:${workspace.id}:${refresh}`, () => apiClient().marketplaceApi.mine(workspace.id));
  const personal = workspace.type === "INDIVIDUAL";
  return (
    <>
      <SettingsHeading title="Published bots" subtitle={`Bots shared from ${workspace.name}. To share one, open the bot's profile and choose Publish to marketplace.`} />
      <ResourceView resource={mine} loadingLabel="Loading published bots…" render={(templates) =>
        templates.length === 0 ? (
          <p className="vesko-st-muted">Nothing published from this workspace yet.</p>
        ) : (
          <div className="vesko-st-list">
            {templates.map((template) => (
              <div key={template.id} className="vesko-st-member" role="group" aria-label={template.name}>
                <TemplateAvatar template={template} size={32} still />
                <div className="vesko-st-member-text">
                  <p className="vesko-st-member-name">{template.name}</p>
                  <p className="vesko-st-muted">v{template.latest_version} · {formatHires(template.install_count)}{openReportsLabel(template.open_reports)}</p>
                </div>
                {template.status === "HIDDEN" ? (
                  <StatusBadge tone="stuck">Taken down by Vesko</StatusBadge>
                ) : personal ? null : (
                  <StatusBadge tone="neutral">{VISIBILITY_SHORT[template.visibility]}</StatusBadge>
                )}
                {template.can_manage ? <Button size="sm" variant="outline" onClick={() => setManaging(template)}>Manage</Button> : null}
              </div>
            ))}
          </div>
        )} />
      {managing ? (
        <ManageTemplateDialog template={managing} personal={personal} onClose={() => setManaging(null)}
          onChanged={(next) => {
            setManaging((open) => (open ? { ...open, ...next } : open));
            setRefresh((n) => n + 1);
          }}
          onDeleted={() => {
            setManaging(null);
            setRefresh((n) => n + 1);
          }} />
      ) : null}
    </>
  );
}
