// REST routes the chat screens call beyond the bots' own memory routes: changing and forgetting
// a memory by its id (the chat's memory cards), with the checks the service makes — a login,
// access to the memory's bot, and edit rights for changes.

import type { Route } from "./api.ts";
import { fail, text, type Context } from "./http.ts";
import type { Store, User } from "./store.ts";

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
