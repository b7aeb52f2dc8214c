// A template's page in one dialog: what it is and does, its versions, and hiring a copy; Manage
// and Report replace the page while they are open, and after a hire whose apps need accounts
// the connect step takes its place.
import { useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { MarketplaceTemplate } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { hasUnconnectedApps, type AgentAppEntry } from "../../lib/apps/index.js";
import { Button, Dialog, ListSkeleton, Notice, Pill, StatusBadge } from "../../ui/index.js";
import { ConnectAppsStep } from "../apps/index.js";
import { useAction } from "../hire/useAction.js";
import { ManageTemplateDialog, ReportDialog } from "./dialogs.js";
import { formatHires, modelLabel, VISIBILITY_SHORT } from "./logic.js";
import { Section, TemplateAvatar, VersionList } from "./parts.js";

export interface TemplateDetailProps {
  templateId: string;
  workspaceId: string;
  workspaceName: string;
  personal: boolean;
  canManageConnections: boolean;
  onClose(): void;
  onHired(agentId: string): void;
  onChanged(): void;
}

type View = { kind: "page" } | { kind: "manage" } | { kind: "report" } | { kind: "connect"; agentId: string };

export function TemplateDetail(props: TemplateDetailProps) {
  const { templateId, onClose, onHired, onChanged } = props;
  const api = apiClient();
  const loaded = useResource<MarketplaceTemplate>(`marketplace-template:${templateId}`, () => api.marketplaceApi.get(templateId));
  const template = loaded.data;
  const [view, setView] = useState<View>({ kind: "page" });
  const [info, setInfo] = useState<string | null>(null);
  const hire = useAction();

  if (template && view.kind === "manage") {
    return (
      <ManageTemplateDialog template={template} personal={props.personal} onClose={() => setView({ kind: "page" })}
        onChanged={(next) => {
          loaded.setData(() => next);
          onChanged();
        }}
        onDeleted={() => {
          onChanged();
          onClose();
        }} />
    );
  }
  if (template && view.kind === "report") {
    return (
      <ReportDialog templateId={template.id} templateName={template.name} onClose={() => setView({ kind: "page" })}
        onReported={() => {
          setInfo("Thanks. Vesko's team will take a look.");
          setView({ kind: "page" });
        }} />
    );
  }

  const hireNow = (chosen: MarketplaceTemplate) =>
    hire.run(async () => {
      const { agent_id } = await api.marketplaceApi.install(chosen.id, { org_id: props.workspaceId });
      let needsAccounts = false;
      if (chosen.latest.mcp_servers.length > 0) {
        try {
          const { servers } = await api.mcpApi.agentServers(agent_id);
          needsAccounts = hasUnconnectedApps(servers as AgentAppEntry[]);
        } catch {
          // The bot is hired; its apps can be connected from its profile.
        }
      }
      if (needsAccounts) setView({ kind: "connect", agentId: agent_id });
      else onHired(agent_id);
    });

  if (view.kind === "connect") {
    const done = () => onHired(view.agentId);
    return (
      <Dialog label={template?.name ?? "Template"} onClose={done} className="vesko-mk-dialog" style={{ width: 680 }}>
        <ConnectAppsStep botId={view.agentId} botName={template?.name ?? ""} workspaceId={props.workspaceId} canManageConnections={props.canManageConnections} onDone={done} />
      </Dialog>
    );
  }

  return (
    <Dialog label={template?.name ?? "Template"} onClose={onClose} dismissOnBackdrop={!hire.busy} className="vesko-mk-dialog" style={{ width: 680 }}>
      {template ? (
        <TemplatePage template={template} {...props} info={info} hire={hire} onHire={() => void hireNow(template)}
          onManage={() => setView({ kind: "manage" })} onReport={() => setView({ kind: "report" })} />
      ) : loaded.error ? (
        <div className="vesko-mk-load-error">
          <p role="alert">{errorMessage(loaded.error)}</p>
          <Button variant="outline" size="sm" onClick={loaded.reload}>Try again</Button>
        </div>
      ) : (
        <ListSkeleton rows={3} label="Loading…" />
      )}
    </Dialog>
  );
}

function TemplatePage({ template, workspaceName, info, hire, onHire, onManage, onReport }: TemplateDetailProps & {
  template: MarketplaceTemplate;
  info: string | null;
  hire: ReturnType<typeof useAction>;
  onHire(): void;
  onManage(): void;
  onReport(): void;
}) {
  const latest = template.latest;
  const tools = useNames("tools-catalog", latest.tools.length > 0, () => apiClient().toolsApi.catalog());
  const apps = useNames("mcp-servers", latest.mcp_servers.length > 0, () => apiClient().mcpApi.servers() as Promise<Array<{ key: string; name: string }>>);
  const official = template.source === "OFFICIAL";
  return (
    <div className="vesko-mk-detail">
      <header className="vesko-mk-detail-head">
        <TemplateAvatar template={template} size={64} state="talking" />
        <div className="vesko-mk-grow">
          <h2 className="vesko-mk-detail-name">{template.name}</h2>
          <p className="vesko-mk-detail-title">{template.title}</p>
          <p className="vesko-mk-muted">
            {official ? "By Vesko" : `Shared by ${template.publisher}`} · {formatHires(template.install_count)} · Version {template.latest_version}
          </p>
        </div>
      </header>
      <div className="vesko-mk-badges">
        {official ? <Pill strong>Official</Pill> : <Pill>{VISIBILITY_SHORT[template.visibility]}</Pill>}
        {template.category ? <Pill>{template.category.name}</Pill> : null}
        <Pill>Model: {modelLabel(latest.model)}</Pill>
        {template.status === "HIDDEN" ? <StatusBadge tone="stuck">Taken down</StatusBadge> : null}
      </div>
      {template.description ? <p className="vesko-mk-description">{template.description}</p> : null}
      <Section title="Instructions">
        <pre className="vesko-mk-instructions">{latest.instruction}</pre>
      </Section>
      {latest.tools.length > 0 ? (
        <Section title="Extra tools">
          <div className="vesko-mk-chips">{latest.tools.map((key) => <Pill key={key} size="sm">{tools.get(key) ?? key}</Pill>)}</div>
        </Section>
      ) : null}
      {latest.mcp_servers.length > 0 ? (
        <Section title="Connected apps">
          <div className="vesko-mk-chips">{latest.mcp_servers.map(({ server }) => <Pill key={server} size="sm">{apps.get(server) ?? server}</Pill>)}</div>
          <p className="vesko-mk-muted">After hiring, connect your own account to each one.</p>
        </Section>
      ) : null}
      {template.versions.length > 0 ? (
        <Section title="Versions">
          <VersionList versions={template.versions} />
        </Section>
      ) : null}
      {info ? <Notice>{info}</Notice> : null}
      {hire.error ? <Notice tone="error">{hire.error}</Notice> : null}
      <div className="vesko-mk-actions">
        <Button onClick={onHire} disabled={hire.busy || template.status !== "ACTIVE"}>{hire.busy ? "Hiring…" : `Hire into ${workspaceName}`}</Button>
        {template.can_manage ? <Button variant="outline" onClick={onManage} disabled={hire.busy}>Manage</Button> : null}
        <span className="vesko-mk-grow" />
        <Button variant="danger" size="sm" onClick={onReport} disabled={hire.busy}>Report</Button>
      </div>
      <p className="vesko-mk-muted">You get your own copy. Change its name, instructions or anything else after hiring.</p>
    </div>
  );
}

/** Names by key from a catalogue, loaded only when something is to be named. */
function useNames(key: string, wanted: boolean, load: () => Promise<Array<{ key: string; name: string }>>): Map<string, string> {
  const { data } = useResource(wanted ? key : null, load);
  return new Map((data ?? []).map((entry) => [entry.key, entry.name]));
}
