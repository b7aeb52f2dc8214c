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
  /** Newest first. */
  runs: RoutineRunRecord[];
}

export type RoutineRunRecord = Record<string, unknown> & { id: string; status: string; turn_id: string | null };

/** What a routine run's chat turn reports as it goes: the run's status and the bot's text so far. */
export type RoutineTurnStatus = "running" | "waiting" | "done" | "failed" | "stopped";

export interface RoutineTurnStart {
  routine: RoutineRecord;
  agent: Agent;
  /** The person the run's frames and notifications go to. */
  userId: string;
  onStatus: (status: RoutineTurnStatus, text: string) => void;
}

/** Runs of routines as chat turns; the chat socket provides them while it runs. */
export interface RoutineTurns {
  /** Starts the run's turn in the routine's thread; its id, or null when no chat runs. */
  start(run: RoutineTurnStart): string | null;
  /** Ends a running turn as stopped; false when it is not running. */
  stop(turnId: string): boolean;
}

export const NO_ROUTINE_TURNS: RoutineTurns = { start: () => null, stop: () => false };

/**
 * One entry of a workspace's audit log: a tool call of a bot, a request it made and how it was
 * answered, or a standing permission given or taken back (written by routes-audit.ts).
 */
export interface AuditRecord {
  id: string;
  org_id: string;
  agent_id: string;
  /** The person asked, who answered, or for whom the bot ran. */
  user_id: string | null;
  tool: string;
  tool_name: string;
  kind: string;
  scope_type: string;
  server: string;
  decision: "allowed" | "approved" | "waiting" | "denied" | "blocked" | "granted" | "revoked";
  summary: string;
  input: Record<string, unknown>;
  asked_at: string | null;
  answered_at: string | null;
  created_at: string;
  status: string;
  duration_ms: number | null;
  source: string;
  turn_id: string | null;
  call_id: string | null;
  /** Its place in the log: the log lists newest first by this, so paging never skips one. */
  seq: number;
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

/** What one version of a published template gives a bot that is hired from it. */
export interface TemplateVersion {
  version: number;
  changelog: string;
  published_at: string;
  name: string;
  title: string;
  instruction: string;
  icon: string;
  model: string;
  tools: string[];
  /** App keys. */
  mcp_servers: string[];
}

/** A bot template a workspace published to the marketplace, with every version it had. */
export interface TemplateRecord {
  id: string;
  org_id: string;
  /** The user who published it. */
  publisher_id: string;
  publisher: string;
  source_agent_id: string | null;
  description: string;
  category_id: string | null;
  visibility: "TEAM" | "PUBLIC";
  status: "ACTIVE" | "HIDDEN";
  /** Hires counted before this stand-in's own (a template made for a test or a benchmark). */
  base_installs: number;
  created_at: string;
  versions: TemplateVersion[];
}

export interface TemplateReport {
  id: string;
  template_id: string;
  user_id: string;
  reason: "SPAM" | "HARMFUL" | "BROKEN" | "OTHER";
  note: string | null;
  open: boolean;
  created_at: string;
}

/** One message of a user's chat with a bot, as the chat socket's `session` frame tells it. */
export interface HistoryItem {
  id: string;
  sender_type: "USER" | "AGENT";
  content: string;
  created_at: string;
  /** The bot of the chat, or the bot that wrote a group reply; absent for a person in a group. */
  agent_id?: string;
  /** The person who wrote a message of a group chat. */
  from_user?: { id: string; name: string };
  steps?: string[];
  cards?: unknown[];
  attachments?: unknown[];
}

/** Every tool a bot can have: the system ones always, the optional ones when switched on. */
export const TOOL_CATALOG: Array<{ key: string; name: string; kind: "system" | "optional"; description: string }> = [
  { key: "web_search", name: "Web search", kind: "system", description: "Looks things up on the web." },
  { key: "files", name: "Files", kind: "system", description: "Reads and writes the chat's files." },
  { key: "image_generation", name: "Images", kind: "optional", description: "Makes pictures from a description." },
  { key: "code_runner", name: "Code", kind: "optional", description: "Runs short programs to work things out." },
];

/** A bot's visit to an online meeting; its status is worked out from the times. */
export interface MeetingRecord {
  id: string;
  org_id: string;
  agent_id: string;
  /** Who asked the bot to join. */
  user_id: string;
  platform: "google_meet" | "zoom";
  url: string;
  joined_at: number;
  max_minutes: number | null;
  left_at: number | null;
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

/** A Slack workspace or Teams organisation connected to a workspace. */
export interface ChatWorkspaceRecord {
  id: string;
  org_id: string;
  provider: "slack" | "teams";
  /** The chat tool's own id of the workspace or organisation. */
  external_id: string;
  name: string;
  agent_ids: string[];
  default_agent_id: string | null;
  connected_at: string;
}

/** Someone seen in a chat workspace, and the member they are (or may be) linked to. */
export interface ChatPersonRecord {
  id: string;
  chat_workspace_id: string;
  external_user_id: string;
  display_name: string;
  email: string;
  status: "unlinked" | "suggested" | "linked";
  user_id: string | null;
  linked_at: string | null;
}

/** A one-time code that links a chat account to whoever claims it, until it expires. */
export interface LinkCodeRecord {
  code: string;
  person_id: string;
  expires_at: number;
}

/**
 * A connection being made: a Slack install waiting in the browser (known by its unguessable
 * state) or a Teams command waiting to be sent (known by its secret), until it expires.
 */
export interface ChatConnectStart {
  key: string;
  provider: "slack" | "teams";
  org_id: string;
  user_id: string;
  expires_at: number;
}

export interface TokenGrant {
  user_id: string;
  expires_at: number;
  /** On a refresh grant: the `tokenKey` of the access token issued with it. */
  access_key?: string;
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
  page_changed: [orgId: string, extra: { page_id: string; agent_id: string; change: "created" | "updated" | "deleted"; page?: unknown }];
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
  /** The bytes (base64) of the files bots made in scripted turns, by file id. */
  fileContents = new Map<string, string>();
  pages = new Map<string, PageRecord>();
  groups = new Map<string, GroupRecord>();
  departments = new Map<string, DepartmentRecord>();
  /** Each workspace's one ordered pin list, by workspace id. */
  pins = new Map<string, PinRecord[]>();
  routines = new Map<string, RoutineRecord>();
  meetings = new Map<string, MeetingRecord>();
  notifications = new Map<string, NotificationRecord>();
  /** Audit log entries by id. */
  audit = new Map<string, AuditRecord>();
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
  chatWorkspaces = new Map<string, ChatWorkspaceRecord>();
  chatPeople = new Map<string, ChatPersonRecord>();
  linkCodes = new Map<string, LinkCodeRecord>();
  chatConnects = new Map<string, ChatConnectStart>();
  /** Templates published from workspaces (the official ones are fixed, in routes-market.ts). */
  templates = new Map<string, TemplateRecord>();
  templateReports = new Map<string, TemplateReport>();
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
  /** The chat turns of routine runs; the chat socket starts and stops them while it runs. */
  routineTurns: RoutineTurns = NO_ROUTINE_TURNS;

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
    "fileContents",
    "pages",
    "groups",
    "departments",
    "pins",
    "routines",
    "meetings",
    "notifications",
    "audit",
    "botSettings",
    "voiceSettings",
    "histories",
    "mcpConnections",
    "agentApps",
    "subscriptions",
    "chatWorkspaces",
    "chatPeople",
    "linkCodes",
    "templates",
    "templateReports",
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
      this.fileContents,
      this.pages,
      this.groups,
      this.departments,
      this.pins,
      this.routines,
      this.meetings,
      this.notifications,
      this.audit,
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
      this.chatWorkspaces,
      this.chatPeople,
      this.linkCodes,
      this.chatConnects,
      this.templates,
      this.templateReports,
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
    for (const [id, group] of this.groups) if (group.org_id === orgId) this.histories.delete(`group:${id}`);
    for (const map of [this.groups, this.departments, this.routines, this.pages, this.meetings, this.audit]) {
      for (const [id, record] of map as Map<string, { org_id: string }>) if (record.org_id === orgId) map.delete(id);
    }
    this.pins.delete(orgId);
    // Its Slack and Teams connections go too, so those chat workspaces can be connected elsewhere.
    const chats = new Set([...this.chatWorkspaces.values()].filter((chat) => chat.org_id === orgId).map((chat) => chat.id));
    for (const id of chats) this.chatWorkspaces.delete(id);
    for (const [id, person] of this.chatPeople) if (chats.has(person.chat_workspace_id)) this.chatPeople.delete(id);
    for (const [code, entry] of this.linkCodes) if (!this.chatPeople.has(entry.person_id)) this.linkCodes.delete(code);
    for (const [id, template] of this.templates) if (template.org_id === orgId) this.templates.delete(id);
  }

  /** A user and what is theirs alone: logins, notifications, settings, chats and files. */
  removeUser(userId: string): void {
    this.revokeTokens(userId);
    this.users.delete(userId);
    this.voiceSettings.delete(userId);
    // The workspace's log keeps what its bots did, no longer for whom.
    for (const entry of this.audit.values()) if (entry.user_id === userId) entry.user_id = null;
    for (const [id, note] of this.notifications) if (note.user_id === userId) this.notifications.delete(id);
    for (const [id, file] of this.files) if (file.user_id === userId) this.files.delete(id);
    for (const thread of this.histories.keys()) if (thread.startsWith(`${userId}|`)) this.histories.delete(thread);
    for (const group of this.groups.values()) group.user_ids = group.user_ids.filter((id) => id !== userId);
    for (const [id, account] of this.mcpConnections) if (account.user_id === userId) this.mcpConnections.delete(id);
    for (const person of this.chatPeople.values()) {
      if (person.user_id !== userId) continue;
      person.status = "unlinked";
      person.user_id = null;
      person.linked_at = null;
    }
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
    this.refreshTokens.set(tokenKey(refresh), { user_id: user.id, expires_at: now + this.refreshTokenSeconds * 1000, access_key: tokenKey(access) });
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
