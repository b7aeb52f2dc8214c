// Test page: the crew screen against the stand-in service that serves it. Signs in as the seeded
// user, picks the first workspace and shows its crew. `?theme=dark` switches the theme.

import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/ui/theme/index.css";
import { apiClient, startApiClient, type Agent, type Workspace } from "../src/lib/api/index.js";
import { useAgents, useCrewSpaces, useCrewState, useLastMessages } from "../src/lib/hooks/index.js";
import { CrewScreen } from "../src/screens/crew/index.js";
import { crewRowOf } from "../src/screens/shell/crewRows.js";
import { useSeededWorkspace } from "./seeded.js";

const params = new URLSearchParams(location.search);
if (params.get("theme") === "dark") document.documentElement.dataset.theme = "dark";
startApiClient({ apiUrl: location.origin });

function Crew({ workspace }: { workspace: Workspace }) {
  const api = apiClient();
  const agents = useAgents(api.agentsApi, workspace.id);
  const crew = useCrewState();
  const spaces = useCrewSpaces(workspace.id);
  const last = useLastMessages(agents.agents.map((a: Agent) => a.id));
  const members = agents.agents.map((bot) => crewRowOf(bot, last.get(bot.id), null));
  const [header, setHeader] = useState<HTMLElement | null>(null);
  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100vh" }}>
      <div ref={setHeader} data-testid="header" style={{ height: 48, display: "flex", alignItems: "center", padding: "0 12px", background: "var(--vesko-surface)", borderBottom: "1px solid var(--vesko-line)" }} />
      <div style={{ flex: 1, minHeight: 0 }}>
        <CrewScreen agents={agents} members={members} crew={crew} spaces={spaces} workspace={workspace} headerSlot={header} />
      </div>
    </div>
  );
}

function Page() {
  const { workspace, error } = useSeededWorkspace();
  if (error) return <p role="alert">{error}</p>;
  if (!workspace) return <p>Signing in…</p>;
  return <Crew workspace={workspace} />;
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
