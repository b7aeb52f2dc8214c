// The stand-in's whole state, in memory, and optionally kept in one JSON file (persist.ts). Other
// parts of the stand-in (the chat socket) read it through the same object: users, tokens,
// workspaces, members, bots, chat histories and notifications.
import { createHash, randomBytes, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
import { EventEmitter } from "node:events";

export type WorkspaceType = "INDIVIDUAL" | "TEAM" | "ENTERPRISE";
export type Role = "OWNER" | "ADMIN" | "MEMBER";
export type MemberStatus = "ACTIVE" | "PENDING_INVITE" | "SUSPENDED";
export type AccessType = "OWNER" | "EDITOR" | "VIEWER";

export const NOTIFICATION_KEYS = ["approvals", "failures", "replies", "daily", "weekly"] as const;
export type NotificationKey = (typeof NOTIFICATION_KEYS)[number];

export interface User {
  id: string;
  email: string;
  first_name: string;
  last_name: string;
  created_at: string;
  password: string;
  settings: { notifications: Record<NotificationKey, boolean> };
}

export interface PendingSignup {
  email: string;
  first_name: string;
  last_name: string;
  password: string;
  code: string;
  code_expires_at: number;
  /** The whole sign-up lapses after this. */
  expires_at: number;
}

export interface ResetRequest {
  email: string;
  code: string;
  expires_at: number;
}

export interface Workspace {
  id: string;
  name: string;
  type: WorkspaceType;
  status: string;
  created_at: string;
}

/** A workspace's plan; `trial_used` and `checkout` are the stand-in's own and never sent. */
export interface Subscription {
  id: string;
  status: "PENDING" | "TRIALING" | "ACTIVE" | "ON_HOLD" | "CANCELLED" | "EXPIRED" | "FAILED";
  plan_id: string;
  plan_name: string;
  billing_cycle: "MONTHLY" | "YEARLY";
  seats: number;
  amount_per_seat: number;
  currency: string;
  country: string;
  current_period_end: string | null;
  cancel_at_period_end: boolean;
  grace_ends_at: string | null;
  scheduled_plan_id: string | null;
  scheduled_plan_name: string | null;
  scheduled_seats: number | null;
  trial_used: boolean;
  /** The open checkout's id while the payment page waits. */
  checkout: string | null;
}

/** A workspace's week of usage, in percent of the plan's weekly amount; the stand-in's own record. */
export interface UsageRecord {
  /** Share of the plan's own weekly amount used; above 100 spends top-up credit. */
  budget_percent: number;
  /** Top-up credit bought this week and before, in percent of a week (what is spent is above). */
  credit_percent: number;
  /** The part of the use that is chats and bots (0..1); the rest is computer work. */
  ai_share: number;
  cheaper_model_fallback: boolean;
  member_cap_percent: number | null;
  /** Each member's share of the week, by user id. */
  members: Record<string, number>;
}

/** A payment the outside payment page waits for, besides the first checkout of a plan. */
export interface BillingOrder {
  id: string;
  org_id: string;
  kind: "plan" | "seats" | "top_up";
  plan_id?: string;
  seats?: number;
  pack_id?: string;
  /** Minor units charged when it is paid. */
  amount: number;
  currency: string;
}

/** A payment of a workspace, as its payments list shows it. */
export interface PaymentRecord {
  id: string;
  org_id: string;
  status: "succeeded" | "failed" | "cancelled" | "processing";
  amount: number;
  tax: number | null;
  currency: string;
  created_at: string;
  paid_at: string | null;
  invoice_url: string | null;
  error_message: string | null;
}

export interface Member {
  id: string;
  org_id: string;
  /** Null while the invited address has no account. */
  user_id: string | null;
  email: string;
  role: Role;
  status: MemberStatus;
  invited_at: string;
}

export interface Agent {
  id: string;
  org_id: string;
  created_by: string;
  name: string;
  title: string;
  instruction: string;
  icon: string;
  model: string;
  category: { key: string; name: string } | null;
  created_at: string;
  updated_at: string;
  last_chat_at: string | null;
  upgrade_available: boolean;
  published_template_id: string | null;
  source_template_id: string | null;
  source_version: number | null;
}

export interface MemoryItem {
  id: string;
  /** Null for a workspace's shared memory, which every bot of the workspace knows. */
  agent_id: string | null;
  /** The workspace of a shared memory. */
  org_id?: string;
  content: string;
  shared: boolean;
  replaces_id: string | null;
  source: "ASSISTANT" | "USER" | "SYSTEM";
  created_at: string;
  updated_at: string;
}

/** A file shared in a user's chat with a bot: one the user attached, or one the bot made. */
export interface ChatFileRecord {
  id: string;
  agent_id: string;
  /** The user whose chat it belongs to. */
  user_id: string;
  name: string;
  mime: string;
  size: number;
  source: "user" | "bot";
  expired: boolean;
  created_at: string;
}

export interface PageRecord {
  id: string;
  org_id: string;
  agent_id: string;
  session_id: string | null;
  title: string;
  content: string;
  /** Raised on every save; an update names the version it was based on. */
  version: number;
  updated_at: string;
  /** "bot", or the id of the user who saved it last. */
  updated_by: string;
}

export interface GroupRecord {
  id: string;
  org_id: string;
  name: string;
  reply_mode: "AUTO" | "LEAD";
  lead_bot_id: string | null;
  bot_ids: string[];
  user_ids: string[];
  created_by: string;
  created_at: string;
}

export interface DepartmentRecord {
  id: string;
  org_id: string;
  name: string;
  position: number;
  bot_ids: string[];
  group_ids: string[];
}

export interface PinRecord {
  kind: "bot" | "group" | "department";
  id: string;
}

export interface RoutineRecord {
  id: string;
  org_id: string;
  agent_id: string;
  name: string;
  instructions: string;
  schedule: Record<string, unknown>;
  timezone: string;
  notify_when_done: boolean;
  enabled: boolean;
  paused_reason: string | null;
  next_run_at: string | null;
  created_at: string;
  created_by: string;
  runs: Array<Record<string, unknown>>;
}

export interface NotificationRecord {
  id: string;
  user_id: string;
  kind: string;
  title: string;
  body: string;
  agent_id: string | null;
  org_id: string | null;
  data: Record<string, unknown>;
  read_at: string | null;
  created_at: string;
}

/** One message of a user's chat with a bot, as the chat socket's `session` frame tells it. */
export interface HistoryItem {
  id: string;
  sender_type: "USER" | "AGENT";
  content: string;
  created_at: string;
  agent_id: string;
  steps?: string[];
  cards?: unknown[];
  attachments?: unknown[];
}

/** What a bot may do without asking, its tools and its own initiative. */
export interface BotSettings {
  tool_keys: string[];
  permissions: Array<{ id: string; scope_type: string; scope_key: string }>;
  proactive: { enabled: boolean; watch: string[]; daily_cap: number; runs_today: number };
}

/** An app account (an MCP connection): a user's own, or one the whole workspace shares. */
export interface McpConnectionRecord {
  id: string;
  server_id: string;
  org_id: string;
  owner_type: "USER" | "WORKSPACE";
  /** The user a personal account belongs to; null for a workspace account. */
  user_id: string | null;
  status: "ACTIVE" | "EXPIRED";
  account_label: string;
  created_at: string;
}

/** One app a bot has been given: whether it is on, its tools and the account it uses. */
export interface AgentAppRecord {
  server_id: string;
  enabled: boolean;
  allowed_tools: string[] | null;
  connection_id: string | null;
}

/** An app sign-in waiting in the browser, known by its unguessable state. */
export interface McpSignIn {
  state: string;
  server_id: string;
  org_id: string;
  owner_type: "USER" | "WORKSPACE";
  user_id: string;
  expires_at: number;
}

export interface TokenGrant {
  user_id: string;
  expires_at: number;
}

export interface SentCode {
  email: string;
  code: string;
  purpose: "signup" | "reset";
  sent_at: string;
}

export const MODELS = [
  { key: "swift-2", name: "Swift 2", provider_name: "Northwind" },
  { key: "atlas-4", name: "Atlas 4", provider_name: "Lumen" },
  { key: "atlas-4-mini", name: "Atlas 4 mini", provider_name: "Lumen" },
];
export const AUTO_MODEL = "swift-2";

const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

export function newCode(): string {
  const bytes = randomBytes(8);
  return [...bytes].map((byte) => CODE_ALPHABET[byte % CODE_ALPHABET.length]).join("");
}

/**
 * The key a login token is kept under: its SHA-256, never the token itself, so a data file (or
 * a look at the store) gives away no login.
 */
export function tokenKey(token: string): string {
  return createHash("sha256").update(token).digest("base64url");
}

export function hashPassword(password: string): string {
  const salt = randomBytes(16);
  // Low cost: this is a stand-in, and tests create many accounts.
  const hash = scryptSync(password, salt, 32, { N: 1024 });
  return `${salt.toString("hex")}:${hash.toString("hex")}`;
}

export function checkPassword(password: string, stored: string): boolean {
  const [salt, hash] = stored.split(":");
  if (!salt || !hash) return false;
  const actual = scryptSync(password, Buffer.from(salt, "hex"), 32, { N: 1024 });
  return timingSafeEqual(actual, Buffer.from(hash, "hex"));
}

export interface StoreEvents {
  /** A workspace's bots changed; the chat socket tells its followers. */
  agents_changed: [orgId: string];
  /** A page of a workspace was saved or removed; the chat socket tells its followers. */
  page_changed: [orgId: string, extra: { page_id: string }];
  groups_changed: [orgId: string];
  departments_changed: [orgId: string];
  pins_changed: [orgId: string];
  routines_changed: [orgId: string, extra: { routine?: unknown; routine_id?: string }];
  /** A code was "e-mailed"; the stand-in's outbox. */
  mail_sent: [sent: SentCode];
  /** A notification for a user; the chat socket pushes it to the user's connections. */
  notification: [userId: string, notification: Omit<NotificationRecord, "user_id">, unread: number];
  notifications_read: [userId: string, read: { all?: boolean; ids?: string[]; unread: number }];
  /** Something that is kept changed; with a data file it is written again. */
  changed: [];
}

/** The kinds of notification a user can switch off, by the setting that switches them. */
const NOTIFICATION_SETTING: Record<string, NotificationKey> = { approval: "approvals", failure: "failures", reply: "replies" };

export class Store extends EventEmitter<StoreEvents> {
  users = new Map<string, User>();
  pendingSignups = new Map<string, PendingSignup>();
  resetRequests = new Map<string, ResetRequest>();
  /** Grants by `tokenKey` of the token. */
  accessTokens = new Map<string, TokenGrant>();
  refreshTokens = new Map<string, TokenGrant>();
  workspaces = new Map<string, Workspace>();
  members = new Map<string, Member>();
  agents = new Map<string, Agent>();
  memories = new Map<string, MemoryItem>();
  files = new Map<string, ChatFileRecord>();
  pages = new Map<string, PageRecord>();
  groups = new Map<string, GroupRecord>();
  departments = new Map<string, DepartmentRecord>();
  /** Each workspace's one ordered pin list, by workspace id. */
  pins = new Map<string, PinRecord[]>();
  routines = new Map<string, RoutineRecord>();
  notifications = new Map<string, NotificationRecord>();
  /** Per bot: its tools, standing permissions and initiative settings. */
  botSettings = new Map<string, BotSettings>();
  /** Per user: the voice language and the voice of each bot. */
  voiceSettings = new Map<string, { language: string; voices: Record<string, string> }>();
  /** Each workspace's plan, by workspace id. */
  subscriptions = new Map<string, Subscription>();
  /** Each workspace's week of usage, by workspace id. */
  usage = new Map<string, UsageRecord>();
  /** Open payments at the outside payment page (plan and seat changes, top-ups), by id. */
  billingOrders = new Map<string, BillingOrder>();
  payments = new Map<string, PaymentRecord>();
  /** Chat histories by thread ("user id|bot id"). */
  histories = new Map<string, HistoryItem[]>();
  /** The last code e-mailed to each address (lower case). */
  outbox = new Map<string, SentCode>();
  mcpConnections = new Map<string, McpConnectionRecord>();
  /** Per bot: the apps it was given, in order. */
  agentApps = new Map<string, AgentAppRecord[]>();
  mcpSignIns = new Map<string, McpSignIn>();
  /** The stand-in's own address, for the outside pages it links to (app sign-in). */
  serviceUrl = "http://localhost:8080";

  accessTokenSeconds = 900;
  refreshTokenSeconds = 30 * 24 * 3600;
  codeSeconds = 600;
  signupSeconds = 24 * 3600;
  /** A turn that runs at least this long tells its user when it is done. */
  longTurnSeconds = 60;
  /** How long a permission or a question waits for its answer before it expires. */
  approvalSeconds = 600;
  /** The open approvals of a user; the chat socket knows them while it runs. */
  approvalsOf: (userId: string) => unknown[] = () => [];

  /** The maps a data file keeps, by name. */
  static readonly KEPT = [
    "users",
    "pendingSignups",
    "resetRequests",
    "accessTokens",
    "refreshTokens",
    "workspaces",
    "members",
    "agents",
    "memories",
    "files",
    "pages",
    "groups",
    "departments",
    "pins",
    "routines",
    "notifications",
    "botSettings",
    "voiceSettings",
    "histories",
    "mcpConnections",
    "agentApps",
    "subscriptions",
    "usage",
    "billingOrders",
    "payments",
  ] as const;

  /** Back to an empty service with the default lifetimes. */
  reset(): void {
    for (const map of [
      this.users,
      this.pendingSignups,
      this.resetRequests,
      this.accessTokens,
      this.refreshTokens,
      this.workspaces,
      this.members,
      this.agents,
      this.memories,
      this.files,
      this.pages,
      this.groups,
      this.departments,
      this.pins,
      this.routines,
      this.notifications,
      this.botSettings,
      this.voiceSettings,
      this.histories,
      this.subscriptions,
      this.usage,
      this.billingOrders,
      this.payments,
      this.outbox,
      this.mcpConnections,
      this.agentApps,
      this.mcpSignIns,
    ]) {
      map.clear();
    }
    this.accessTokenSeconds = 900;
    this.refreshTokenSeconds = 30 * 24 * 3600;
    this.codeSeconds = 600;
    this.signupSeconds = 24 * 3600;
    this.longTurnSeconds = 60;
    this.approvalSeconds = 600;
  }

  /** Tells the data file (when there is one) that something kept changed. */
  changed(): void {
    this.emit("changed");
  }

  /** The whole kept state as plain JSON values. */
  snapshot(): Record<string, unknown> {
    const state: Record<string, unknown> = {};
    for (const name of Store.KEPT) state[name] = [...(this[name] as Map<string, unknown>).entries()];
    return state;
  }

  /** Replaces the kept state with a snapshot's; maps it does not name stay empty. */
  restore(state: Record<string, unknown>): void {
    for (const name of Store.KEPT) {
      const map = this[name] as Map<string, unknown>;
      map.clear();
      const entries = state[name];
      if (Array.isArray(entries)) {
        for (const entry of entries) if (Array.isArray(entry) && typeof entry[0] === "string") map.set(entry[0], entry[1]);
      }
    }
  }

  // ---- notifications ------------------------------------------------------------------------

  unreadOf(userId: string): number {
    let count = 0;
    for (const note of this.notifications.values()) if (note.user_id === userId && !note.read_at && note.kind !== "reply") count += 1;
    return count;
  }

  /**
   * Tells a user of something, as the service does: kept in their list (replies are only told)
   * and pushed to their open windows. A kind the user switched off is neither kept nor told.
   */
  notify(userId: string, fields: Pick<NotificationRecord, "kind" | "title" | "body"> & Partial<NotificationRecord>): NotificationRecord | null {
    const user = this.users.get(userId);
    if (!user) return null;
    const setting = NOTIFICATION_SETTING[fields.kind];
    if (setting && user.settings.notifications[setting] === false) return null;
    const note: NotificationRecord = {
      id: `ntf-${randomUUID()}`,
      agent_id: null,
      org_id: null,
      data: {},
      read_at: null,
      created_at: this.iso(),
      ...fields,
      user_id: userId,
    };
    if (note.kind !== "reply") this.notifications.set(note.id, note);
    const { user_id: _user, ...told } = note;
    this.emit("notification", userId, told, this.unreadOf(userId));
    this.changed();
    return note;
  }

  /** Marks some (or, without ids, all) of a user's notifications read and tells their windows. */
  markNotificationsRead(userId: string, ids?: readonly string[]): number {
    const now = this.iso();
    for (const note of this.notifications.values()) {
      if (note.user_id === userId && !note.read_at && (!ids || ids.includes(note.id))) note.read_at = now;
    }
    const unread = this.unreadOf(userId);
    this.emit("notifications_read", userId, ids ? { ids: [...ids], unread } : { all: true, unread });
    this.changed();
    return unread;
  }

  /** A workspace and everything in it: members, bots and what they keep, groups, departments, pins, routines, pages. */
  removeWorkspace(orgId: string): void {
    this.workspaces.delete(orgId);
    for (const member of this.membersOf(orgId)) this.members.delete(member.id);
    const bots = new Set(this.agentsOf(orgId).map((agent) => agent.id));
    for (const id of bots) {
      this.agents.delete(id);
      this.botSettings.delete(id);
      this.agentApps.delete(id);
    }
    for (const [id, account] of this.mcpConnections) if (account.org_id === orgId) this.mcpConnections.delete(id);
    for (const [id, item] of this.memories) if (item.org_id === orgId || (item.agent_id !== null && bots.has(item.agent_id))) this.memories.delete(id);
    for (const [id, file] of this.files) if (bots.has(file.agent_id)) this.files.delete(id);
    for (const [thread] of this.histories) if (bots.has(thread.slice(thread.indexOf("|") + 1))) this.histories.delete(thread);
    for (const map of [this.groups, this.departments, this.routines, this.pages]) {
      for (const [id, record] of map as Map<string, { org_id: string }>) if (record.org_id === orgId) map.delete(id);
    }
    this.pins.delete(orgId);
  }

  /** A user and what is theirs alone: logins, notifications, settings, chats and files. */
  removeUser(userId: string): void {
    this.revokeTokens(userId);
    this.users.delete(userId);
    this.voiceSettings.delete(userId);
    for (const [id, note] of this.notifications) if (note.user_id === userId) this.notifications.delete(id);
    for (const [id, file] of this.files) if (file.user_id === userId) this.files.delete(id);
    for (const thread of this.histories.keys()) if (thread.startsWith(`${userId}|`)) this.histories.delete(thread);
    for (const group of this.groups.values()) group.user_ids = group.user_ids.filter((id) => id !== userId);
    for (const [id, account] of this.mcpConnections) if (account.user_id === userId) this.mcpConnections.delete(id);
  }

  /** A memory the user wrote: a bot's own, or (with no bot) the workspace's shared one. */
  addMemory(fields: Pick<MemoryItem, "agent_id" | "content" | "shared"> & { org_id?: string }): MemoryItem {
    const now = this.iso();
    const item: MemoryItem = { id: randomUUID(), replaces_id: null, source: "USER", created_at: now, updated_at: now, ...fields };
    this.memories.set(item.id, item);
    return item;
  }

  historyOf(thread: string): HistoryItem[] {
    let list = this.histories.get(thread);
    if (!list) this.histories.set(thread, (list = []));
    return list;
  }

  now(): number {
    return Date.now();
  }

  iso(ms = this.now()): string {
    return new Date(ms).toISOString();
  }

  userByEmail(email: string): User | undefined {
    const wanted = email.trim().toLowerCase();
    for (const user of this.users.values()) if (user.email.toLowerCase() === wanted) return user;
    return undefined;
  }

  /** The user an access token belongs to, or why it is refused. */
  checkAccessToken(token: string): { user: User } | { problem: "invalid" | "expired" } {
    const grant = this.accessTokens.get(tokenKey(token));
    if (!grant) return { problem: "invalid" };
    if (grant.expires_at <= this.now()) return { problem: "expired" };
    const user = this.users.get(grant.user_id);
    return user ? { user } : { problem: "invalid" };
  }

  userForAccessToken(token: string): User | null {
    const checked = this.checkAccessToken(token);
    return "user" in checked ? checked.user : null;
  }

  issueLogin(user: User) {
    const access = `at_${randomBytes(24).toString("base64url")}`;
    const refresh = `rt_${randomBytes(24).toString("base64url")}`;
    const now = this.now();
    this.accessTokens.set(tokenKey(access), { user_id: user.id, expires_at: now + this.accessTokenSeconds * 1000 });
    this.refreshTokens.set(tokenKey(refresh), { user_id: user.id, expires_at: now + this.refreshTokenSeconds * 1000 });
    return {
      access_token: access,
      refresh_token: refresh,
      token_type: "Bearer",
      expires_in: this.accessTokenSeconds,
      user: this.publicUser(user),
    };
  }

  revokeTokens(userId: string): void {
    for (const map of [this.accessTokens, this.refreshTokens]) {
      for (const [token, grant] of map) if (grant.user_id === userId) map.delete(token);
    }
  }

  publicUser(user: User) {
    return {
      id: user.id,
      email: user.email,
      first_name: user.first_name,
      last_name: user.last_name,
      created_at: user.created_at,
    };
  }

  sendCode(email: string, code: string, purpose: SentCode["purpose"]): void {
    const sent = { email, code, purpose, sent_at: this.iso() };
    this.outbox.set(email.toLowerCase(), sent);
    this.emit("mail_sent", sent);
  }

  createUser(fields: { email: string; first_name: string; last_name: string; password: string }): User {
    const user: User = {
      id: randomUUID(),
      email: fields.email,
      first_name: fields.first_name,
      last_name: fields.last_name,
      created_at: this.iso(),
      password: fields.password,
      settings: { notifications: { approvals: true, failures: true, replies: true, daily: false, weekly: true } },
    };
    this.users.set(user.id, user);
    // Invitations sent to the address before the account existed now belong to it.
    for (const member of this.members.values()) {
      if (member.user_id === null && member.email.toLowerCase() === user.email.toLowerCase()) member.user_id = user.id;
    }
    return user;
  }

  createWorkspace(owner: User, name: string, type: WorkspaceType): Workspace {
    const workspace: Workspace = { id: randomUUID(), name, type, status: "ACTIVE", created_at: this.iso() };
    this.workspaces.set(workspace.id, workspace);
    this.addMember(workspace.id, { user_id: owner.id, email: owner.email, role: "OWNER", status: "ACTIVE" });
    return workspace;
  }

  addMember(orgId: string, fields: Pick<Member, "user_id" | "email" | "role" | "status">): Member {
    const member: Member = { id: randomUUID(), org_id: orgId, invited_at: this.iso(), ...fields };
    this.members.set(member.id, member);
    return member;
  }

  membersOf(orgId: string): Member[] {
    return [...this.members.values()].filter((member) => member.org_id === orgId);
  }

  /** The user's membership of a workspace, whatever its status. */
  membership(userId: string, orgId: string): Member | undefined {
    return this.membersOf(orgId).find((member) => member.user_id === userId);
  }

  /** The user's membership when it lets them work in the workspace. */
  activeMembership(userId: string, orgId: string): Member | undefined {
    const member = this.membership(userId, orgId);
    return member?.status === "ACTIVE" ? member : undefined;
  }

  workspaceFor(user: User, workspace: Workspace) {
    const member = this.membership(user.id, workspace.id);
    return { ...workspace, role: member?.role ?? "MEMBER" };
  }

  createAgent(orgId: string, creator: User, fields: Partial<Agent> & { name: string }): Agent {
    const now = this.iso();
    const agent: Agent = {
      id: randomUUID(),
      org_id: orgId,
      created_by: creator.id,
      title: "",
      instruction: "",
      icon: "pip",
      model: "auto",
      category: null,
      created_at: now,
      updated_at: now,
      last_chat_at: null,
      upgrade_available: false,
      published_template_id: null,
      source_template_id: null,
      source_version: null,
      ...fields,
    };
    this.agents.set(agent.id, agent);
    this.emit("agents_changed", orgId);
    return agent;
  }

  agentsOf(orgId: string): Agent[] {
    return [...this.agents.values()].filter((agent) => agent.org_id === orgId);
  }

  accessTo(user: User, agent: Agent): AccessType | null {
    const member = this.activeMembership(user.id, agent.org_id);
    if (!member) return null;
    if (agent.created_by === user.id) return "OWNER";
    return member.role === "MEMBER" ? "VIEWER" : "EDITOR";
  }

  agentFor(user: User, agent: Agent) {
    const { created_by: _creator, ...fields } = agent;
    return { ...fields, access_type: this.accessTo(user, agent) ?? "VIEWER" };
  }
}
