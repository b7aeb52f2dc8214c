// The pages bots keep with their users: list, create, read, save and remove, and the test
// controls that let a bot write a page as the service's bots do. Every save names the version it
// was based on; a stale one is refused with PAGE_CONFLICT, so two writers never overwrite each
// other unseen. Each change reaches the workspace's followers on the chat socket as a
// `page_changed` frame with the change, the page as saved and its bot.
//
// Checks, as the service makes them: a login; active membership of the workspace; the bot of a
// page reachable by the caller (else the page is missing, PAGE_NOT_FOUND); changes only by those
// who may edit the bot (else FORBIDDEN); a bot named by a list or a new page has to be one of the
// named workspace's bots.

import { randomUUID } from "node:crypto";
import { agentOf, editableAgent, workspaceOf, type Route } from "./access.ts";
import { fail, optionalText, queryText, type Context } from "./http.ts";
import type { Agent, PageRecord, Store, User } from "./store.ts";

const SNIPPET_LENGTH = 140;
export const PAGE_TITLE_MAX = 200;
export const PAGE_CONTENT_MAX = 200_000;

function pageRecord({ org_id: _org, ...fields }: PageRecord) {
  return fields;
}

/** Tells the page's workspace what happened to it. */
function tell(store: Store, page: PageRecord, change: "created" | "updated" | "deleted"): void {
  store.emit("page_changed", page.org_id, {
    page_id: page.id,
    agent_id: page.agent_id,
    change,
    ...(change === "deleted" ? {} : { page: pageRecord(page) }),
  });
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

function editablePage(store: Store, user: User, pageId: string): PageRecord {
  const { page, agent } = visiblePage(store, user, pageId);
  if (agent && store.accessTo(user, agent) === "VIEWER") fail(403, "FORBIDDEN", "you can only view this bot's pages");
  return page;
}

function listPages({ store, user, query }: Context) {
  const orgId = queryText(query, "org_id");
  workspaceOf(store, user, orgId);
  const agentId = query.get("agent_id");
  // A bot of another workspace is not one of this workspace's bots.
  if (agentId && agentOf(store, user, agentId).org_id !== orgId) fail(404, "AGENT_NOT_FOUND", "agent not found");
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

function title(body: Record<string, unknown>): string | undefined {
  return optionalText(body, "title", { max: PAGE_TITLE_MAX });
}

function newPage(store: Store, agent: Agent, fields: { title: string; content: string; updated_by: string }): PageRecord {
  const page: PageRecord = { id: randomUUID(), org_id: agent.org_id, agent_id: agent.id, session_id: null, version: 1, updated_at: store.iso(), ...fields };
  store.pages.set(page.id, page);
  tell(store, page, "created");
  return page;
}

function createPage({ store, user, body }: Context) {
  const agent = editableAgent(store, user, typeof body.agent_id === "string" ? body.agent_id : fail(400, "INVALID_REQUEST_BODY", "agent_id is required"));
  if (typeof body.org_id === "string" && body.org_id !== agent.org_id) fail(404, "AGENT_NOT_FOUND", "agent not found");
  const content = optionalText(body, "content", { max: PAGE_CONTENT_MAX }) ?? "";
  return pageRecord(newPage(store, agent, { title: title(body) ?? "", content, updated_by: user.id }));
}

function readPage({ store, user, params }: Context) {
  return pageRecord(visiblePage(store, user, params.page ?? "").page);
}

/** Writes a save over the page when it was based on the page's version. */
function saveOver(store: Store, page: PageRecord, version: unknown, fields: { title: string; content: string; updated_by: string }): PageRecord {
  // A save based on an older version would overwrite what someone else saved since.
  if (version !== page.version) fail(409, "PAGE_CONFLICT", "the page changed since that version");
  Object.assign(page, fields, { version: page.version + 1, updated_at: store.iso() });
  tell(store, page, "updated");
  return page;
}

function updatePage({ store, user, params, body }: Context) {
  const page = editablePage(store, user, params.page ?? "");
  const version = body.version;
  if (typeof version !== "number" || !Number.isInteger(version)) return fail(400, "INVALID_REQUEST_BODY", "version is required");
  // A cleared title is allowed: the page shows as untitled.
  const newTitle = title(body) ?? fail(400, "INVALID_REQUEST_BODY", "title is required");
  const content = optionalText(body, "content", { max: PAGE_CONTENT_MAX });
  if (content === undefined) return fail(400, "INVALID_REQUEST_BODY", "content is required");
  return pageRecord(saveOver(store, page, version, { title: newTitle, content, updated_by: user.id }));
}

function removePage({ store, user, params }: Context) {
  const page = editablePage(store, user, params.page ?? "");
  store.pages.delete(page.id);
  tell(store, page, "deleted");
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

// ---- a bot writes ------------------------------------------------------------------------------

/**
 * A bot writes a page in a chat turn. Its own page of that title, when it has one, gets `append`
 * added at its end (a new version); else a new page holds `content`. Answers the page with what
 * happened to it and its snippet.
 */
export function botWritesPage(store: Store, agent: Agent, fields: { title: string; content: string; append: string }) {
  const own = [...store.pages.values()].find((page) => page.agent_id === agent.id && page.org_id === agent.org_id && page.title === fields.title);
  const page = own
    ? saveOver(store, own, own.version, { title: own.title, content: `${own.content}${fields.append}`.slice(0, PAGE_CONTENT_MAX), updated_by: "bot" })
    : newPage(store, agent, { title: fields.title, content: fields.content, updated_by: "bot" });
  return { page: pageRecord(page), action: own ? "updated" : "created", snippet: page.content.replace(/\s+/g, " ").trim().slice(0, SNIPPET_LENGTH) };
}

const str = (value: unknown) => (typeof value === "string" ? value : undefined);

function checkedText(value: unknown, field: string, max: number): string | { error: string } | undefined {
  if (value === undefined) return undefined;
  if (typeof value !== "string") return { error: `${field} must be text` };
  if ([...value].length > max) return { error: `${field} must be at most ${max} characters` };
  return value;
}

/**
 * The pages' test controls: POST /__test/pages/bot-edit {page_id, title?, content?, append?,
 * version?} saves as the page's bot would (over `version` when given, so a test can make the
 * bot's own save go stale), and POST /__test/pages/bot-create {agent_id, title?, content?} makes
 * a page as that bot. Gives `{data}` (the page), `{error}`, or undefined for any other route.
 */
export function pagesTestControl(store: Store, method: string, path: string, body: Record<string, unknown>): { data: unknown } | { error: string } | undefined {
  if (method !== "POST" || !path.startsWith("/__test/pages/")) return undefined;
  const newTitle = checkedText(body.title, "title", PAGE_TITLE_MAX);
  const content = checkedText(body.content, "content", PAGE_CONTENT_MAX);
  const append = checkedText(body.append, "append", PAGE_CONTENT_MAX);
  for (const value of [newTitle, content, append]) if (typeof value === "object") return value;
  switch (path) {
    case "/__test/pages/bot-edit": {
      const page = store.pages.get(str(body.page_id) ?? "");
      // The writer is the page's own bot, which has to be one of the page's workspace's bots.
      const agent = page ? store.agents.get(page.agent_id) : undefined;
      if (!page || !agent || agent.org_id !== page.org_id) return { error: "no such page of a bot" };
      const next = `${(content as string | undefined) ?? page.content}${(append as string | undefined) ?? ""}`;
      if ([...next].length > PAGE_CONTENT_MAX) return { error: `content must be at most ${PAGE_CONTENT_MAX} characters` };
      const version = body.version === undefined ? page.version : body.version;
      if (version !== page.version) return { error: "PAGE_CONFLICT" };
      saveOver(store, page, version, { title: (newTitle as string | undefined) ?? page.title, content: next, updated_by: "bot" });
      store.changed();
      return { data: pageRecord(page) };
    }
    case "/__test/pages/bot-create": {
      const agent = store.agents.get(str(body.agent_id) ?? "");
      if (!agent) return { error: "no such bot" };
      const page = newPage(store, agent, { title: (newTitle as string | undefined) ?? "", content: `${(content as string | undefined) ?? ""}`, updated_by: "bot" });
      store.changed();
      return { data: pageRecord(page) };
    }
    default:
      return undefined;
  }
}
