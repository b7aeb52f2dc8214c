// REST routes the chat screens call beyond the bots' own routes: changing and forgetting a
// memory by its id (the chat's memory cards) and the files of a chat (pages are in
// routes-pages.ts). Each makes the checks the service makes: a login, membership of the workspace,
// access to the bot, and edit rights for changes. What the caller may not see answers as
// missing, never as forbidden.

import { agentOf, isManager, type Route } from "./access.ts";
import { fail, queryText, text, type Context } from "./http.ts";
import type { ChatFileRecord, Store, User } from "./store.ts";

/** A bot's memory the caller may edit, or a shared memory of a workspace they manage. */
function editableMemory(store: Store, user: User, id: string) {
  const item = store.memories.get(id);
  if (item && item.agent_id === null) {
    // A shared memory: seen by the workspace's members, changed by its owners and admins.
    const member = item.org_id ? store.activeMembership(user.id, item.org_id) : undefined;
    if (!member) return fail(404, "NOT_FOUND", "memory not found");
    if (!isManager(member.role)) fail(403, "FORBIDDEN", "only owners and admins can manage the shared memory");
    return { item };
  }
  // A memory of a bot the caller cannot see answers as missing, never as forbidden.
  const agent = item?.agent_id ? store.agents.get(item.agent_id) : undefined;
  const access = agent ? store.accessTo(user, agent) : undefined;
  if (!item || !agent || !access) return fail(404, "NOT_FOUND", "memory not found");
  if (access === "VIEWER") fail(403, "FORBIDDEN", "you can only view this bot");
  return { item };
}

function updateMemory({ store, user, params, body }: Context) {
  const { item } = editableMemory(store, user, params.memory ?? "");
  const content = text(body, "content", { max: 4000 }).trim();
  if (content === "") fail(400, "VALIDATION_ERROR", "content is required");
  item.content = content;
  item.updated_at = store.iso();
  return item;
}

function forgetMemory({ store, user, params }: Context) {
  const { item } = editableMemory(store, user, params.memory ?? "");
  store.memories.delete(item.id);
  return { removed: true };
}

/** The memory routes by id; they follow the static /memory paths in the route table. */
export const CHAT_ROUTES: Route[] = [
  { method: "PATCH", pattern: "/memory/:memory", access: "user", handle: updateMemory },
  { method: "DELETE", pattern: "/memory/:memory", access: "user", handle: forgetMemory },
];

// ---- the files of a chat ----------------------------------------------------------------------

export function fileRecord(file: ChatFileRecord) {
  const { user_id: _user, agent_id: _agent, ...fields } = file;
  return fields;
}

/** A file of one of the caller's own chats, with a bot they can still reach. */
export function ownFile(store: Store, user: User, fileId: string): ChatFileRecord {
  const file = store.files.get(fileId);
  const agent = file ? store.agents.get(file.agent_id) : undefined;
  if (!file || file.user_id !== user.id || !agent || !store.accessTo(user, agent)) return fail(404, "NOT_FOUND", "file not found");
  return file;
}

function listFiles({ store, user, query }: Context) {
  // A routine's chat has no files in the stand-in; a routine the caller cannot see is missing.
  const routineId = query.get("routine_id");
  if (routineId !== null) {
    const routine = store.routines.get(routineId);
    const bot = routine ? store.agents.get(routine.agent_id) : undefined;
    if (!routine || !bot || !store.accessTo(user, bot)) return fail(404, "NOT_FOUND", "routine not found");
    return [];
  }
  const agent = agentOf(store, user, queryText(query, "agent_id"));
  return [...store.files.values()]
    .filter((file) => file.agent_id === agent.id && file.user_id === user.id)
    .sort((a, b) => b.created_at.localeCompare(a.created_at))
    .map(fileRecord);
}

function removeFile({ store, user, params }: Context) {
  store.files.delete(ownFile(store, user, params.file ?? "").id);
  return { removed: true };
}

export const FILE_ROUTES: Route[] = [
  { method: "GET", pattern: "/chat/files", access: "user", handle: listFiles },
  { method: "DELETE", pattern: "/chat/files/:file", access: "user", handle: removeFile },
];
