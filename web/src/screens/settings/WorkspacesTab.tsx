// The workspaces the user belongs to: the current one in detail, switching, and invites.
import { apiClient, useSession } from "../../lib/api/client.js";
import type { Workspace, WorkspaceDetail } from "../../lib/api/records.js";
import { ROLE_LABELS, WORKSPACE_TYPE_LABELS } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { formatLongDate } from "../../lib/format/dates.js";
import { useInvites } from "../../lib/hooks/index.js";
import { Button, InitialsTile, StatusBadge, workspaceInitials } from "../../ui/primitives/index.js";
import { InviteRow } from "../onboarding/InviteRow.js";
import { SettingsCard, SettingsHeading } from "./parts.js";

export interface WorkspacesTabProps {
  workspace: Workspace;
  workspaces: readonly Workspace[];
  onSelect(id: string): void;
  onNewWorkspace(): void;
  onWorkspacesChanged?(): void;
}

export function WorkspacesTab({ workspace, workspaces, onSelect, onNewWorkspace, onWorkspacesChanged }: WorkspacesTabProps) {
  const userId = useSession()?.user.id ?? null;
  const api = apiClient().organizationsApi;
  const invites = useInvites(api, userId);
  const detail = useResource<WorkspaceDetail>(`workspace:${workspace.id}`, () => api.detail(workspace.id));
  const pending = invites.invites;
  return (
    <>
      <SettingsHeading title="Workspaces" actions={<Button size="sm" onClick={onNewWorkspace}>New workspace</Button>} />
      <WorkspaceSummary workspace={workspace} members={detail.data?.members.length} />
      <section className="vesko-st-stack" aria-label="All workspaces">
        <h2 className="vesko-st-card-title">All workspaces</h2>
        <div className="vesko-st-list">
          {workspaces.map((item) => {
            const current = item.id === workspace.id;
            return (
              <div key={item.id} className="vesko-st-member" role="group" aria-label={item.name}>
                <InitialsTile initials={workspaceInitials(item.name)} active={current} />
                <div className="vesko-st-member-text">
                  <p className="vesko-st-member-name">{item.name}</p>
                  <p className="vesko-st-muted">{typeLabel(item.type)} · {ROLE_LABELS[item.role]}</p>
                </div>
                {current ? <StatusBadge tone="neutral">Current</StatusBadge> : <Button size="sm" variant="outline" onClick={() => onSelect(item.id)}>Switch</Button>}
              </div>
            );
          })}
        </div>
      </section>
      {pending.length > 0 ? (
        <section className="vesko-st-stack" aria-label="Invites">
          <h2 className="vesko-st-card-title">Invites</h2>
          {pending.map((invite) => (
            <InviteRow key={invite.member_id} invite={invite} accept={invites.accept} decline={invites.decline} onJoined={() => onWorkspacesChanged?.()} />
          ))}
        </section>
      ) : null}
    </>
  );
}

/** The type label; a company workspace, which has none of its own, reads "Company". */
const typeLabel = (type: string) => (WORKSPACE_TYPE_LABELS as Record<string, string>)[type] ?? type;

export function WorkspaceSummary({ workspace, members }: { workspace: Workspace; members: number | undefined }) {
  const owner = workspace.role === "OWNER";
  return (
    <SettingsCard>
      <section className="vesko-st-stack" aria-label="This workspace">
        <div className="vesko-st-identity">
          <InitialsTile initials={workspaceInitials(workspace.name)} size="lg" active />
          <div className="vesko-st-grow">
            <p className="vesko-st-name">{workspace.name}</p>
            <p className="vesko-st-muted">Renaming a workspace isn't available yet.</p>
          </div>
        </div>
        <dl className="vesko-st-facts">
          <dt>Type</dt><dd>{typeLabel(workspace.type)}</dd>
          <dt>Your role</dt><dd>{ROLE_LABELS[workspace.role]}</dd>
          <dt>Created</dt><dd>{formatLongDate(workspace.created_at)}</dd>
          <dt>Members</dt><dd>{members ?? "…"}</dd>
        </dl>
        <div className="vesko-st-row">
          <Button size="sm" variant="danger" disabled>{owner ? "Delete workspace" : "Leave workspace"}</Button>
          <p className="vesko-st-muted">{owner ? "Deleting" : "Leaving"} a workspace isn't available yet.</p>
        </div>
      </section>
    </SettingsCard>
  );
}
