// Who may see and change what, shared by every route: a workspace is reached by its active
// members, a bot through its workspace. What the caller may not see answers as missing (the
// not-found code of its kind), never as forbidden; what they see but may not change is forbidden.
import { fail, type Context } from "./http.ts";
import type { Agent, Member, Role, Store, User, Workspace } from "./store.ts";

export interface Route {
  method: string;
  /** Below /api/v1; ":name" matches one segment. */
  pattern: string;
  /** Public routes are answered without a login. */
  access: "public" | "user";
  handle: (ctx: Context) => unknown;
}

export const route = (method: string, pattern: string, handle: Route["handle"], access: Route["access"] = "user"): Route => ({
  method,
  pattern,
  access,
  handle,
});

export function workspaceOf(store: Store, user: User, orgId: string): { workspace: Workspace; member: Member } {
  const workspace = store.workspaces.get(orgId);
  if (!workspace) return fail(404, "NOT_FOUND", "organization not found");
  const member = store.activeMembership(user.id, orgId);
  if (!member) return fail(403, "FORBIDDEN", "you are not a member of this organization");
  return { workspace, member };
}

export const isManager = (role: Role) => role === "OWNER" || role === "ADMIN";

/** The workspace, when the caller is one of its owners or admins. */
export function managedWorkspace(store: Store, user: User, orgId: string, what: string): { workspace: Workspace; member: Member } {
  const found = workspaceOf(store, user, orgId);
  if (!isManager(found.member.role)) fail(403, "FORBIDDEN", `only owners and admins can manage ${what}`);
  return found;
}

export function agentOf(store: Store, user: User, agentId: string): Agent {
  const agent = store.agents.get(agentId);
  if (!agent || !store.accessTo(user, agent)) return fail(404, "AGENT_NOT_FOUND", "agent not found");
  return agent;
}

export function editableAgent(store: Store, user: User, agentId: string): Agent {
  const agent = agentOf(store, user, agentId);
  if (store.accessTo(user, agent) === "VIEWER") fail(403, "FORBIDDEN", "you can only view this bot");
  return agent;
}

/**
 * A workspace a route names in its path, its query or its body is checked like any other: the
 * caller has to be an active member of it.
 */
export function checkWorkspaceScope(ctx: Context): void {
  const inBody = ctx.body.org_id;
  if (inBody !== undefined && typeof inBody !== "string") fail(400, "INVALID_REQUEST_BODY", "org_id must be text");
  for (const orgId of [ctx.params.org, ctx.query.get("org_id"), inBody]) {
    if (typeof orgId === "string" && orgId !== "") workspaceOf(ctx.store, ctx.user, orgId);
  }
}
