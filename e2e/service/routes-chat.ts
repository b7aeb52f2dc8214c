// REST routes the chat screens call beyond the bots' own routes: changing and forgetting a
// memory by its id (the chat's memory cards), the files of a chat, and the pages that page
// cards open. Each makes the checks the service makes: a login, membership of the workspace,
// access to the bot, and edit rights for changes. What the caller may not see answers as
// missing, never as forbidden.

import { randomUUID } from "node:crypto";
import { agentOf, editableAgent, isManager, type Route } from "./access.ts";
import { fail, optionalText, queryText, text, type Context } from "./http.ts";
import type { Agent, ChatFileRecord, PageRecord, Store, User } from "./store.ts";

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

// ---- pages ------------------------------------------------------------------------------------

const SNIPPET_LENGTH = 140;

function pageRecord({ org_id: _org, ...fields }: PageRecord) {
  return fields;
}

/** A page of a workspace the caller works in; a page of a bot they cannot reach is missing too. */
function visiblePage(store: Store, user: User, pageId: string): { page: PageRecord; agent: Agent | undefined } {
  const page = store.pages.get(pageId);
  const agent = page ? store.agents.get(page.agent_id) : undefined;
  if (!page || !store.activeMembership(user.id, page.org_id) || (agent && !store.accessTo(user, agent))) {
    return fail(404, "PAGE_NOT_FOUND", "page not found");
  }
  return { page, agent };
}

function listPages({ store, user, query }: Context) {
  const orgId = queryText(query, "org_id");
  if (!store.workspaces.has(orgId)) fail(404, "NOT_FOUND", "organization not found");
  if (!store.activeMembership(user.id, orgId)) fail(403, "FORBIDDEN", "you are not a member of this organization");
  const agentId = query.get("agent_id");
  const sessionId = query.get("session_id");
  return [...store.pages.values()]
    .filter((page) => page.org_id === orgId && (!agentId || page.agent_id === agentId) && (!sessionId || page.session_id === sessionId))
    .filter((page) => {
      const agent = store.agents.get(page.agent_id);
      return !agent || store.accessTo(user, agent) !== null;
    })
    .sort((a, b) => b.updated_at.localeCompare(a.updated_at))
    .map((page) => ({ ...pageRecord(page), snippet: page.content.replace(/\s+/g, " ").trim().slice(0, SNIPPET_LENGTH) }));
}

const TITLE_MAX = 200;
const CONTENT_MAX = 200_000;

function createPage({ store, user, body }: Context) {
  const agent = editableAgent(store, user, text(body, "agent_id"));
  const content = optionalText(body, "content", { max: CONTENT_MAX }) ?? "";
  const page: PageRecord = {
    id: randomUUID(),
    org_id: agent.org_id,
    agent_id: agent.id,
    session_id: null,
    title: optionalText(body, "title", { max: TITLE_MAX }) ?? "",
    content,
    version: 1,
    updated_at: store.iso(),
    updated_by: user.id,
  };
  store.pages.set(page.id, page);
  store.emit("page_changed", page.org_id, { page_id: page.id });
  return pageRecord(page);
}

function readPage({ store, user, params }: Context) {
  return pageRecord(visiblePage(store, user, params.page ?? "").page);
}

function updatePage({ store, user, params, body }: Context) {
  const { page, agent } = visiblePage(store, user, params.page ?? "");
  if (agent && store.accessTo(user, agent) === "VIEWER") fail(403, "FORBIDDEN", "you can only view this bot's pages");
  const version = body.version;
  if (typeof version !== "number" || !Number.isInteger(version)) return fail(400, "INVALID_REQUEST_BODY", "version is required");
  const title = text(body, "title", { max: TITLE_MAX });
  const content = optionalText(body, "content", { max: CONTENT_MAX });
  if (content === undefined) return fail(400, "INVALID_REQUEST_BODY", "content is required");
  // A save based on an older version would overwrite what someone else saved since.
  if (version !== page.version) fail(409, "PAGE_CONFLICT", "the page changed since that version");
  page.title = title;
  page.content = content;
  page.version += 1;
  page.updated_at = store.iso();
  page.updated_by = user.id;
  store.emit("page_changed", page.org_id, { page_id: page.id });
  return pageRecord(page);
}

function removePage({ store, user, params }: Context) {
  const { page, agent } = visiblePage(store, user, params.page ?? "");
  if (agent && store.accessTo(user, agent) === "VIEWER") fail(403, "FORBIDDEN", "you can only view this bot's pages");
  store.pages.delete(page.id);
  store.emit("page_changed", page.org_id, { page_id: page.id });
  return { removed: true };
}

export const PAGE_ROUTES: Route[] = [
  { method: "GET", pattern: "/pages", access: "user", handle: listPages },
  { method: "POST", pattern: "/pages", access: "user", handle: createPage },
  { method: "GET", pattern: "/pages/:page", access: "user", handle: readPage },
  { method: "PATCH", pattern: "/pages/:page", access: "user", handle: updatePage },
  { method: "DELETE", pattern: "/pages/:page", access: "user", handle: removePage },
  {
    method: "GET",
    pattern: "/pages/:page/revisions",
    access: "user",
    handle: ({ store, user, params }) => {
      visiblePage(store, user, params.page ?? "");
      return [];
    },
  },
];
