// The user's workspaces, the chosen one, and pending invitations.

import { useCallback, useMemo, useSyncExternalStore } from "react";
import { apiClient } from "../api/client.js";
import { errorCode } from "../api/errors.js";
import type { OrganizationsApi } from "../api/groups.js";
import type { Invite, Workspace } from "../api/records.js";
import { useResource } from "../api/useResource.js";

export const WORKSPACE_STORAGE_KEY = "vesko.workspace";

function storedChoice(userId: string): string | null {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(WORKSPACE_STORAGE_KEY) ?? "null");
    if (parsed && typeof parsed === "object") {
      const { userId: owner, orgId } = parsed as { userId?: unknown; orgId?: unknown };
      if (owner === userId && typeof orgId === "string") return orgId;
    }
  } catch {
    // Unreadable storage means no stored choice.
  }
  return null;
}

function storeChoice(userId: string, orgId: string): void {
  try {
    localStorage.setItem(WORKSPACE_STORAGE_KEY, JSON.stringify({ userId, orgId }));
  } catch {
    // Without storage the choice lasts for this page only.
  }
}

const ACTIVE = "ACTIVE";

// The workspace chosen in this page, per user, shared by every screen that asks.
const chosenHere = new Map<string, string>();
const choiceListeners = new Set<() => void>();

function subscribeChoice(listener: () => void): () => void {
  choiceListeners.add(listener);
  return () => void choiceListeners.delete(listener);
}

function choose(userId: string, orgId: string): void {
  chosenHere.set(userId, orgId);
  storeChoice(userId, orgId);
  for (const listener of [...choiceListeners]) listener();
}

export function useWorkspaces(userId: string | null | undefined, api: Pick<OrganizationsApi, "list"> = apiClient().organizationsApi) {
  const resource = useResource<Workspace[]>(userId ? `workspaces:${userId}` : null, () => api.list(), { persist: true });
  const { data, setData } = resource;
  const choice = useSyncExternalStore(subscribeChoice, () => (userId ? chosenHere.get(userId) ?? null : null));

  const workspaces = useMemo(() => (data ?? []).filter((w) => w.status === ACTIVE), [data]);
  const chosenId = userId ? (choice ?? storedChoice(userId)) : null;
  const active = workspaces.find((w) => w.id === chosenId) ?? workspaces[0] ?? null;

  const select = useCallback(
    (id: string) => {
      if (userId) choose(userId, id);
    },
    [userId],
  );

  const add = useCallback(
    (workspace: Workspace) => {
      setData((list) => [{ ...workspace, status: ACTIVE }, ...(list ?? []).filter((w) => w.id !== workspace.id)]);
      select(workspace.id);
    },
    [setData, select],
  );

  const joined = useCallback(
    (invite: Invite) =>
      add({
        id: invite.organization_id,
        name: invite.organization_name,
        type: invite.organization_type,
        role: invite.role,
        status: ACTIVE,
        created_at: invite.invited_at,
      }),
    [add],
  );

  return {
    workspaces,
    active,
    select,
    add,
    joined,
    find: (id: string) => workspaces.find((w) => w.id === id),
    loaded: data !== undefined,
    error: data === undefined ? resource.error : undefined,
    reload: resource.reload,
  };
}

/** The first character of the trimmed name in capitals, "W" when blank. */
export function workspaceInitial(name: string | null | undefined): string {
  const first = Array.from((name ?? "").trim())[0];
  return first ? first.toUpperCase() : "W";
}

export function useInvites(api: Pick<OrganizationsApi, "invites" | "acceptInvite" | "declineInvite">, userId: string | null | undefined) {
  const resource = useResource<Invite[]>(userId ?? null, () => api.invites());
  const { setData } = resource;
  const drop = useCallback(
    (invite: Invite) => setData((list) => list?.filter((i) => i.member_id !== invite.member_id)),
    [setData],
  );

  const accept = useCallback(
    async (invite: Invite): Promise<unknown> => {
      try {
        const answer = await api.acceptInvite(invite.member_id);
        drop(invite);
        return answer;
      } catch (error) {
        if (errorCode(error) !== "NOT_FOUND") throw error;
        drop(invite);
        return null;
      }
    },
    [api, drop],
  );

  // The invitation goes only once the service has taken the decline (or it was already gone),
  // so a failed decline leaves it on screen to try again.
  const decline = useCallback(
    async (invite: Invite): Promise<void> => {
      try {
        await api.declineInvite(invite.member_id);
      } catch (error) {
        if (errorCode(error) !== "NOT_FOUND") throw error;
      }
      drop(invite);
    },
    [api, drop],
  );

  return { invites: resource.data ?? [], loaded: resource.data !== undefined, accept, decline };
}
