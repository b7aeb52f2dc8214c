// Test page: the marketplace's pieces against the stand-in that serves it, signed in as the
// seeded user in their team workspace. `?view=publish` lists the user's bots with Publish
// (the dialog a bot's profile opens), then the workspace's published bots and its team
// catalogue; `?view=catalog` shows the Bots tab alone (the benchmark's page); `?view=upgrade&bot=`
// opens the upgrade dialog of that bot (which a bot's profile opens).
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/ui/theme/index.css";
import { apiClient, startApiClient, type Agent } from "../src/lib/api/index.js";
import { BotsCatalog, PublishDialog, UpgradeDialog } from "../src/screens/marketplace/index.js";
import { PublishedBotsTab } from "../src/screens/settings/PublishedBotsTab.js";
import { Button } from "../src/ui/index.js";
import { useSeededWorkspace } from "./seeded.js";

const params = new URLSearchParams(location.search);
startApiClient({ apiUrl: location.origin });

function Page() {
  const { workspace, error } = useSeededWorkspace((list) => list.find((w) => w.type === "TEAM"));
  const [bots, setBots] = useState<Agent[]>([]);
  const [publishing, setPublishing] = useState<Agent | null>(null);
  const [published, setPublished] = useState(0);
  useEffect(() => {
    if (workspace) void apiClient().agentsApi.list(workspace.id).then(setBots);
  }, [workspace]);
  if (error) return <p role="alert">{error}</p>;
  if (!workspace) return <p>Signing in…</p>;
  const frame = { height: "100vh", boxSizing: "border-box" as const, background: "var(--vesko-bg)", color: "var(--vesko-text)", display: "flex", flexDirection: "column" as const, overflow: "auto" };
  if (params.get("view") === "upgrade") {
    const bot = bots.find((b) => b.id === params.get("bot"));
    if (!bot) return <p>Loading the bot…</p>;
    return <div style={frame}>{published < 0 ? null : <UpgradeDialog agent={bot} onClose={() => {}} onUpgraded={() => setPublished(-1)} />}{published < 0 ? <p>Upgraded</p> : null}</div>;
  }
  if (params.get("view") === "catalog") {
    return <div style={frame}><BotsCatalog workspace={workspace} onHired={() => {}} /></div>;
  }
  return (
    <div style={{ ...frame, padding: 24, gap: 16 }}>
      <div role="group" aria-label="Your bots" style={{ display: "flex", gap: 8, flexWrap: "wrap" }}>
        {bots.map((bot) => <Button key={bot.id} variant="outline" onClick={() => setPublishing(bot)}>Publish {bot.name}</Button>)}
      </div>
      {publishing ? (
        <PublishDialog agent={publishing} personal={false} onClose={() => setPublishing(null)}
          onPublished={() => {
            setPublishing(null);
            setPublished((n) => n + 1);
          }} />
      ) : null}
      <PublishedBotsTab key={`mine-${published}`} workspace={workspace} />
      <BotsCatalog key={`catalog-${published}`} workspace={workspace} onHired={() => {}} />
    </div>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
