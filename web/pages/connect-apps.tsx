// Test page: the step after a hire that connects the new bot's apps, against the stand-in that
// serves it. Signs in as the seeded user and shows the step for the bot named by `?bot=`.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/ui/theme/index.css";
import { startApiClient } from "../src/lib/api/index.js";
import { canManageConnections } from "../src/lib/desktop/connections.js";
import { ConnectAppsStep } from "../src/screens/apps/index.js";
import { useSeededWorkspace } from "./seeded.js";

const params = new URLSearchParams(location.search);
startApiClient({ apiUrl: location.origin });

function Page() {
  const { workspace, error } = useSeededWorkspace();
  const [done, setDone] = useState(false);
  if (error) return <p role="alert">{error}</p>;
  if (!workspace) return <p>Signing in…</p>;
  if (done) return <p>Step done</p>;
  return (
    <div style={{ minHeight: "100vh", padding: "48px 16px", boxSizing: "border-box", background: "var(--vesko-bg)", color: "var(--vesko-text)" }}>
      <ConnectAppsStep
        botId={params.get("bot") ?? "bot-mira"}
        botName={params.get("name") ?? "Mira"}
        workspaceId={workspace.id}
        canManageConnections={canManageConnections(workspace)}
        onDone={() => setDone(true)}
      />
    </div>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
