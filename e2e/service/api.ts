// The REST API under /api/v1: one table of every route the page calls. Accounts, workspaces,
// members, bots, the model list, chat files and pages work for real; every other route answers with plausible
// empty data until the stand-in grows it.
import { randomUUID } from "node:crypto";
import { APP_ROUTES } from "./routes-apps.ts";
import { CHAT_ROUTES, FILE_ROUTES, PAGE_ROUTES } from "./routes-chat.ts";
import {
  NO_CONTENT,
  fail,
  isEmail,
  oneOf,
  optionalText,
  queryText,
  text,
  utf8Bytes,
  type Context,
} from "./http.ts";
import {
  AUTO_MODEL,
  MODELS,
  NOTIFICATION_KEYS,
  checkPassword,
  hashPassword,
  newCode,
  type Agent,
  type Member,
  type Role,
  type Store,
  type User,
  type Workspace,
} from "./store.ts";

export interface Route {
  method: string;
  /** Below /api/v1; ":name" matches one segment. */
  pattern: string;
  /** Public routes are answered without a login. */
  access: "public" | "user";
  handle: (ctx: Context) => unknown;
}

const PASSWORD_MAX_BYTES = 72;

function checkNewPassword(password: string, code: string): void {
  if ([...password].length < 8) fail(400, "INVALID_REQUEST_BODY", "password must be at least 8 characters");
  if (utf8Bytes(password) > PASSWORD_MAX_BYTES) fail(400, code, "password length exceeds 72 bytes");
}

function emailField(body: Record<string, unknown>): string {
  const email = text(body, "email", { max: 254 });
  if (!isEmail(email)) fail(400, "INVALID_REQUEST_BODY", "email is not a valid address");
  return email.toLowerCase();
}

function splitName(name: string): { first_name: string; last_name: string } {
  const parts = name.trim().split(/\s+/);
  return { first_name: parts[0] ?? "", last_name: parts.slice(1).join(" ") };
}

function codeSent(store: Store, email: string) {
  return { email, expires_in_seconds: store.codeSeconds };
}

// Accounts

function register({ store, body }: Context) {
  const name = text(body, "name", { max: 100 });
  const email = emailField(body);
  const password = typeof body.password === "string" ? body.password : fail(400, "INVALID_REQUEST_BODY", "password is required");
  checkNewPassword(password, "REGISTRATION_FAILED");
  if (store.userByEmail(email)) fail(409, "REGISTRATION_FAILED", "user already exists");
  const pending = store.pendingSignups.get(email);
  if (pending && pending.expires_at > store.now() && pending.code_expires_at > store.now()) {
    fail(409, "REGISTRATION_FAILED", "verification code already sent");
  }
  const code = newCode();
  store.pendingSignups.set(email, {
    email,
    ...splitName(name),
    password: hashPassword(password),
    code,
    code_expires_at: store.now() + store.codeSeconds * 1000,
    expires_at: store.now() + store.signupSeconds * 1000,
  });
  store.sendCode(email, code, "signup");
  return codeSent(store, email);
}

function livePending(store: Store, email: string, code: string) {
  const pending = store.pendingSignups.get(email);
  if (!pending) return fail(404, code, "pending signup not found");
  if (pending.expires_at <= store.now()) {
    store.pendingSignups.delete(email);
    return fail(410, code, "signup expired");
  }
  return pending;
}

function resendCode({ store, body }: Context) {
  const email = emailField(body);
  const pending = livePending(store, email, "RESEND_VERIFICATION_FAILED");
  pending.code = newCode();
  pending.code_expires_at = store.now() + store.codeSeconds * 1000;
  store.sendCode(email, pending.code, "signup");
  return codeSent(store, email);
}

function verifyCode({ store, body }: Context) {
  const email = emailField(body);
  const code = text(body, "code").toUpperCase();
  const pending = livePending(store, email, "VERIFICATION_FAILED");
  if (pending.code_expires_at <= store.now()) fail(400, "VERIFICATION_FAILED", "verification code expired");
  if (code !== pending.code) fail(400, "VERIFICATION_FAILED", "invalid verification code");
  store.pendingSignups.delete(email);
  if (store.userByEmail(email)) fail(409, "VERIFICATION_FAILED", "user already exists");
  const user = store.createUser(pending);
  return store.issueLogin(user);
}

function login({ store, body }: Context) {
  const email = emailField(body);
  const password = typeof body.password === "string" ? body.password : fail(400, "INVALID_REQUEST_BODY", "password is required");
  const user = store.userByEmail(email);
  if (!user || !checkPassword(password, user.password)) fail(401, "UNAUTHORIZED", "invalid email or password");
  return store.issueLogin(user as User);
}

function refresh({ store, body }: Context) {
  const token = body.refresh_token;
  if (typeof token !== "string" || token === "") return fail(400, "INVALID_REQUEST_BODY", "refresh_token is required");
  const grant = store.refreshTokens.get(token);
  const user = grant && store.users.get(grant.user_id);
  if (!grant || !user || grant.expires_at <= store.now()) {
    store.refreshTokens.delete(token);
    return fail(401, "INVALID_REFRESH_TOKEN", "invalid or expired refresh token");
  }
  // Refresh tokens are used once: the answer carries a new pair.
  store.refreshTokens.delete(token);
  return store.issueLogin(user);
}

function forgotPassword({ store, body }: Context) {
  const email = emailField(body);
  // The answer is the same whether or not there is an account, so it cannot be probed.
  if (store.userByEmail(email)) {
    const code = newCode();
    store.resetRequests.set(email, { email, code, expires_at: store.now() + store.codeSeconds * 1000 });
    store.sendCode(email, code, "reset");
  }
  return codeSent(store, email);
}

function resetPassword({ store, body }: Context) {
  const email = emailField(body);
  const code = text(body, "code").toUpperCase();
  const password =
    typeof body.new_password === "string" ? body.new_password : fail(400, "INVALID_REQUEST_BODY", "new_password is required");
  const request = store.resetRequests.get(email);
  const user = store.userByEmail(email);
  if (!request || !user) return fail(404, "RESET_PASSWORD_FAILED", "reset request not found");
  if (request.expires_at <= store.now()) return fail(400, "RESET_PASSWORD_FAILED", "reset code expired");
  if (code !== request.code) return fail(400, "RESET_PASSWORD_FAILED", "invalid reset code");
  checkNewPassword(password, "RESET_PASSWORD_FAILED");
  store.resetRequests.delete(email);
  user.password = hashPassword(password);
  store.revokeTokens(user.id);
  return { reset: true };
}

// The signed-in user

function profile(store: Store, user: User) {
  return { profile: store.publicUser(user) };
}

function updateProfile({ store, user, body }: Context) {
  const first = optionalText(body, "first_name", { max: 100 });
  const last = optionalText(body, "last_name", { max: 100 });
  if (first === undefined && last === undefined) fail(400, "INVALID_REQUEST_BODY", "first_name or last_name is required");
  if (first !== undefined) user.first_name = first;
  if (last !== undefined) user.last_name = last;
  return profile(store, user);
}

function updateSettings({ user, body }: Context) {
  const notifications = body.notifications;
  if (typeof notifications !== "object" || notifications === null || Array.isArray(notifications)) {
    return fail(400, "INVALID_REQUEST_BODY", "notifications is required");
  }
  for (const [key, value] of Object.entries(notifications)) {
    if (!(NOTIFICATION_KEYS as readonly string[]).includes(key)) fail(400, "VALIDATION_ERROR", `unknown notification setting ${key}`);
    if (typeof value !== "boolean") fail(400, "VALIDATION_ERROR", `${key} must be true or false`);
  }
  Object.assign(user.settings.notifications, notifications);
  return user.settings;
}

function deleteAccount({ store, user, body }: Context) {
  const password = typeof body.password === "string" ? body.password : fail(400, "INVALID_REQUEST_BODY", "password is required");
  if (!checkPassword(password, user.password)) fail(403, "FORBIDDEN", "the password is not correct");
  for (const member of store.members.values()) {
    if (member.user_id !== user.id) continue;
    store.members.delete(member.id);
    // A workspace left without an owner goes with its owner.
    if (member.role === "OWNER" && !store.membersOf(member.org_id).some((other) => other.role === "OWNER")) {
      store.workspaces.delete(member.org_id);
      for (const other of store.membersOf(member.org_id)) store.members.delete(other.id);
      for (const agent of store.agentsOf(member.org_id)) store.agents.delete(agent.id);
    }
  }
  store.revokeTokens(user.id);
  store.users.delete(user.id);
  return { deleted: true };
}

// Workspaces and members

const WORKSPACE_TYPES = ["INDIVIDUAL", "TEAM", "ENTERPRISE"] as const;

function workspaceOf(store: Store, user: User, orgId: string): { workspace: Workspace; member: Member } {
  const workspace = store.workspaces.get(orgId);
  if (!workspace) return fail(404, "NOT_FOUND", "organization not found");
  const member = store.activeMembership(user.id, orgId);
  if (!member) return fail(403, "FORBIDDEN", "you are not a member of this organization");
  return { workspace, member };
}

function memberRecord(store: Store, member: Member) {
  const user = member.user_id ? store.users.get(member.user_id) : undefined;
  return {
    id: member.id,
    user_id: member.user_id,
    email: member.email,
    first_name: user?.first_name ?? null,
    last_name: user?.last_name ?? null,
    role: member.role,
    status: member.status,
  };
}

function canManage(mine: Role, theirs: Role): boolean {
  if (mine === "OWNER") return theirs !== "OWNER";
  if (mine === "ADMIN") return theirs === "MEMBER";
  return false;
}

function targetMember(store: Store, orgId: string, memberId: string): Member {
  const member = store.members.get(memberId);
  if (!member || member.org_id !== orgId) return fail(404, "NOT_FOUND", "member not found");
  return member;
}

function listWorkspaces({ store, user }: Context) {
  return [...store.workspaces.values()]
    .filter((workspace) => store.activeMembership(user.id, workspace.id))
    .map((workspace) => store.workspaceFor(user, workspace));
}

function createWorkspace({ store, user, body }: Context) {
  const name = text(body, "name", { max: 100 });
  const type = oneOf(body, "type", WORKSPACE_TYPES);
  return store.workspaceFor(user, store.createWorkspace(user, name, type));
}

function workspaceDetail({ store, user, params }: Context) {
  const { workspace } = workspaceOf(store, user, params.org ?? "");
  return { ...store.workspaceFor(user, workspace), members: store.membersOf(workspace.id).map((m) => memberRecord(store, m)) };
}

function addMember({ store, user, params, body }: Context) {
  const { workspace, member: me } = workspaceOf(store, user, params.org ?? "");
  const email = emailField(body);
  const role = oneOf(body, "role", ["ADMIN", "MEMBER"] as const);
  if (workspace.type === "INDIVIDUAL") fail(400, "INVALID_REQUEST", "a personal workspace has no other members");
  if (!canManage(me.role, role)) fail(403, "FORBIDDEN", "you can't invite members with this role");
  if (store.membersOf(workspace.id).some((m) => m.email.toLowerCase() === email)) {
    fail(409, "CONFLICT", "this person is already a member of the organization");
  }
  const invited = store.userByEmail(email);
  const member = store.addMember(workspace.id, { user_id: invited?.id ?? null, email, role, status: "PENDING_INVITE" });
  return memberRecord(store, member);
}

function updateMemberRole({ store, user, params, body }: Context) {
  const { workspace, member: me } = workspaceOf(store, user, params.org ?? "");
  if (me.role !== "OWNER") fail(403, "FORBIDDEN", "only the owner can change roles");
  const member = targetMember(store, workspace.id, params.member ?? "");
  if (member.role === "OWNER") fail(403, "FORBIDDEN", "the owner's role can't be changed");
  member.role = oneOf(body, "role", ["ADMIN", "MEMBER"] as const);
  return memberRecord(store, member);
}

function updateMemberStatus({ store, user, params, body }: Context) {
  const { workspace, member: me } = workspaceOf(store, user, params.org ?? "");
  const member = targetMember(store, workspace.id, params.member ?? "");
  if (!canManage(me.role, member.role)) fail(403, "FORBIDDEN", "you can't manage this member");
  if (member.status === "PENDING_INVITE") fail(400, "INVALID_REQUEST", "the invitation has not been accepted yet");
  member.status = oneOf(body, "status", ["ACTIVE", "SUSPENDED"] as const);
  return memberRecord(store, member);
}

function removeMember({ store, user, params }: Context) {
  const { workspace, member: me } = workspaceOf(store, user, params.org ?? "");
  const member = targetMember(store, workspace.id, params.member ?? "");
  if (!canManage(me.role, member.role)) fail(403, "FORBIDDEN", "you can't manage this member");
  store.members.delete(member.id);
  return { removed: true };
}

function myInvites(store: Store, user: User): Member[] {
  return [...store.members.values()].filter(
    (member) =>
      member.status === "PENDING_INVITE" &&
      (member.user_id === user.id || member.email.toLowerCase() === user.email.toLowerCase()) &&
      store.workspaces.has(member.org_id),
  );
}

function listInvites({ store, user }: Context) {
  return myInvites(store, user).map((member) => {
    const workspace = store.workspaces.get(member.org_id) as Workspace;
    return {
      member_id: member.id,
      organization_id: workspace.id,
      organization_name: workspace.name,
      organization_type: workspace.type,
      role: member.role,
      invited_at: member.invited_at,
    };
  });
}

function findInvite(store: Store, user: User, memberId: string): Member {
  const invite = myInvites(store, user).find((member) => member.id === memberId);
  return invite ?? fail(404, "NOT_FOUND", "invitation not found");
}

function acceptInvite({ store, user, params }: Context) {
  const invite = findInvite(store, user, params.member ?? "");
  invite.status = "ACTIVE";
  invite.user_id = user.id;
  return store.workspaceFor(user, store.workspaces.get(invite.org_id) as Workspace);
}

function declineInvite({ store, user, params }: Context) {
  store.members.delete(findInvite(store, user, params.member ?? "").id);
  return { declined: true };
}

// Bots

function agentOf(store: Store, user: User, agentId: string): Agent {
  const agent = store.agents.get(agentId);
  if (!agent || !store.accessTo(user, agent)) return fail(404, "AGENT_NOT_FOUND", "agent not found");
  return agent;
}

function editableAgent(store: Store, user: User, agentId: string): Agent {
  const agent = agentOf(store, user, agentId);
  if (store.accessTo(user, agent) === "VIEWER") fail(403, "FORBIDDEN", "you can only view this bot");
  return agent;
}

function modelField(body: Record<string, unknown>): string | undefined {
  const model = optionalText(body, "model");
  if (model !== undefined && model !== "auto" && !MODELS.some((entry) => entry.key === model)) {
    fail(400, "VALIDATION_ERROR", `unknown model ${model}`);
  }
  return model;
}

const AGENT_FIELDS = new Set(["org_id", "name", "title", "instruction", "icon", "model"]);

function listAgents({ store, user, query }: Context) {
  const { workspace } = workspaceOf(store, user, queryText(query, "org_id"));
  return store.agentsOf(workspace.id).map((agent) => store.agentFor(user, agent));
}

function createAgent({ store, user, body }: Context) {
  const orgId = text(body, "org_id");
  workspaceOf(store, user, orgId);
  const extra = Object.fromEntries(Object.entries(body).filter(([key]) => !AGENT_FIELDS.has(key)));
  const agent = store.createAgent(orgId, user, {
    name: text(body, "name", { max: 80 }),
    title: optionalText(body, "title", { max: 80 }) ?? "",
    instruction: optionalText(body, "instruction", { max: 20_000 }) ?? "",
    icon: optionalText(body, "icon", { max: 80 }) || "pip",
    model: modelField(body) ?? "auto",
    extra,
  });
  return store.agentFor(user, agent);
}

function updateAgent({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  if (body.name !== undefined) agent.name = text(body, "name", { max: 80 });
  const title = optionalText(body, "title", { max: 80 });
  if (title !== undefined) agent.title = title;
  const instruction = optionalText(body, "instruction", { max: 20_000 });
  if (instruction !== undefined) agent.instruction = instruction;
  const icon = optionalText(body, "icon", { max: 80 });
  if (icon) agent.icon = icon;
  const model = modelField(body);
  if (model !== undefined) agent.model = model;
  agent.updated_at = store.iso();
  store.emit("agents_changed", agent.org_id);
  return store.agentFor(user, agent);
}

function removeAgent({ store, user, params }: Context) {
  const agent = agentOf(store, user, params.bot ?? "");
  const member = store.activeMembership(user.id, agent.org_id);
  if (store.accessTo(user, agent) !== "OWNER" && member?.role !== "OWNER" && member?.role !== "ADMIN") {
    fail(403, "FORBIDDEN", "you can't remove this bot");
  }
  store.agents.delete(agent.id);
  for (const item of store.memories.values()) if (item.agent_id === agent.id) store.memories.delete(item.id);
  for (const file of store.files.values()) if (file.agent_id === agent.id) store.files.delete(file.id);
  store.emit("agents_changed", agent.org_id);
  return { removed: true };
}

function memoryOf(store: Store, agentId: string) {
  return [...store.memories.values()].filter((item) => item.agent_id === agentId);
}

function memoryItem(store: Store, agentId: string, itemId: string) {
  const item = store.memories.get(itemId);
  if (!item || item.agent_id !== agentId) return fail(404, "NOT_FOUND", "memory not found");
  return item;
}

function updateMemory({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  const item = memoryItem(store, agent.id, params.memory ?? "");
  item.content = text(body, "content", { max: 4000 });
  item.updated_at = store.iso();
  return item;
}

function forgetMemory({ store, user, params }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  store.memories.delete(memoryItem(store, agent.id, params.memory ?? "").id);
  return { removed: true };
}

function wipeMemory({ store, user, params }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  for (const item of memoryOf(store, agent.id)) store.memories.delete(item.id);
  return { removed: true };
}

function addMemory({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  const now = store.iso();
  const item = {
    id: randomUUID(),
    agent_id: agent.id,
    content: text(body, "content", { max: 4000 }),
    shared: body.shared === true,
    replaces_id: null,
    source: "USER" as const,
    created_at: now,
    updated_at: now,
  };
  store.memories.set(item.id, item);
  return item;
}

function models() {
  const auto = MODELS.find((model) => model.key === AUTO_MODEL) ?? MODELS[0];
  return { auto: { model: { name: auto?.name ?? "" } }, models: MODELS };
}

// Routes still to be filled in answer with the shape the page expects, empty.

const empty = (value: unknown) => () => structuredClone(value);
const nothing = () => null;

const usage = {
  metered: false,
  state: "OK",
  percent_used: 0,
  budget_percent: 0,
  credit_percent: 0,
  ai_percent: 0,
  computer_percent: 0,
  you_percent: 0,
  member_cap_percent: null,
  resets_at: null,
  on_cheaper_model: false,
  cheaper_model_fallback: false,
  can_manage: false,
  plan_name: null,
  trial: false,
  top_up_packs: [],
  members: [],
};

function billingSummary({ store, user, params }: Context) {
  const { workspace, member } = workspaceOf(store, user, params.org ?? "");
  return {
    enabled: false,
    can_manage: member.role !== "MEMBER",
    organization_type: workspace.type,
    trial: null,
    subscription: null,
    seats_used: store.membersOf(workspace.id).filter((m) => m.status !== "PENDING_INVITE").length,
    seats_free: 0,
    pending_order: null,
  };
}

const route = (method: string, pattern: string, handle: Route["handle"], access: Route["access"] = "user"): Route => ({
  method,
  pattern,
  access,
  handle,
});

/** Static paths come before the patterns that could swallow them (invites before :org). */
export const ROUTES: Route[] = [
  route("GET", "/health/live", empty({ status: "ok" }), "public"),
  route("GET", "/health/status", empty({ status: "ok", services: {} }), "public"),

  route("POST", "/auth/register", register, "public"),
  route("POST", "/auth/resend-otp", resendCode, "public"),
  route("POST", "/auth/verify-otp", verifyCode, "public"),
  route("POST", "/auth/login", login, "public"),
  route("POST", "/auth/refresh", refresh, "public"),
  route("POST", "/auth/forgot-password", forgotPassword, "public"),
  route("POST", "/auth/reset-password", resetPassword, "public"),

  route("GET", "/me", ({ store, user }) => profile(store, user)),
  route("PATCH", "/me", updateProfile),
  route("GET", "/me/settings", ({ user }) => user.settings),
  route("PATCH", "/me/settings", updateSettings),
  route("POST", "/me/delete", deleteAccount),

  route("GET", "/organizations/invites", listInvites),
  route("POST", "/organizations/invites/:member/accept", acceptInvite),
  route("POST", "/organizations/invites/:member/decline", declineInvite),
  route("GET", "/organizations", listWorkspaces),
  route("POST", "/organizations", createWorkspace),
  route("GET", "/organizations/:org", workspaceDetail),
  route("GET", "/organizations/:org/audit", empty({ waiting: [], events: [], total: 0, scope: "all" })),
  route("POST", "/organizations/:org/members", addMember),
  route("DELETE", "/organizations/:org/members/:member", removeMember),
  route("PATCH", "/organizations/:org/members/:member/role", updateMemberRole),
  route("PATCH", "/organizations/:org/members/:member/status", updateMemberStatus),

  route("GET", "/organizations/:org/billing", billingSummary),
  route("POST", "/organizations/:org/billing/checkout", () => fail(400, "BILLING_DISABLED", "billing is not enabled")),
  route("POST", "/organizations/:org/billing/trial", () => fail(400, "BILLING_DISABLED", "billing is not enabled")),
  route("POST", "/organizations/:org/billing/seats/preview", empty({ effective: "now", charge_now: 0, next_bill_amount: 0, currency: "USD", next_billing_date: null })),
  route("POST", "/organizations/:org/billing/seats", () => fail(400, "NO_SUBSCRIPTION", "there is no subscription")),
  route("POST", "/organizations/:org/billing/plan/preview", empty({ effective: "now", charge_now: 0, next_bill_amount: 0, currency: "USD", next_billing_date: null })),
  route("POST", "/organizations/:org/billing/plan", () => fail(400, "NO_SUBSCRIPTION", "there is no subscription")),
  route("POST", "/organizations/:org/billing/cancel", () => fail(400, "NO_SUBSCRIPTION", "there is no subscription")),
  route("POST", "/organizations/:org/billing/resume", () => fail(400, "NO_SUBSCRIPTION", "there is no subscription")),
  route("POST", "/organizations/:org/billing/portal", () => fail(400, "NO_SUBSCRIPTION", "there is no subscription")),
  route("GET", "/organizations/:org/billing/payments", empty({ payments: [] })),
  route("GET", "/organizations/:org/billing/top-ups", empty([])),
  route("POST", "/organizations/:org/billing/top-ups", () => fail(400, "UNKNOWN_TOP_UP_PACK", "unknown top-up pack")),
  route("GET", "/organizations/:org/usage", empty(usage)),
  route("PUT", "/organizations/:org/usage/settings", empty(usage)),

  route("GET", "/agents", listAgents),
  route("POST", "/agents", createAgent),
  route("PATCH", "/agents/:bot", updateAgent),
  route("DELETE", "/agents/:bot", removeAgent),
  route("GET", "/agents/:bot/memory", ({ store, user, params }) => memoryOf(store, agentOf(store, user, params.bot ?? "").id)),
  route("POST", "/agents/:bot/memory", addMemory),
  route("DELETE", "/agents/:bot/memory", wipeMemory),
  route("PATCH", "/agents/:bot/memory/:memory", updateMemory),
  route("DELETE", "/agents/:bot/memory/:memory", forgetMemory),
  route("GET", "/agents/:bot/upgrade", empty({ latest_version: 0, fields: [] })),
  route("POST", "/agents/:bot/upgrade", () => fail(400, "NOT_FROM_TEMPLATE", "this bot was not hired from a template")),
  route("GET", "/agents/:bot/tools", empty({ tools: [] })),
  route("PUT", "/agents/:bot/tools", empty({ tools: [] })),
  route("GET", "/agents/:bot/permissions", empty([])),
  route("POST", "/agents/:bot/permissions", empty([])),
  route("DELETE", "/agents/:bot/permissions/:permission", nothing),
  route("GET", "/agents/:bot/proactive", empty({ enabled: false, watch: [], daily_cap: 3, runs_today: 0 })),
  route("PUT", "/agents/:bot/proactive", empty({ enabled: false, watch: [], daily_cap: 3, runs_today: 0 })),
  ...APP_ROUTES,

  route("GET", "/ai/models", models),
  route("POST", "/ai/improve-instruction", () => fail(503, "AI_UNAVAILABLE", "the AI helper is not available")),
  route("POST", "/ai/draft-agent", () => fail(503, "AI_UNAVAILABLE", "the AI helper is not available")),

  route("GET", "/memory", empty({ shared: [], bots: [] })),
  route("POST", "/memory", nothing),
  route("DELETE", "/memory/shared", nothing),
  ...CHAT_ROUTES,

  ...PAGE_ROUTES,
  route("POST", "/pages", () => fail(400, "INVALID_REQUEST", "pages are not available yet")),
  route("GET", "/pages/:page/revisions", empty([])),

  route("GET", "/routines", empty([])),
  route("POST", "/routines", () => fail(400, "INVALID_REQUEST", "routines are not available yet")),
  route("PATCH", "/routines/:routine", () => fail(404, "NOT_FOUND", "routine not found")),
  route("DELETE", "/routines/:routine", nothing),
  route("POST", "/routines/:routine/run", () => fail(404, "NOT_FOUND", "routine not found")),
  route("POST", "/routines/:routine/stop", nothing),
  route("GET", "/routines/:routine/runs", empty([])),

  route("GET", "/integrations", empty({ can_manage: false, slack: { available: false }, teams: { available: false }, workspaces: [] })),
  route("POST", "/integrations/slack/install", () => fail(400, "INVALID_REQUEST", "Slack is not set up")),
  route("POST", "/integrations/teams/connect-code", () => fail(400, "INVALID_REQUEST", "Teams is not set up")),
  route("POST", "/integrations/links/claim", () => fail(404, "NOT_FOUND", "link code not found")),
  route("DELETE", "/integrations/workspaces/:workspace", nothing),
  route("PUT", "/integrations/workspaces/:workspace/bots", () => fail(404, "NOT_FOUND", "chat workspace not found")),
  route("GET", "/integrations/workspaces/:workspace/people", empty([])),
  route("PUT", "/integrations/workspaces/:workspace/people/:person", () => fail(404, "NOT_FOUND", "person not found")),
  route("DELETE", "/integrations/workspaces/:workspace/people/:person", nothing),

  route("GET", "/groups", empty([])),
  route("POST", "/groups", () => fail(400, "INVALID_REQUEST", "group chats are not available yet")),
  route("PATCH", "/groups/:group", () => fail(404, "NOT_FOUND", "group not found")),
  route("DELETE", "/groups/:group", nothing),
  route("POST", "/groups/:group/members", () => fail(404, "NOT_FOUND", "group not found")),
  route("GET", "/groups/:group/messages", empty({ messages: [], has_more: false })),
  route("DELETE", "/groups/:group/bots/:bot", () => fail(404, "NOT_FOUND", "group not found")),
  route("DELETE", "/groups/:group/people/:user", () => fail(404, "NOT_FOUND", "group not found")),

  route("GET", "/departments", empty({ departments: [], can_manage: true })),
  route("POST", "/departments", () => fail(400, "INVALID_REQUEST", "departments are not available yet")),
  route("PATCH", "/departments/:department", () => fail(404, "NOT_FOUND", "department not found")),
  route("DELETE", "/departments/:department", nothing),
  route("PUT", "/departments/:department/bots/:id", () => fail(404, "NOT_FOUND", "department not found")),
  route("DELETE", "/departments/:department/bots/:id", () => fail(404, "NOT_FOUND", "department not found")),
  route("PUT", "/departments/:department/groups/:id", () => fail(404, "NOT_FOUND", "department not found")),
  route("DELETE", "/departments/:department/groups/:id", () => fail(404, "NOT_FOUND", "department not found")),

  route("GET", "/pins", empty([])),
  route("POST", "/pins", empty([])),
  route("PUT", "/pins", empty([])),
  route("DELETE", "/pins/:kind/:id", empty([])),

  route("GET", "/notifications", empty({ notifications: [], unread: 0, has_more: false })),
  route("GET", "/notifications/unread", empty({ unread: 0 })),
  route("POST", "/notifications/read", empty({ unread: 0 })),
  route("POST", "/notifications/read-all", nothing),
  route("POST", "/notifications/devices", nothing),
  route("DELETE", "/notifications/devices", nothing),

  route("GET", "/chat/approvals", empty([])),
  ...FILE_ROUTES,
  route("POST", "/chat/files", () => fail(400, "UPLOAD_TOO_LARGE", "uploads are not available yet")),
  route("POST", "/chat/files/:file/complete", () => fail(404, "NOT_FOUND", "file not found")),
  route("GET", "/chat/files/:file/url", () => fail(404, "NOT_FOUND", "file not found")),

  route("GET", "/plans", empty({ plans: [], trial_user_types: [] }), "public"),

  route("GET", "/marketplace/templates", empty({ templates: [], total: 0 })),
  route("POST", "/marketplace/templates", () => fail(400, "INVALID_REQUEST", "publishing is not available yet")),
  route("GET", "/marketplace/categories", empty([])),
  route("GET", "/marketplace/mine", empty([])),
  route("GET", "/marketplace/templates/:template", () => fail(404, "TEMPLATE_NOT_FOUND", "template not found")),
  route("PATCH", "/marketplace/templates/:template", () => fail(404, "TEMPLATE_NOT_FOUND", "template not found")),
  route("DELETE", "/marketplace/templates/:template", () => fail(404, "TEMPLATE_NOT_FOUND", "template not found")),
  route("GET", "/marketplace/templates/:template/versions", empty([])),
  route("POST", "/marketplace/templates/:template/versions", () => fail(404, "TEMPLATE_NOT_FOUND", "template not found")),
  route("GET", "/marketplace/templates/:template/versions/:version", () => fail(404, "TEMPLATE_VERSION_NOT_FOUND", "version not found")),
  route("POST", "/marketplace/templates/:template/install", () => fail(404, "TEMPLATE_NOT_FOUND", "template not found")),
  route("POST", "/marketplace/templates/:template/report", () => fail(404, "TEMPLATE_NOT_FOUND", "template not found")),
  route("GET", "/public/marketplace/templates", empty({ templates: [], total: 0 }), "public"),
  route("GET", "/public/marketplace/categories", empty([]), "public"),
  route("GET", "/public/tools", empty([]), "public"),
  route("GET", "/public/mcp/servers", empty([]), "public"),
  route("GET", "/tools", empty([])),

  route("GET", "/meetings", empty([])),
  route("POST", "/meetings", () => fail(400, "INVALID_REQUEST", "meetings are not available yet")),
  route("GET", "/meetings/:meeting", () => fail(404, "NOT_FOUND", "meeting not found")),
  route("POST", "/meetings/:meeting/leave", () => fail(404, "NOT_FOUND", "meeting not found")),

  route("POST", "/voice/sessions", () => fail(400, "INVALID_REQUEST", "voice is not available yet")),
  route("DELETE", "/voice/sessions/:session", () => NO_CONTENT),
  route("POST", "/voice/sessions/:session/stt", () => fail(404, "NOT_FOUND", "voice session not found")),
  route("POST", "/voice/sessions/:session/speak", () => fail(404, "NOT_FOUND", "voice session not found")),
  route("GET", "/voice/settings", empty({ language: "auto", voices: {} })),
  route("PATCH", "/voice/settings", empty({ language: "auto", voices: {} })),
  route("GET", "/voice/options", empty({ languages: [{ code: "auto", language_name: "Automatic" }, { code: "en", language_name: "English" }], voices: [] })),

  route("GET", "/computers/:org", empty({ state: "offline", socket_url: null, tabs: [] })),
  route("POST", "/computers/:org", nothing),
  route("DELETE", "/computers/:org", nothing),
  route("POST", "/computers/:org/tabs", nothing),
  route("DELETE", "/computers/:org/tabs/:tab", nothing),
  route("GET", "/computers/:org/files", ({ query }) => ({ path: query.get("path") ?? "/", entries: [] })),
  route("DELETE", "/computers/:org/files", nothing),
  route("POST", "/computers/:org/files/folder", nothing),
];

export interface Match {
  route: Route;
  params: Record<string, string>;
}

/** The route for a method and a path below /api/v1; `methodKnown` tells a 405 from a 404. */
export function matchRoute(method: string, path: string): { match?: Match; pathKnown: boolean } {
  const segments = path.split("/").slice(1);
  let pathKnown = false;
  for (const candidate of ROUTES) {
    const pattern = candidate.pattern.split("/").slice(1);
    if (pattern.length !== segments.length) continue;
    const params: Record<string, string> = {};
    let ok = true;
    for (let index = 0; index < pattern.length && ok; index += 1) {
      const want = pattern[index] ?? "";
      const have = segments[index] ?? "";
      if (want.startsWith(":")) {
        let value: string;
        try {
          value = decodeURIComponent(have);
        } catch {
          ok = false;
          break;
        }
        if (value === "") ok = false;
        params[want.slice(1)] = value;
      } else if (want !== have) ok = false;
    }
    if (!ok) continue;
    pathKnown = true;
    if (candidate.method === method) return { match: { route: candidate, params }, pathKnown };
  }
  return { pathKnown };
}

/** Placeholder routes of a workspace still check that the caller belongs to it. */
export function checkWorkspaceScope(ctx: Context): void {
  const orgId = ctx.params.org ?? ctx.query.get("org_id") ?? undefined;
  if (orgId) workspaceOf(ctx.store, ctx.user, orgId);
}
