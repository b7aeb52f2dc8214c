// The REST API under /api/v1: one table of the routes the page calls. Each works with the checks
// the service makes, or answers as the service does while the feature is off (the AI helper,
// the computers); the routes the stand-in does not have yet are listed in README.md.
import { randomUUID } from "node:crypto";
import { APP_ROUTES } from "./routes-apps.ts";
import { INTEGRATION_ROUTES } from "./routes-integrations.ts";
import {
  agentOf,
  editableAgent,
  route,
  workspaceOf,
  type Route,
} from "./access.ts";
import { CHAT_ROUTES, FILE_ROUTES } from "./routes-chat.ts";
import { PAGE_ROUTES } from "./routes-pages.ts";
import { UPLOAD_ROUTES } from "./routes-files.ts";
import { AUDIT_ROUTES, recordAudit } from "./routes-audit.ts";
import { COMPUTER_ROUTES } from "./routes-computer.ts";
import { BILLING_ROUTES } from "./routes-billing.ts";
import { HIRE_ROUTES } from "./routes-hire.ts";
import { MARKET_ROUTES } from "./routes-market.ts";
import { MEETING_ROUTES } from "./routes-meetings.ts";
import { VOICE_LANGUAGES, VOICE_OPTIONS, VOICE_ROUTES, isVoiceId } from "./routes-voice.ts";
import { WORKSPACE_ROUTES } from "./routes-workspace.ts";
import { ROUTINE_ROUTES, dropRoutine } from "./routes-routines.ts";
import {
  NO_CONTENT,
  fail,
  idList,
  integer,
  isEmail,
  oneOf,
  optionalBool,
  optionalText,
  queryText,
  text,
  utf8Bytes,
  type Context,
} from "./http.ts";
import {
  AUTO_MODEL,
  MODELS,
  TOOL_CATALOG,
  NOTIFICATION_KEYS,
  checkPassword,
  hashPassword,
  newCode,
  tokenKey,
  type Agent,
  type BotSettings,
  type Member,
  type Role,
  type Store,
  type User,
  type Workspace,
} from "./store.ts";

export { checkWorkspaceScope } from "./access.ts";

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
  const key = tokenKey(token);
  const grant = store.refreshTokens.get(key);
  const user = grant && store.users.get(grant.user_id);
  if (!grant || !user || grant.expires_at <= store.now()) {
    store.refreshTokens.delete(key);
    return fail(401, "INVALID_REFRESH_TOKEN", "invalid or expired refresh token");
  }
  // Refresh tokens are used once: the answer carries a new pair, and the old pair's access
  // token stops working with it, so a copy of the old login left anywhere is worthless.
  store.refreshTokens.delete(key);
  if (grant.access_key) store.accessTokens.delete(grant.access_key);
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
      store.removeWorkspace(member.org_id);
    }
  }
  store.removeUser(user.id);
  return { deleted: true };
}

// Workspaces and members

const WORKSPACE_TYPES = ["INDIVIDUAL", "TEAM", "ENTERPRISE"] as const;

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
  if (invited) {
    const inviter = [user.first_name, user.last_name].filter(Boolean).join(" ") || user.email;
    store.notify(invited.id, {
      kind: "invite",
      title: `${inviter} invited you to ${workspace.name}`,
      body: "Accept the invitation to work there.",
      data: { screen: "invites", org_id: workspace.id },
    });
  }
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

function modelField(body: Record<string, unknown>): string | undefined {
  const model = optionalText(body, "model");
  if (model !== undefined && model !== "auto" && !MODELS.some((entry) => entry.key === model)) {
    fail(400, "VALIDATION_ERROR", `unknown model ${model}`);
  }
  return model;
}

const AGENT_NAME_MAX = 80;
const AGENT_TITLE_MAX = 80;
const INSTRUCTION_MAX = 20_000;
const ICON_MAX = 80;

function listAgents({ store, user, query }: Context) {
  const { workspace } = workspaceOf(store, user, queryText(query, "org_id"));
  return store.agentsOf(workspace.id).map((agent) => store.agentFor(user, agent));
}

function createAgent({ store, user, body }: Context) {
  const orgId = text(body, "org_id");
  workspaceOf(store, user, orgId);
  // Only the bot's own fields are kept; anything else that came along is dropped.
  const agent = store.createAgent(orgId, user, {
    name: text(body, "name", { max: AGENT_NAME_MAX }),
    title: optionalText(body, "title", { max: AGENT_TITLE_MAX }) ?? "",
    instruction: optionalText(body, "instruction", { max: INSTRUCTION_MAX }) ?? "",
    icon: optionalText(body, "icon", { max: ICON_MAX }) || "chief",
    model: modelField(body) ?? "auto",
  });
  return store.agentFor(user, agent);
}

function updateAgent({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  // Every field is checked before any is changed, so a refused change leaves the bot as it was.
  const name = body.name !== undefined ? text(body, "name", { max: AGENT_NAME_MAX }) : undefined;
  const title = optionalText(body, "title", { max: AGENT_TITLE_MAX });
  const instruction = optionalText(body, "instruction", { max: INSTRUCTION_MAX });
  const icon = optionalText(body, "icon", { max: ICON_MAX });
  const model = modelField(body);
  if (name !== undefined) agent.name = name;
  if (title !== undefined) agent.title = title;
  if (instruction !== undefined) agent.instruction = instruction;
  if (icon) agent.icon = icon;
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
  store.botSettings.delete(agent.id);
  store.agentApps.delete(agent.id);
  for (const item of store.memories.values()) if (item.agent_id === agent.id) store.memories.delete(item.id);
  for (const file of store.files.values()) if (file.agent_id === agent.id) store.files.delete(file.id);
  for (const routine of store.routines.values()) if (routine.agent_id === agent.id) dropRoutine(store, routine);
  for (const meeting of store.meetings.values()) if (meeting.agent_id === agent.id) store.meetings.delete(meeting.id);
  for (const group of store.groups.values()) group.bot_ids = group.bot_ids.filter((id) => id !== agent.id);
  for (const department of store.departments.values()) department.bot_ids = department.bot_ids.filter((id) => id !== agent.id);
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
  return store.addMemory({ agent_id: agent.id, content: text(body, "content", { max: 4000 }), shared: body.shared === true });
}

function models() {
  const auto = MODELS.find((model) => model.key === AUTO_MODEL) ?? MODELS[0];
  return { auto: { model: { name: auto?.name ?? "" } }, models: MODELS };
}

// A bot's tools, standing permissions, initiative and apps.

const WATCH = ["calendar", "email", "deadlines", "routines"] as const;
/** Every bot has the system tools; the optional ones are switched on per bot. */
const SCOPE_TYPES = ["TOOL", "MCP_SERVER"] as const;

function settingsOf(store: Store, agent: Agent): BotSettings {
  let settings = store.botSettings.get(agent.id);
  if (!settings) {
    settings = { tool_keys: [], permissions: [], proactive: { enabled: false, watch: [], daily_cap: 3, runs_today: 0 } };
    store.botSettings.set(agent.id, settings);
  }
  return settings;
}

/** The bot's tools: {system[], optional[]}, each {key, name, description, enabled}. */
const toolsAnswer = (settings: BotSettings) => {
  const shown = (kind: "system" | "optional") =>
    TOOL_CATALOG.filter((tool) => tool.kind === kind).map(({ key, name, description }) => ({ key, name, description, enabled: kind === "system" || settings.tool_keys.includes(key) }));
  return { system: shown("system"), optional: shown("optional") };
};

function setTools({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  const keys = idList(body, "tool_keys");
  for (const key of keys) if (!TOOL_CATALOG.some((tool) => tool.key === key && tool.kind === "optional")) fail(400, "TOOL_NOT_OPTIONAL", `${key} is not an optional tool`);
  const settings = settingsOf(store, agent);
  settings.tool_keys = [...new Set(keys)];
  return toolsAnswer(settings);
}

function grantPermission({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  const scope_type = oneOf(body, "scope_type", SCOPE_TYPES);
  const scope_key = text(body, "scope_key", { max: 200 });
  const settings = settingsOf(store, agent);
  if (!settings.permissions.some((entry) => entry.scope_type === scope_type && entry.scope_key === scope_key)) {
    settings.permissions.push({ id: randomUUID(), scope_type, scope_key });
    recordAudit(store, { org_id: agent.org_id, agent_id: agent.id, user_id: user.id, kind: "permission", scope_type, tool: scope_key, decision: "granted", source: "SETTINGS" });
  }
  return settings.permissions;
}

function removePermission({ store, user, params }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  const settings = settingsOf(store, agent);
  const at = settings.permissions.findIndex((entry) => entry.id === params.permission);
  if (at < 0) fail(404, "NOT_FOUND", "permission not found");
  const [removed] = settings.permissions.splice(at, 1);
  recordAudit(store, { org_id: agent.org_id, agent_id: agent.id, user_id: user.id, kind: "permission", scope_type: removed!.scope_type, tool: removed!.scope_key, decision: "revoked", source: "SETTINGS" });
  return NO_CONTENT;
}

function updateProactive({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  const current = settingsOf(store, agent).proactive;
  const next = { ...current };
  const enabled = optionalBool(body, "enabled");
  if (enabled !== undefined) next.enabled = enabled;
  if (body.watch !== undefined) {
    const watch = idList(body, "watch");
    for (const entry of watch) if (!(WATCH as readonly string[]).includes(entry)) fail(400, "VALIDATION_ERROR", `watch can't hold ${entry}`);
    next.watch = watch;
  }
  if (body.daily_cap !== undefined) next.daily_cap = integer(body.daily_cap, "daily_cap", 1, 10);
  if (body.timezone !== undefined) optionalText(body, "timezone", { max: 64 });
  Object.assign(current, next);
  return { ...current };
}

// The voice settings of the signed-in user.


function voiceSettingsOf(store: Store, user: User) {
  let settings = store.voiceSettings.get(user.id);
  if (!settings) store.voiceSettings.set(user.id, (settings = { language: "auto", voices: {} }));
  return settings;
}

function updateVoiceSettings({ store, user, body }: Context) {
  const settings = voiceSettingsOf(store, user);
  if (body.language === undefined && body.voices === undefined) fail(400, "INVALID_REQUEST_BODY", "language or voices is required");
  const language = body.language === undefined ? undefined : oneOf(body, "language", VOICE_LANGUAGES);
  if (body.voices !== undefined) {
    const voices = body.voices;
    if (typeof voices !== "object" || voices === null || Array.isArray(voices)) return fail(400, "INVALID_REQUEST_BODY", "voices must be a map");
    // Everything is checked before anything is kept; null goes back to the automatic voice.
    for (const [bot, voice] of Object.entries(voices)) {
      agentOf(store, user, bot);
      if (voice !== null && !isVoiceId(voice)) fail(400, "VALIDATION_ERROR", `unknown voice ${String(voice)}`);
    }
    for (const [bot, voice] of Object.entries(voices)) {
      if (voice === null) delete settings.voices[bot];
      else settings.voices[bot] = voice as string;
    }
  }
  if (language !== undefined) settings.language = language;
  return { ...settings };
}

const empty = (value: unknown) => () => structuredClone(value);

/** A bot's own sub-route: the bot has to be one the caller can reach. */
const ofBot = (answer: (agent: Agent, store: Store) => unknown) => ({ store, user, params }: Context) =>
  answer(agentOf(store, user, params.bot ?? ""), store);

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
  ...AUDIT_ROUTES,
  route("POST", "/organizations/:org/members", addMember),
  route("DELETE", "/organizations/:org/members/:member", removeMember),
  route("PATCH", "/organizations/:org/members/:member/role", updateMemberRole),
  route("PATCH", "/organizations/:org/members/:member/status", updateMemberStatus),

  ...BILLING_ROUTES,

  route("GET", "/agents", listAgents),
  route("POST", "/agents", createAgent),
  route("PATCH", "/agents/:bot", updateAgent),
  route("DELETE", "/agents/:bot", removeAgent),
  route("GET", "/agents/:bot/memory", ({ store, user, params }) => memoryOf(store, agentOf(store, user, params.bot ?? "").id)),
  route("POST", "/agents/:bot/memory", addMemory),
  route("DELETE", "/agents/:bot/memory", wipeMemory),
  route("PATCH", "/agents/:bot/memory/:memory", updateMemory),
  route("DELETE", "/agents/:bot/memory/:memory", forgetMemory),
  route("GET", "/agents/:bot/tools", ofBot((agent, store) => toolsAnswer(settingsOf(store, agent)))),
  route("PUT", "/agents/:bot/tools", setTools),
  route("GET", "/agents/:bot/permissions", ofBot((agent, store) => settingsOf(store, agent).permissions)),
  route("POST", "/agents/:bot/permissions", grantPermission),
  route("DELETE", "/agents/:bot/permissions/:permission", removePermission),
  route("GET", "/agents/:bot/proactive", ofBot((agent, store) => ({ ...settingsOf(store, agent).proactive }))),
  route("PUT", "/agents/:bot/proactive", updateProactive),
  ...APP_ROUTES,

  route("GET", "/ai/models", models),

  ...WORKSPACE_ROUTES,
  ...ROUTINE_ROUTES,
  ...HIRE_ROUTES,
  ...MARKET_ROUTES,
  ...CHAT_ROUTES,
  ...PAGE_ROUTES,

  ...INTEGRATION_ROUTES,

  route("GET", "/chat/approvals", ({ store, user }) => store.approvalsOf(user.id)),
  ...FILE_ROUTES,
  ...UPLOAD_ROUTES,


  route("GET", "/public/marketplace/templates", empty({ templates: [], total: 0 }), "public"),
  route("GET", "/public/marketplace/categories", empty([]), "public"),
  route("GET", "/public/tools", empty([]), "public"),
  route("GET", "/public/mcp/servers", empty([]), "public"),
  route("GET", "/tools", () => TOOL_CATALOG.map(({ key, name, kind }) => ({ key, name, kind }))),

  ...MEETING_ROUTES,

  ...VOICE_ROUTES,
  route("GET", "/voice/settings", ({ store, user }) => ({ ...voiceSettingsOf(store, user) })),
  route("PATCH", "/voice/settings", updateVoiceSettings),
  route("GET", "/voice/options", empty(VOICE_OPTIONS)),

  ...COMPUTER_ROUTES,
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

