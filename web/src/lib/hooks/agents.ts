// The workspace's bots, kept current from the chat socket's events.

import { useCallback, useEffect, useRef } from "react";
import type { AgentsApi } from "../api/groups.js";
import type { Agent } from "../api/records.js";
import { useResource } from "../api/useResource.js";
import { useWorkspaceFollow } from "./follow.js";

/** Events that come in a burst cause one reload this long after the last of them. */
export const AGENTS_RELOAD_DEBOUNCE_MS = 300;

export function useAgents(api: Pick<AgentsApi, "list">, org: string | null | undefined, live = true) {
  const resource = useResource<Agent[]>(org ? `agents:${org}` : null, () => api.list(org!), { persist: true });
  const { reload, setData, data } = resource;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const later = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      reload();
    }, AGENTS_RELOAD_DEBOUNCE_MS);
  }, [reload]);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  useWorkspaceFollow(org, live, { onAgentsChanged: later, onResync: later });

  return {
    agents: data ?? [],
    loaded: data !== undefined,
    error: data === undefined ? resource.error : undefined,
    reload,
    added: useCallback((agent: Agent) => setData((list) => [agent, ...(list ?? []).filter((a) => a.id !== agent.id)]), [setData]),
    changed: useCallback((agent: Agent) => setData((list) => list?.map((a) => (a.id === agent.id ? agent : a))), [setData]),
    removed: useCallback((id: string) => setData((list) => list?.filter((a) => a.id !== id)), [setData]),
  };
}
