// The workspace's own content beside its bots: group chats, departments of the crew list, pins,
// the shared memory, and the user's notifications (routines are routes-routines.ts). Each route
// checks the login, the workspace and the role, and every id it names: a group, department or
// bot of another workspace answers as missing.
import { randomUUID } from "node:crypto";
import { agentOf, isManager, managedWorkspace, route, workspaceOf, type Route } from "./access.ts";
import { fail, idList, integer, oneOf, optionalText, queryText, text, type Context } from "./http.ts";
import type { DepartmentRecord, GroupRecord, PinRecord, Store, User } from "./store.ts";

const NAME_MAX = 80;
const DEPARTMENT_NAME_MAX = 60;
const MEMORY_MAX = 4000;
export const GROUP_BOTS = { min: 2, max: 10 } as const;

// ---- group chats ------------------------------------------------------------------------------

function groupOf(store: Store, user: User, groupId: string): GroupRecord {
  const group = store.groups.get(groupId);
  if (!group || !store.activeMembership(user.id, group.org_id)) return fail(404, "NOT_FOUND", "group not found");
  return group;
}

function canManageGroup(store: Store, user: User, group: GroupRecord): boolean {
  const member = store.activeMembership(user.id, group.org_id);
  return group.created_by === user.id || (member !== undefined && isManager(member.role));
}

function managedGroup(store: Store, user: User, groupId: string): GroupRecord {
  const group = groupOf(store, user, groupId);
  if (!canManageGroup(store, user, group)) fail(403, "FORBIDDEN", "you can't manage this group");
  return group;
}

function groupRecord(store: Store, user: User, group: GroupRecord) {
  return {
    id: group.id,
    org_id: group.org_id,
    name: group.name,
    reply_mode: group.reply_mode,
    lead_bot_id: group.lead_bot_id,
    bots: group.bot_ids.flatMap((id) => {
      const bot = store.agents.get(id);
      return bot ? [{ id: bot.id, name: bot.name, title: bot.title }] : [];
    }),
    people: group.user_ids.flatMap((id) => {
      const person = store.users.get(id);
      const member = store.activeMembership(id, group.org_id);
      if (!person || !member) return [];
      return [{ id, name: [person.first_name, person.last_name].filter(Boolean).join(" ") || person.email, role: member.role }];
    }),
    can_manage: canManageGroup(store, user, group),
    created_at: group.created_at,
  };
}

/** Bots of the group's workspace the caller can reach; any other id answers as a missing bot. */
function groupBots(store: Store, user: User, orgId: string, ids: string[]): string[] {
  for (const id of ids) if (agentOf(store, user, id).org_id !== orgId) fail(404, "AGENT_NOT_FOUND", "agent not found");
  return ids;
}

function groupPeople(store: Store, orgId: string, ids: string[]): string[] {
  for (const id of ids) if (!store.activeMembership(id, orgId)) fail(404, "NOT_FOUND", "user not found");
  return ids;
}

function checkGroupShape(group: Pick<GroupRecord, "bot_ids" | "reply_mode" | "lead_bot_id">): void {
  if (group.bot_ids.length < GROUP_BOTS.min || group.bot_ids.length > GROUP_BOTS.max) {
    fail(400, "VALIDATION_ERROR", `a group has ${GROUP_BOTS.min} to ${GROUP_BOTS.max} bots`);
  }
  if (group.reply_mode === "LEAD" && (!group.lead_bot_id || !group.bot_ids.includes(group.lead_bot_id))) {
    fail(400, "VALIDATION_ERROR", "the lead bot must be one of the group's bots");
  }
}

function listGroups({ store, user, query }: Context) {
  const { workspace } = workspaceOf(store, user, queryText(query, "org_id"));
  return [...store.groups.values()].filter((group) => group.org_id === workspace.id).map((group) => groupRecord(store, user, group));
}

function createGroup({ store, user, body }: Context) {
  const orgId = text(body, "org_id");
  workspaceOf(store, user, orgId);
  const group: GroupRecord = {
    id: randomUUID(),
    org_id: orgId,
    name: text(body, "name", { max: NAME_MAX }),
    reply_mode: body.reply_mode === undefined ? "AUTO" : oneOf(body, "reply_mode", ["AUTO", "LEAD"] as const),
    lead_bot_id: optionalText(body, "lead_bot_id") || null,
    bot_ids: groupBots(store, user, orgId, idList(body, "bot_ids")),
    user_ids: groupPeople(store, orgId, idList(body, "user_ids", [])),
    created_by: user.id,
    created_at: store.iso(),
  };
  if (!group.user_ids.includes(user.id)) group.user_ids.unshift(user.id);
  checkGroupShape(group);
  store.groups.set(group.id, group);
  store.emit("groups_changed", orgId);
  return groupRecord(store, user, group);
}

function changeGroup(store: Store, user: User, group: GroupRecord, change: Partial<GroupRecord>) {
  const next = { ...group, ...change };
  checkGroupShape(next);
  Object.assign(group, next);
  store.emit("groups_changed", group.org_id);
  return groupRecord(store, user, group);
}

function updateGroup({ store, user, params, body }: Context) {
  const group = managedGroup(store, user, params.group ?? "");
  const change: Partial<GroupRecord> = {};
  if (body.name !== undefined) change.name = text(body, "name", { max: NAME_MAX });
  if (body.reply_mode !== undefined) change.reply_mode = oneOf(body, "reply_mode", ["AUTO", "LEAD"] as const);
  if (body.lead_bot_id !== undefined) change.lead_bot_id = optionalText(body, "lead_bot_id") || null;
  if (Object.keys(change).length === 0) fail(400, "INVALID_REQUEST_BODY", "name or reply_mode is required");
  return changeGroup(store, user, group, change);
}

function removeGroup({ store, user, params }: Context) {
  const group = managedGroup(store, user, params.group ?? "");
  store.groups.delete(group.id);
  store.histories.delete(`group:${group.id}`);
  for (const department of store.departments.values()) department.group_ids = department.group_ids.filter((id) => id !== group.id);
  store.emit("groups_changed", group.org_id);
  dropPinOf(store, group.org_id, "group", group.id);
  return { removed: true };
}

function addGroupMembers({ store, user, params, body }: Context) {
  const group = managedGroup(store, user, params.group ?? "");
  if (body.bot_ids === undefined && body.user_ids === undefined) fail(400, "INVALID_REQUEST_BODY", "bot_ids or user_ids is required");
  const bots = body.bot_ids === undefined ? [] : groupBots(store, user, group.org_id, idList(body, "bot_ids"));
  const people = body.user_ids === undefined ? [] : groupPeople(store, group.org_id, idList(body, "user_ids"));
  return changeGroup(store, user, group, {
    bot_ids: [...new Set([...group.bot_ids, ...bots])],
    user_ids: [...new Set([...group.user_ids, ...people])],
  });
}

function removeGroupBot({ store, user, params }: Context) {
  const group = managedGroup(store, user, params.group ?? "");
  const bot = params.bot ?? "";
  if (!group.bot_ids.includes(bot)) fail(404, "AGENT_NOT_FOUND", "agent not found");
  return changeGroup(store, user, group, {
    bot_ids: group.bot_ids.filter((id) => id !== bot),
    lead_bot_id: group.lead_bot_id === bot ? null : group.lead_bot_id,
    reply_mode: group.lead_bot_id === bot ? "AUTO" : group.reply_mode,
  });
}

function removeGroupPerson({ store, user, params }: Context) {
  const person = params.user ?? "";
  // Anyone in a group may leave it; removing someone else takes a manager.
  const group = person === user.id ? groupOf(store, user, params.group ?? "") : managedGroup(store, user, params.group ?? "");
  if (!group.user_ids.includes(person)) fail(404, "NOT_FOUND", "user not found");
  return changeGroup(store, user, group, { user_ids: group.user_ids.filter((id) => id !== person) });
}

/** The group chat's history, for its people; the chat socket keeps it under "group:{id}". */
function groupMessages({ store, user, params }: Context) {
  const group = groupOf(store, user, params.group ?? "");
  if (!group.user_ids.includes(user.id)) fail(403, "FORBIDDEN", "you are not in this group");
  return { messages: [...(store.histories.get(`group:${group.id}`) ?? [])], has_more: false };
}

// ---- departments ------------------------------------------------------------------------------

function departmentOf(store: Store, user: User, departmentId: string, manage: boolean): DepartmentRecord {
  const department = store.departments.get(departmentId);
  if (!department || !store.activeMembership(user.id, department.org_id)) return fail(404, "NOT_FOUND", "department not found");
  if (manage) managedWorkspace(store, user, department.org_id, "departments");
  return department;
}

function listDepartments({ store, user, query }: Context) {
  const { workspace, member } = workspaceOf(store, user, queryText(query, "org_id"));
  const departments = [...store.departments.values()]
    .filter((department) => department.org_id === workspace.id)
    .sort((a, b) => a.position - b.position || a.name.localeCompare(b.name))
    .map(({ org_id: _org, ...fields }) => fields);
  return { departments, can_manage: isManager(member.role) };
}

function createDepartment({ store, user, body }: Context) {
  const orgId = text(body, "org_id");
  managedWorkspace(store, user, orgId, "departments");
  const position = [...store.departments.values()].filter((department) => department.org_id === orgId).length;
  const department: DepartmentRecord = {
    id: randomUUID(),
    org_id: orgId,
    name: text(body, "name", { max: DEPARTMENT_NAME_MAX }),
    position,
    bot_ids: [],
    group_ids: [],
  };
  store.departments.set(department.id, department);
  store.emit("departments_changed", orgId);
  const { org_id: _org, ...fields } = department;
  return fields;
}

function departmentAnswer(store: Store, department: DepartmentRecord) {
  store.emit("departments_changed", department.org_id);
  const { org_id: _org, ...fields } = department;
  return fields;
}

function updateDepartment({ store, user, params, body }: Context) {
  const department = departmentOf(store, user, params.department ?? "", true);
  department.name = text(body, "name", { max: DEPARTMENT_NAME_MAX });
  return departmentAnswer(store, department);
}

function removeDepartment({ store, user, params }: Context) {
  const department = departmentOf(store, user, params.department ?? "", true);
  store.departments.delete(department.id);
  store.emit("departments_changed", department.org_id);
  dropPinOf(store, department.org_id, "department", department.id);
  return { removed: true };
}

/** A bot or group of the department's workspace; a department holds each at most once. */
function placeItem(place: boolean, kind: "bot" | "group") {
  return ({ store, user, params }: Context) => {
    const department = departmentOf(store, user, params.department ?? "", true);
    const id = params.id ?? "";
    if (kind === "bot" && store.agents.get(id)?.org_id !== department.org_id) fail(404, "AGENT_NOT_FOUND", "agent not found");
    if (kind === "group" && store.groups.get(id)?.org_id !== department.org_id) fail(404, "NOT_FOUND", "group not found");
    const field = kind === "bot" ? "bot_ids" : "group_ids";
    if (place) {
      // An item sits in one department at a time.
      for (const other of store.departments.values()) {
        if (other.org_id === department.org_id) other[field] = other[field].filter((entry) => entry !== id);
      }
      department[field].push(id);
    } else {
      if (!department[field].includes(id)) fail(404, "NOT_FOUND", `${kind} is not in this department`);
      department[field] = department[field].filter((entry) => entry !== id);
    }
    return departmentAnswer(store, department);
  };
}

// ---- pins -------------------------------------------------------------------------------------

const PIN_KINDS = ["bot", "group", "department"] as const;

/** The workspace's one ordered pin list, shared by everyone in it; the caller must be a member. */
function pinsOf(store: Store, user: User, orgId: string): PinRecord[] {
  workspaceOf(store, user, orgId);
  const key = orgId;
  let pins = store.pins.get(key);
  if (!pins) store.pins.set(key, (pins = []));
  // Pins of things that are gone are dropped.
  const alive = pins.filter((pin) => pinTargetExists(store, orgId, pin));
  if (alive.length !== pins.length) store.pins.set(key, (pins = alive));
  return pins;
}

function pinTargetExists(store: Store, orgId: string, pin: PinRecord): boolean {
  const target = pin.kind === "bot" ? store.agents.get(pin.id) : pin.kind === "group" ? store.groups.get(pin.id) : store.departments.get(pin.id);
  return target?.org_id === orgId;
}

/** Takes a removed item's pin out of the list and tells the workspace. */
function dropPinOf(store: Store, orgId: string, kind: PinRecord["kind"], id: string): void {
  const pins = store.pins.get(orgId);
  const at = pins?.findIndex((pin) => pin.kind === kind && pin.id === id) ?? -1;
  if (!pins || at < 0) return;
  pins.splice(at, 1);
  store.emit("pins_changed", orgId);
}

function pinField(store: Store, orgId: string, value: unknown): PinRecord {
  const item = (value ?? {}) as Record<string, unknown>;
  const pin = { kind: oneOf(item, "kind", PIN_KINDS), id: text(item, "id") };
  if (!pinTargetExists(store, orgId, pin)) {
    fail(404, pin.kind === "bot" ? "AGENT_NOT_FOUND" : "NOT_FOUND", `${pin.kind === "bot" ? "agent" : pin.kind} not found`);
  }
  return pin;
}

function pinsAnswer(store: Store, orgId: string, pins: PinRecord[]) {
  store.emit("pins_changed", orgId);
  return pins.map((pin) => ({ ...pin }));
}

function listPins({ store, user, query }: Context) {
  const { workspace } = workspaceOf(store, user, queryText(query, "org_id"));
  return pinsOf(store, user, workspace.id).map((pin) => ({ ...pin }));
}

function addPin({ store, user, body }: Context) {
  const orgId = text(body, "org_id");
  const pins = pinsOf(store, user, orgId);
  const pin = pinField(store, orgId, body);
  if (!pins.some((entry) => entry.kind === pin.kind && entry.id === pin.id)) pins.push(pin);
  return pinsAnswer(store, orgId, pins);
}

function orderPins({ store, user, body }: Context) {
  const orgId = text(body, "org_id");
  const pins = pinsOf(store, user, orgId);
  if (!Array.isArray(body.items)) return fail(400, "INVALID_REQUEST_BODY", "items must be a list");
  const items = body.items.map((item) => pinField(store, orgId, item));
  const same = (a: PinRecord, b: PinRecord) => a.kind === b.kind && a.id === b.id;
  if (items.length !== pins.length || !pins.every((pin) => items.some((item) => same(item, pin)))) {
    fail(400, "VALIDATION_ERROR", "items must hold every pin once");
  }
  pins.splice(0, pins.length, ...items);
  return pinsAnswer(store, orgId, pins);
}

function removePin({ store, user, params, query }: Context) {
  const orgId = queryText(query, "org_id");
  const pins = pinsOf(store, user, orgId);
  const at = pins.findIndex((pin) => pin.kind === params.kind && pin.id === params.id);
  if (at < 0) fail(404, "NOT_FOUND", "pin not found");
  pins.splice(at, 1);
  return pinsAnswer(store, orgId, pins);
}

// ---- the shared memory ------------------------------------------------------------------------

function memoryOverview({ store, user, query }: Context) {
  const { workspace } = workspaceOf(store, user, queryText(query, "org_id"));
  const q = (query.get("q") ?? "").trim().toLowerCase();
  const matches = (content: string) => q === "" || content.toLowerCase().includes(q);
  const items = [...store.memories.values()];
  return {
    shared: items.filter((item) => item.agent_id === null && item.org_id === workspace.id && matches(item.content)),
    bots: store
      .agentsOf(workspace.id)
      .filter((agent) => store.accessTo(user, agent) !== null)
      .map((agent) => ({
        id: agent.id,
        agent_id: agent.id,
        name: agent.name,
        title: agent.title,
        icon: agent.icon,
        memories: items.filter((item) => item.agent_id === agent.id && matches(item.content)),
      })),
  };
}

function addSharedMemory({ store, user, body }: Context) {
  const orgId = text(body, "org_id");
  managedWorkspace(store, user, orgId, "the shared memory");
  return store.addMemory({ agent_id: null, org_id: orgId, content: text(body, "content", { max: MEMORY_MAX }), shared: true });
}

function wipeSharedMemory({ store, user, query }: Context) {
  const { workspace } = managedWorkspace(store, user, queryText(query, "org_id"), "the shared memory");
  for (const item of store.memories.values()) if (item.agent_id === null && item.org_id === workspace.id) store.memories.delete(item.id);
  return { removed: true };
}

// ---- notifications ----------------------------------------------------------------------------

function listNotifications({ store, user, query }: Context) {
  const limit = query.has("limit") ? integer(Number(query.get("limit")), "limit", 1, 100) : 30;
  const before = query.get("before");
  const mine = [...store.notifications.values()]
    .filter((note) => note.user_id === user.id && (!before || note.created_at < before))
    .sort((a, b) => b.created_at.localeCompare(a.created_at) || b.id.localeCompare(a.id));
  return {
    notifications: mine.slice(0, limit).map(({ user_id: _user, ...fields }) => fields),
    unread: store.unreadOf(user.id),
    has_more: mine.length > limit,
  };
}

function markNotificationsRead({ store, user, body }: Context) {
  const ids = idList(body, "ids");
  for (const id of ids) if (store.notifications.get(id)?.user_id !== user.id) fail(404, "NOT_FOUND", "notification not found");
  return { unread: store.markNotificationsRead(user.id, ids) };
}

function registerDevice({ body }: Context) {
  text(body, "token", { max: 4096 });
  return { registered: true };
}

export const WORKSPACE_ROUTES: Route[] = [
  route("GET", "/memory", memoryOverview),
  route("POST", "/memory", addSharedMemory),
  route("DELETE", "/memory/shared", wipeSharedMemory),

  route("GET", "/groups", listGroups),
  route("POST", "/groups", createGroup),
  route("PATCH", "/groups/:group", updateGroup),
  route("DELETE", "/groups/:group", removeGroup),
  route("POST", "/groups/:group/members", addGroupMembers),
  route("GET", "/groups/:group/messages", groupMessages),
  route("DELETE", "/groups/:group/bots/:bot", removeGroupBot),
  route("DELETE", "/groups/:group/people/:user", removeGroupPerson),

  route("GET", "/departments", listDepartments),
  route("POST", "/departments", createDepartment),
  route("PATCH", "/departments/:department", updateDepartment),
  route("DELETE", "/departments/:department", removeDepartment),
  route("PUT", "/departments/:department/bots/:id", placeItem(true, "bot")),
  route("DELETE", "/departments/:department/bots/:id", placeItem(false, "bot")),
  route("PUT", "/departments/:department/groups/:id", placeItem(true, "group")),
  route("DELETE", "/departments/:department/groups/:id", placeItem(false, "group")),

  route("GET", "/pins", listPins),
  route("POST", "/pins", addPin),
  route("PUT", "/pins", orderPins),
  route("DELETE", "/pins/:kind/:id", removePin),

  route("GET", "/notifications", listNotifications),
  route("GET", "/notifications/unread", ({ store, user }) => ({ unread: store.unreadOf(user.id) })),
  route("POST", "/notifications/read", markNotificationsRead),
  route("POST", "/notifications/read-all", ({ store, user }) => ({ unread: store.markNotificationsRead(user.id) })),
  route("POST", "/notifications/devices", registerDevice),
  route("DELETE", "/notifications/devices", () => ({ removed: true })),
];
