// The crew list's groups, departments and pins, its layout, and the crew section's view state.

import { useCallback, useState, type SetStateAction } from "react";
import { apiClient } from "../api/client.js";
import type { ApiGroups } from "../api/groups.js";
import type { Department, Group, Pin } from "../api/records.js";
import { useResource } from "../api/useResource.js";
import { useWorkspaceFollow } from "./follow.js";

export type PinKind = Pin["kind"];

/** The element at `from` moved to `to` (clamped); the same list when nothing moves. */
export function moveItem<T>(list: readonly T[], from: number, to: number): readonly T[] {
  if (from === to || from < 0 || from >= list.length) return list;
  const next = list.slice();
  const [item] = next.splice(from, 1);
  next.splice(Math.max(0, Math.min(to, next.length)), 0, item as T);
  return next;
}

function byPosition(a: Department, b: Department): number {
  return a.position - b.position || a.name.localeCompare(b.name);
}

export interface CrewLayout {
  pinned: { kind: PinKind; id: string }[];
  departments: { department: Department; pinned: boolean; botIds: string[]; groupIds: string[] }[];
  botIds: string[];
  groupIds: string[];
}

export function crewLayout({
  botIds,
  groups,
  departments,
  pins,
}: {
  botIds: readonly string[];
  groups: readonly Pick<Group, "id">[];
  departments: readonly Department[];
  pins: readonly Pin[];
}): CrewLayout {
  const bots = new Set(botIds);
  const groupIds = groups.map((g) => g.id);
  const groupSet = new Set(groupIds);
  const departmentSet = new Set(departments.map((d) => d.id));
  const exists = (pin: Pin) =>
    pin.kind === "bot" ? bots.has(pin.id) : pin.kind === "group" ? groupSet.has(pin.id) : departmentSet.has(pin.id);
  const pinned = pins.filter(exists).map(({ kind, id }) => ({ kind, id }));
  const isPinned = (kind: PinKind, id: string) => pinned.some((p) => p.kind === kind && p.id === id);

  const placedBots = new Set<string>();
  const placedGroups = new Set<string>();
  const sorted = [...departments].sort(byPosition).map((department) => {
    department.bot_ids.forEach((id) => placedBots.add(id));
    department.group_ids.forEach((id) => placedGroups.add(id));
    return {
      department,
      pinned: isPinned("department", department.id),
      botIds: department.bot_ids.filter((id) => bots.has(id) && !isPinned("bot", id)),
      groupIds: department.group_ids.filter((id) => groupSet.has(id) && !isPinned("group", id)),
    };
  });
  return {
    pinned,
    departments: sorted,
    botIds: botIds.filter((id) => !placedBots.has(id) && !isPinned("bot", id)),
    groupIds: groupIds.filter((id) => !placedGroups.has(id) && !isPinned("group", id)),
  };
}

type CrewApis = Pick<ApiGroups, "groupsApi" | "departmentsApi" | "pinsApi">;
interface DepartmentList {
  departments: Department[];
  can_manage: boolean;
}

export function useCrewSpaces(org: string | null | undefined, apis: CrewApis = apiClient()) {
  const { groupsApi, departmentsApi, pinsApi } = apis;
  const groups = useResource<Group[]>(org ? `groups:${org}` : null, () => groupsApi.list(org!));
  const departments = useResource<DepartmentList>(org ? `departments:${org}` : null, () => departmentsApi.list(org!));
  const pins = useResource<Pin[]>(org ? `pins:${org}` : null, () => pinsApi.list(org!));
  const setGroups = groups.setData;
  const setDepartments = departments.setData;
  const setPins = pins.setData;

  useWorkspaceFollow(org, true, {
    onGroupsChanged: groups.reload,
    onDepartmentsChanged: departments.reload,
    onPinsChanged: pins.reload,
    onResync: () => {
      groups.reload();
      departments.reload();
      pins.reload();
    },
  });

  const pinList = pins.data ?? [];

  /** A department answer replaces that department and takes its items out of the others. */
  const departmentAnswered = useCallback(
    (answer: Department) =>
      setDepartments((list) => {
        if (!list) return list;
        const others = list.departments
          .filter((d) => d.id !== answer.id)
          .map((d) => ({
            ...d,
            bot_ids: d.bot_ids.filter((id) => !answer.bot_ids.includes(id)),
            group_ids: d.group_ids.filter((id) => !answer.group_ids.includes(id)),
          }));
        return { ...list, departments: [...others, answer].sort(byPosition) };
      }),
    [setDepartments],
  );

  const movePin = useCallback(
    async (from: number, to: number) => {
      if (!org) return;
      const before = pins.data ?? [];
      const moved = moveItem(before, from, to).map((pin, index) => ({ ...pin, position: index }));
      if (moved === before) return;
      setPins(() => moved);
      try {
        const answer = await pinsApi.order(org, moved.map(({ kind, id }) => ({ kind, id })));
        setPins(() => answer);
      } catch (error) {
        setPins(() => before);
        throw error;
      }
    },
    [org, pins.data, pinsApi, setPins],
  );

  return {
    groups: groups.data ?? [],
    groupsLoaded: groups.data !== undefined,
    departments: departments.data?.departments ?? [],
    canManageDepartments: departments.data?.can_manage ?? false,
    pins: pinList,
    reloadGroups: groups.reload,
    createGroup: async (body: Record<string, unknown>) => {
      const group = await groupsApi.create({ ...body, org_id: org });
      setGroups((list) => [group, ...(list ?? []).filter((g) => g.id !== group.id)]);
      return group;
    },
    groupChanged: (group: Group) => setGroups((list) => list?.map((g) => (g.id === group.id ? group : g))),
    groupRemoved: (id: string) => setGroups((list) => list?.filter((g) => g.id !== id)),
    pin: async (kind: PinKind, id: string) => {
      if (!org) return;
      const answer = await pinsApi.add(org, kind, id);
      setPins(() => answer);
    },
    unpin: async (kind: PinKind, id: string) => {
      if (!org) return;
      const answer = await pinsApi.remove(org, kind, id);
      setPins(() => answer);
    },
    isPinned: (kind: PinKind, id: string) => pinList.some((p) => p.kind === kind && p.id === id),
    movePin,
    createDepartment: async (name: string) => {
      if (!org) return;
      const answer = await departmentsApi.create({ org_id: org, name });
      departmentAnswered(answer);
      return answer;
    },
    renameDepartment: async (id: string, name: string) => {
      const answer = await departmentsApi.update(id, { name });
      departmentAnswered(answer);
      return answer;
    },
    deleteDepartment: async (id: string) => {
      await departmentsApi.remove(id);
      setDepartments((list) => list && { ...list, departments: list.departments.filter((d) => d.id !== id) });
      setPins((list) => list?.filter((p) => !(p.kind === "department" && p.id === id)));
    },
    moveToDepartment: async (kind: "bot" | "group", id: string, department: string | null) => {
      const has = (d: Department) => (kind === "bot" ? d.bot_ids : d.group_ids).includes(id);
      if (department) {
        departmentAnswered(await departmentsApi.place(department, kind, id));
        return;
      }
      const current = (departments.data?.departments ?? []).find(has);
      if (current) departmentAnswered(await departmentsApi.unplace(current.id, kind, id));
    },
  };
}

// ---- the crew section's view state ----------------------------------------------------------

export type CrewPanel = "settings" | "computer" | "files" | "pages";

export const CREW_LIST_WIDTH = 272;
export const CREW_TRAY_WIDTH = 380;

export function useCrewState(initialAgent: string | null = null) {
  const [activeAgentId, setActiveAgentId] = useState<string | null>(initialAgent);
  const [activeGroupId, selectGroup] = useState<string | null>(null);
  const [panel, setPanel] = useState<CrewPanel | null>(null);
  const [listOpen, setListOpen] = useState(true);
  const [listWidth, setListWidth] = useState(CREW_LIST_WIDTH);
  const [trayWidth, setTrayWidth] = useState(CREW_TRAY_WIDTH);

  const toggle = useCallback(
    (tab: CrewPanel) => (value: SetStateAction<boolean>) =>
      setPanel((open) => {
        const next = typeof value === "function" ? value(open === tab) : value;
        if (next) return tab;
        return open === tab ? null : open;
      }),
    [],
  );

  return {
    activeAgentId,
    selectAgent: useCallback((id: string | null) => {
      setActiveAgentId(id);
      selectGroup(null);
    }, []),
    activeGroupId,
    selectGroup,
    panel,
    setPanel,
    profileOpen: panel === "settings",
    setProfileOpen: toggle("settings"),
    trayOpen: panel === "computer",
    setTrayOpen: toggle("computer"),
    listOpen,
    setListOpen,
    listWidth,
    setListWidth,
    trayWidth,
    setTrayWidth,
  };
}
