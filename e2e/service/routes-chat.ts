// REST routes the chat screens call beyond the bots' own routes: changing and forgetting a
// memory by its id (the chat's memory cards), the files of a chat, and the pages that page
// cards open. Each makes the checks the service makes: a login, membership of the workspace,
// access to the bot, and edit rights for changes. What the caller may not see answers as
// missing, never as forbidden.

import type { Route } from "./api.ts";
import { fail, optionalText, queryText, text, type Context } from "./http.ts";
import type { Agent, ChatFileRecord, PageRecord, Store, User } from "./store.ts";

function editableMemory(store: Store, user: User, id: string) {
  const item = store.memories.get(id);
  // A memory of a bot the caller cannot see answers as missing, never as forbidden.
  const agent = item?.agent_id ? store.agents.get(item.agent_id) : undefined;
  const access = agent ? store.accessTo(user, agent) : undefined;
  if (!item || !agent || !access) return fail(404, "NOT_FOUND", "memory not found");
  if (access === "VIEWER") fail(403, "FORBIDDEN", "you can only view this bot");
  return { item, agent };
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

function visibleAgent(store: Store, user: User, agentId: string): Agent {
  const agent = store.agents.get(agentId);
  if (!agent || !store.accessTo(user, agent)) return fail(404, "AGENT_NOT_FOUND", "agent not found");
  return agent;
}

function fileRecord(file: ChatFileRecord) {
  const { user_id: _user, agent_id: _agent, ...fields } = file;
  return fields;
}

/** A file of one of the caller's own chats, with a bot they can still reach. */
function ownFile(store: Store, user: User, fileId: string): ChatFileRecord {
  const file = store.files.get(fileId);
  const agent = file ? store.agents.get(file.agent_id) : undefined;
  if (!file || file.user_id !== user.id || !agent || !store.accessTo(user, agent)) return fail(404, "NOT_FOUND", "file not found");
  return file;
}

function listFiles({ store, user, query }: Context) {
  // Routine chats have no files in the stand-in; a routine it does not know is missing.
  if (query.get("routine_id") !== null) return fail(404, "NOT_FOUND", "routine not found");
  const agent = visibleAgent(store, user, queryText(query, "agent_id"));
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

function readPage({ store, user, params }: Context) {
  return pageRecord(visiblePage(store, user, params.page ?? "").page);
}

function updatePage({ store, user, params, body }: Context) {
  const { page, agent } = visiblePage(store, user, params.page ?? "");
  if (agent && store.accessTo(user, agent) === "VIEWER") fail(403, "FORBIDDEN", "you can only view this bot's pages");
  const version = body.version;
  if (typeof version !== "number" || !Number.isInteger(version)) return fail(400, "INVALID_REQUEST_BODY", "version is required");
  const title = text(body, "title", { max: 200 });
  const content = optionalText(body, "content", { max: 200_000 });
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
  { method: "GET", pattern: "/pages/:page", access: "user", handle: readPage },
  { method: "PATCH", pattern: "/pages/:page", access: "user", handle: updatePage },
  { method: "DELETE", pattern: "/pages/:page", access: "user", handle: removePage },
];
