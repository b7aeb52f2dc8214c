// The stand-in's whole state, in memory. Other parts of the stand-in (the chat socket) read it
// through the same object: users, tokens, workspaces, members and bots.
import { randomBytes, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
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
  /** Anything else the builder sent, kept as it came. */
  extra: Record<string, unknown>;
}

export interface MemoryItem {
  id: string;
  agent_id: string;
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
  /** A code was "e-mailed"; the stand-in's outbox. */
  mail_sent: [sent: SentCode];
}

export class Store extends EventEmitter<StoreEvents> {
  users = new Map<string, User>();
  pendingSignups = new Map<string, PendingSignup>();
  resetRequests = new Map<string, ResetRequest>();
  accessTokens = new Map<string, TokenGrant>();
  refreshTokens = new Map<string, TokenGrant>();
  workspaces = new Map<string, Workspace>();
  members = new Map<string, Member>();
  agents = new Map<string, Agent>();
  memories = new Map<string, MemoryItem>();
  files = new Map<string, ChatFileRecord>();
  pages = new Map<string, PageRecord>();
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
    const grant = this.accessTokens.get(token);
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
    this.accessTokens.set(access, { user_id: user.id, expires_at: now + this.accessTokenSeconds * 1000 });
    this.refreshTokens.set(refresh, { user_id: user.id, expires_at: now + this.refreshTokenSeconds * 1000 });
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
      extra: {},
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
    const { created_by: _creator, extra, ...fields } = agent;
    return { ...extra, ...fields, access_type: this.accessTo(user, agent) ?? "VIEWER" };
  }
}
