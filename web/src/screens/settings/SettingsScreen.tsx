// The settings section: the side menu of tabs beside the page of the tab shown.
import type { Workspace } from "../../lib/api/records.js";
import type { SettingsTab } from "../shell/history.js";
import { settingsTabs } from "../shell/sections.js";
import { MembersTab } from "./MembersTab.js";
import { SettingsHeading, SettingsLayout } from "./parts.js";
import { ProfileTab } from "./ProfileTab.js";

export interface SettingsScreenProps {
  workspace: Workspace;
  tab: SettingsTab;
  onTabChange(tab: SettingsTab): void;
  onSignOut(): void;
}

export function SettingsScreen({ workspace, tab, onTabChange, onSignOut }: SettingsScreenProps) {
  return (
    <SettingsLayout tab={tab} onTabChange={onTabChange}>
      <TabPage key={`${tab}:${workspace.id}`} workspace={workspace} tab={tab} onTabChange={onTabChange} onSignOut={onSignOut} />
    </SettingsLayout>
  );
}

function TabPage({ workspace, tab, onTabChange, onSignOut }: SettingsScreenProps) {
  switch (tab) {
    case "profile":
      return <ProfileTab onSignOut={onSignOut} />;
    case "members":
      return <MembersTab workspace={workspace} onOpenBilling={() => onTabChange("billing")} />;
    default:
      return (
        <>
          <SettingsHeading title={settingsTabs.find((entry) => entry.id === tab)?.label ?? "Settings"} />
          <p className="vesko-st-muted">These settings aren't available in this version yet.</p>
        </>
      );
  }
}
