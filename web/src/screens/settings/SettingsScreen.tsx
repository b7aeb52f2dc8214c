// The settings section: the side menu of tabs beside the page of the tab shown.
import type { Workspace } from "../../lib/api/records.js";
import type { SettingsTab } from "../shell/history.js";
import { settingsTabs } from "../shell/sections.js";
import { BillingPage } from "../billing/BillingPage.js";
import { AboutTab } from "./AboutTab.js";
import { MemoryTab } from "./MemoryTab.js";
import { MembersTab } from "./MembersTab.js";
import { SettingsHeading, SettingsLayout } from "./parts.js";
import { NotificationsTab, VoiceTab } from "./PreferencesTabs.js";
import { ProfileTab } from "./ProfileTab.js";
import { ModelKeysTab } from "./SecurityModelKeys.js";
import { SecurityTab } from "./SecurityTab.js";
import { IntegrationsTab } from "./SlackTeamsTab.js";
import { PublishedBotsTab } from "./PublishedBotsTab.js";
import { UsageTab } from "./UsageTab.js";
import { WorkspacesTab } from "./WorkspacesTab.js";

export interface SettingsScreenProps {
  workspace: Workspace;
  tab: SettingsTab;
  onTabChange(tab: SettingsTab): void;
  onSignOut(): void;
  workspaces: readonly Workspace[];
  onSelectWorkspace(id: string): void;
  onNewWorkspace(): void;
  onWorkspacesChanged?(): void;
}

export function SettingsScreen(props: SettingsScreenProps) {
  return (
    <SettingsLayout tab={props.tab} onTabChange={props.onTabChange}>
      <TabPage key={`${props.tab}:${props.workspace.id}`} {...props} />
    </SettingsLayout>
  );
}

function TabPage({ workspace, tab, onTabChange, onSignOut, ...rest }: SettingsScreenProps) {
  switch (tab) {
    case "profile":
      return <ProfileTab onSignOut={onSignOut} />;
    case "members":
      return <MembersTab workspace={workspace} onOpenBilling={() => onTabChange("billing")} />;
    case "workspaces":
      return <WorkspacesTab workspace={workspace} workspaces={rest.workspaces} onSelect={rest.onSelectWorkspace} onNewWorkspace={rest.onNewWorkspace} onWorkspacesChanged={rest.onWorkspacesChanged} />;
    case "billing":
      return <BillingPage workspace={workspace} />;
    case "integrations":
      return <IntegrationsTab workspace={workspace} />;
    case "notifications":
      return <NotificationsTab />;
    case "voice":
      return <VoiceTab />;
    case "memory":
      return <MemoryTab workspace={workspace} />;
    case "model-keys":
      return <ModelKeysTab workspace={workspace} />;
    case "security":
      return <SecurityTab workspace={workspace} />;
    case "templates":
      return <PublishedBotsTab workspace={workspace} />;
    case "usage":
      return <UsageTab workspace={workspace} onOpenBilling={() => onTabChange("billing")} />;
    case "about":
      return <AboutTab />;
    default:
      return (
        <>
          <SettingsHeading title={settingsTabs.find((entry) => entry.id === tab)?.label ?? "Settings"} />
          <p className="vesko-st-muted">These settings aren't available in this version yet.</p>
        </>
      );
  }
}
