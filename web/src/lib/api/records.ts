// The records the service's answers carry, with the fields the page reads. Keys are the
// service's own (snake_case); times are ISO 8601 texts unless noted.

// Accounts and workspaces

export interface CodeSent {
  email: string;
  /** Lifetime of the e-mailed code. */
  expires_in_seconds: number;
}

export type WorkspaceType = "INDIVIDUAL" | "TEAM" | "ENTERPRISE";
export type Role = "OWNER" | "ADMIN" | "MEMBER";
export type MemberStatus = "ACTIVE" | "PENDING_INVITE" | "SUSPENDED";

export interface Workspace {
  id: string;
  name: string;
  type: WorkspaceType;
  role: Role;
  /** `ACTIVE` is a usable workspace. */
  status: string;
  created_at: string;
}

export interface Member {
  id: string;
  user_id: string;
  email: string;
  first_name: string | null;
  last_name: string | null;
  role: Role;
  status: MemberStatus;
}

export interface WorkspaceDetail extends Workspace {
  members: Member[];
}

export interface Invite {
  member_id: string;
  organization_id: string;
  organization_name: string;
  organization_type: WorkspaceType;
  role: Role;
  invited_at: string;
}

export type NotificationSettingKey = "approvals" | "failures" | "replies" | "daily" | "weekly";

export interface UserSettings {
  notifications: Record<NotificationSettingKey, boolean>;
}

export interface ProfileAnswer {
  profile: { first_name: string | null; last_name: string | null; [field: string]: unknown };
  [field: string]: unknown;
}

// Bots

export type AccessType = "OWNER" | "EDITOR" | "VIEWER";

export interface Agent {
  id: string;
  name: string;
  /** Role line; at most 80 characters when created. */
  title: string;
  instruction: string;
  /** A character name, optionally followed by ":" and a colour name. */
  icon: string;
  /** A model key, or "auto". */
  model: string;
  category: { key: string; name: string } | null;
  created_at: string;
  updated_at: string;
  last_chat_at: string | null;
  access_type: AccessType;
  upgrade_available: boolean;
  published_template_id: string | null;
  source_template_id: string | null;
  source_version: number | null;
}

export interface ModelCatalog {
  auto: { model: { name: string } };
  models: Array<{ key: string; name: string; provider_name: string }>;
}

export interface MemoryItem {
  id: string;
  content: string;
  agent_id: string | null;
  shared: boolean;
  replaces_id: string | null;
  source: "ASSISTANT" | "USER" | "SYSTEM";
  created_at: string;
  updated_at: string;
}

export type ProactiveWatch = "calendar" | "email" | "deadlines" | "routines";

export interface ProactiveSettings {
  enabled: boolean;
  watch: ProactiveWatch[];
  /** 1 to 10 runs a day. */
  daily_cap: number;
  runs_today: number;
}

export interface McpConnection {
  id: string;
  server_id: string;
  owner_type: "USER" | "WORKSPACE";
  /** `ACTIVE` counts as connected. */
  status: string;
  account_label: string;
  can_remove: boolean;
}

export interface McpServer {
  id: string;
  key: string;
  name: string;
  description: string;
  category: string;
  /** `CATALOG` = offered in the catalogue. */
  kind: string;
  /** `OAUTH` needs a connected account. */
  auth_type: string;
  connectable: boolean;
  can_connect_workspace: boolean;
  icon: string;
  icon_url: string | null;
  docs_url: string | null;
  personal_connection: McpConnection | null;
  workspace_connection: McpConnection | null;
  // In a bot's list only.
  built_in?: boolean;
  enabled?: boolean;
  /** Null means all tools. */
  allowed_tools?: string[] | null;
  /** The account the bot uses for this app, when one was chosen. */
  connection_id?: string | null;
  /** Why the bot cannot use it yet: `reconnect` when its account expired. */
  needs_connection?: string | null;
  usable?: boolean;
}

export interface ApprovalItem {
  turn_id: string;
  call_id: string;
  agent_id: string;
  routine_id: string | null;
  name: string;
  tool: string;
  server: string;
  summary: string;
  choices: string[];
  asked_at: string;
  payment: unknown;
  kind: "permission" | "input";
  input?: { title: string; message: string; fields: unknown[]; expires_at: string };
}

export interface ChatFile {
  id: string;
  name: string;
  mime: string;
  /** Bytes. */
  size: number;
}

export interface VoiceSession {
  session_id: string;
  stt: { url: string };
  expires_at: string;
  max_seconds: number;
}

export interface VoiceSettings {
  /** "auto" or a language code. */
  language: string;
  /** Bot id to voice id. */
  voices: Record<string, string>;
}

export interface VoiceOptions {
  languages: Array<{ code: string; language_name: string }>;
  voices: unknown[];
}

export type MeetingStatus = "starting" | "joining" | "lobby" | "in_call" | "ending" | "ended" | "failed";

export interface Meeting {
  id: string;
  agent_id: string;
  platform: "google_meet" | "zoom";
  url: string;
  status: MeetingStatus;
  detail: string | null;
  /** Caption lines read so far. */
  lines: number;
}

// Workspace content

export type Frequency = "daily" | "weekdays" | "weekly" | "monthly" | "hourly" | "once";

export interface Schedule {
  frequency: Frequency;
  /** "HH:MM", 24-hour. */
  time: string;
  /** For `weekly`: 0 to 6, Sunday = 0. */
  weekdays?: number[];
  /** For `monthly`: 1 to 31, or -1 for the last day. */
  day_of_month?: number;
  /** For `hourly`: 1 to 12. */
  every_hours?: number;
  until?: string;
  /** For `once`: "YYYY-MM-DD". */
  date?: string;
}

export type RoutineRunStatus = "queued" | "running" | "waiting" | "done" | "failed" | "stopped" | "skipped";

export interface RoutineRun {
  id: string;
  status: RoutineRunStatus;
  created_at: string;
  started_at: string | null;
  finished_at: string | null;
  trigger: string;
  summary?: string;
  turn_id: string | null;
}

export interface Routine {
  id: string;
  agent_id: string;
  name: string;
  instructions: string;
  schedule: Schedule;
  timezone: string;
  notify_when_done: boolean;
  enabled: boolean;
  paused_reason: string | null;
  next_run_at: string | null;
  last_run?: RoutineRun | null;
  created_at: string;
  created_by: string;
}

export interface Group {
  id: string;
  name: string;
  reply_mode: "AUTO" | "LEAD";
  lead_bot_id: string | null;
  bots: Array<{ id: string; name: string; title: string }>;
  people: Array<{ id: string; name: string; role: string }>;
  can_manage: boolean;
}

export interface Department {
  id: string;
  name: string;
  position: number;
  bot_ids: string[];
  group_ids: string[];
}

export interface Pin {
  kind: "bot" | "group" | "department";
  id: string;
}

export interface Page {
  id: string;
  title: string;
  content: string;
  version: number;
  agent_id: string;
  session_id: string | null;
  updated_at: string;
  updated_by: string;
  snippet?: string;
}

export interface AuditEntry {
  id: string;
  agent_id: string;
  agent_name: string;
  tool: string;
  tool_name: string;
  kind: string;
  scope_type: string;
  server: string;
  decision: "allowed" | "approved" | "waiting" | "denied" | "blocked" | "granted" | "revoked";
  summary: string;
  input: Record<string, unknown>;
  user_name: string | null;
  asked_at: string | null;
  answered_at: string | null;
  created_at: string;
  status: string;
  duration_ms: number | null;
  source: string;
}

export interface UserNotification {
  id: string;
  kind: string;
  title: string;
  body: string;
  agent_id: string | null;
  org_id: string | null;
  data: {
    screen?: "routine" | "group" | "invites";
    routine_id?: string;
    group_id?: string;
    turn_id?: string;
    agent_id?: string;
    org_id?: string;
  };
  read_at: string | null;
  created_at: string;
}

export interface ComputerTab {
  id: string;
  owner: string;
  controller: string | null;
  label: string;
  short: string;
  url: string;
  title: string;
  last_active: string;
}

export interface ComputerStatus {
  /** `running`, `starting`, `offline`; anything else is off. */
  state: string;
  socket_url: string | null;
  tabs: ComputerTab[];
}

export interface IntegrationWorkspace {
  id: string;
  provider: "slack" | "teams";
  name: string;
  bots: Array<{ agent_id: string; name: string }>;
  default_agent_id: string | null;
  connected_at: string;
  me: { status: "unlinked" | "suggested" | "linked"; display_name: string | null; email: string | null };
}

export interface IntegrationOverview {
  can_manage: boolean;
  slack: { available: boolean };
  teams: { available: boolean };
  workspaces: IntegrationWorkspace[];
}

// Billing, usage and marketplace

export interface UsageSummary {
  metered: boolean;
  state: "OK" | "WARNING" | "EXHAUSTED";
  percent_used: number;
  budget_percent: number;
  credit_percent: number;
  ai_percent: number;
  computer_percent: number;
  you_percent: number;
  member_cap_percent: number | null;
  resets_at: string | null;
  on_cheaper_model: boolean;
  cheaper_model_fallback: boolean;
  can_manage: boolean;
  plan_name: string | null;
  trial: boolean;
  top_up_packs: Array<{ id: string; price_cents: number; currency: string; credit_percent: number }>;
  members?: Array<{ user_id: string; name: string; email: string; percent: number }>;
}

export type SubscriptionStatus = "PENDING" | "TRIALING" | "ACTIVE" | "ON_HOLD" | "CANCELLED" | "EXPIRED" | "FAILED";
export type BillingCycle = "MONTHLY" | "YEARLY";

export interface Subscription {
  id: string;
  status: SubscriptionStatus;
  plan_id: string;
  plan_name: string;
  billing_cycle: BillingCycle;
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
}

export interface BillingSummary {
  enabled: boolean;
  can_manage: boolean;
  organization_type: WorkspaceType;
  trial: { days: number; seats: number; plan_name: string } | null;
  subscription: Subscription | null;
  seats_used: number;
  seats_free: number;
  pending_order: { to_seats: number; payment_link: string } | null;
}

export interface Plan {
  id: string;
  name: string;
  description: string;
  billing_cycle: BillingCycle;
  /** Minor units, per seat and cycle. */
  price: { amount: number; currency: string };
  features: Array<{ key: string; label: string }>;
  user_types: string[];
  is_recommended: boolean;
  visibility: { order: number | null; badge: string | null };
}

export interface Payment {
  id: string;
  /** `succeeded`, `failed`, `cancelled`; anything else is in progress. */
  status: string;
  /** Minor units. */
  amount: number;
  tax: number | null;
  currency: string;
  created_at: string;
  paid_at: string | null;
  invoice_url: string | null;
  error_message: string | null;
}

export interface PricePreview {
  effective: "now" | "next_billing_date";
  charge_now: number;
  next_bill_amount: number;
  currency: string;
  next_billing_date: string | null;
}

export interface MarketplaceTemplate {
  id: string;
  name: string;
  title: string;
  description: string;
  icon: string;
  category: { id: string; key: string; name: string } | null;
  source: string;
  publisher: string;
  install_count: number;
  latest_version: number;
  latest: {
    version: number;
    instruction: string;
    model: string;
    tools: string[];
    mcp_servers: Array<{ server: string }>;
  };
  versions: Array<{ version: number; changelog: string; published_at: string }>;
  visibility: "TEAM" | "PUBLIC";
  /** `ACTIVE` can be hired, `HIDDEN` was taken down. */
  status: string;
  open_reports: number;
  source_agent_id: string | null;
  organization_id: string | null;
  can_manage: boolean;
}
