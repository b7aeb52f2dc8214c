// For the test pages served by the stand-in: sign in as the seeded user and pick a workspace.
import { useEffect, useState } from "react";
import { apiClient, type Workspace } from "../src/lib/api/index.js";

/** The chosen workspace once signed in (the first one unless `pick` chooses), or the failure's text. */
export function useSeededWorkspace(pick: (list: Workspace[]) => Workspace | undefined = (list) => list[0]) {
  const [workspace, setWorkspace] = useState<Workspace | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    const api = apiClient();
    void (async () => {
      try {
        api.session.save(await api.authApi.login({ email: "demo@vesko.test", password: "vesko-demo-2026" }));
        setWorkspace(pick(await api.organizationsApi.list()) ?? null);
      } catch (e) {
        setError(e instanceof Error ? e.message : String(e));
      }
    })();
    // Once per page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return { workspace, error };
}
