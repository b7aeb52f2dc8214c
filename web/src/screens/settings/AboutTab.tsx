// The running copy of the app.
import { useAppVersion } from "../../lib/desktop/updates.js";
import { SettingsCard, SettingsHeading } from "./parts.js";

export function AboutTab() {
  const version = useAppVersion();
  return (
    <>
      <SettingsHeading title="About" subtitle="This copy of the app. New versions download by themselves and ask you to restart." />
      <SettingsCard>
        <div className="vesko-st-row">
          <span className="vesko-st-grow">Version</span>
          <span className="vesko-st-figures">{version}</span>
        </div>
      </SettingsCard>
    </>
  );
}
