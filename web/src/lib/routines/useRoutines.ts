// The workspace's routines, kept current from the chat socket's routine events.
import { useCallback } from "react";
import { apiClient } from "../api/client";
import type { ApiGroups } from "../api/groups";
import type { Routine } from "../api/records";
import { useResource } from "../api/useResource";
import { useWorkspaceFollow } from "../hooks/follow";
import { putRoutine } from "./runs";

type Calls = Pick<ApiGroups["routinesApi"], "list" | "update">;

export function useRoutines(org: string | null | undefined, { calls, live = true }: { calls?: Calls; live?: boolean } = {}) {
  const api = (): Calls => calls ?? apiClient().routinesApi;
  const resource = useResource<Routine[]>(org ? `routines:${org}` : null, () => api().list(org!));
  const { setData, reload, data } = resource;

  const put = useCallback((routine: Routine) => setData((list) => putRoutine(list ?? [], routine)), [setData]);
  const removed = useCallback((id: string) => setData((list) => list?.filter((r) => r.id !== id)), [setData]);

  useWorkspaceFollow(org, live, {
    onRoutinesChanged: (frame) => {
      const routine = (frame as { routine?: Routine }).routine;
      const id = (frame as { routine_id?: string }).routine_id;
      if (routine) put(routine);
      else if (id) removed(id);
    },
    onResync: reload,
  });

  /** Shows the switch at once, sends it, and takes the answer; a refusal restores the old record. */
  const setEnabled = async (routine: Routine, enabled: boolean): Promise<Routine> => {
    put({ ...routine, enabled, ...(enabled ? { paused_reason: null } : {}) });
    try {
      const saved = await api().update(routine.id, { enabled });
      put(saved);
      return saved;
    } catch (failure) {
      put(routine);
      throw failure;
    }
  };

  return {
    routines: data ?? [],
    loaded: data !== undefined,
    loading: resource.loading,
    error: data === undefined ? resource.error : undefined,
    reload,
    added: put,
    changed: put,
    removed,
    setEnabled,
  };
}

export type RoutinesState = ReturnType<typeof useRoutines>;
