// The marketplace: the official templates made by the service, the templates workspaces publish
// from their own bots (with every version, their listing, reports and deletion), hiring a copy
// into a workspace, and upgrading a hired bot to its template's newest version. Every route
// checks the login, the workspace and the role like the service does; a template the caller may
// not see answers as missing.
import { randomUUID } from "node:crypto";
import { agentOf, editableAgent, isManager, route, workspaceOf, type Route } from "./access.ts";
import { NO_CONTENT, fail, idList, oneOf, optionalText, queryText, text, type Context } from "./http.ts";
import { APP_CATALOG } from "./routes-apps.ts";
import type { Agent, Store, TemplateRecord, TemplateVersion, User, Workspace } from "./store.ts";

interface Category {
  id: string;
  key: string;
  name: string;
}

const CATEGORIES: readonly Category[] = [
  { id: "cat-sales", key: "sales", name: "Sales" },
  { id: "cat-research", key: "research", name: "Research" },
];

const categoryByKey = (key: string) => CATEGORIES.find((c) => c.key === key)!;
const categoryById = (id: string | null) => CATEGORIES.find((c) => c.id === id) ?? null;

interface OfficialTemplate {
  id: string;
  name: string;
  title: string;
  description: string;
  icon: string;
  category: Category;
  instruction: string;
  install_count: number;
  created_at: string;
  /** Its detail cannot be read (the page's failure paths meet it). */
  brokenDetail?: true;
}

export const TEMPLATES: readonly OfficialTemplate[] = [
  {
    id: "tpl-lead-finder",
    name: "Lead Finder",
    title: "Finds and qualifies new leads",
    description: "Finds companies that fit your best customers and drafts a first note to each.",
    icon: "sales:coral",
    category: categoryByKey("sales"),
    instruction: "Find ten companies a week that look like our best customers. For each, note why it fits and draft a short first e-mail.",
    install_count: 12_840,
    created_at: "2026-01-05T09:00:00.000Z",
  },
  {
    id: "tpl-follow-up",
    name: "Follow-up Writer",
    title: "Keeps deals moving",
    description: "Reads your open deals and drafts the follow-ups nobody sent.",
    icon: "inbox",
    category: categoryByKey("sales"),
    instruction: "Every morning, list the open deals nobody wrote to in a week and draft a friendly follow-up for each.",
    install_count: 3_410,
    created_at: "2026-02-11T09:00:00.000Z",
  },
  {
    id: "tpl-market-scout",
    name: "Market Scout",
    title: "Briefs on your market",
    description: "Scans news, launches and prices in your market and sends a short brief.",
    icon: "research:teal",
    category: categoryByKey("research"),
    instruction: "Each Monday, scan the news, product launches and price changes in our market and write a one-page brief with links.",
    install_count: 980,
    created_at: "2026-03-02T09:00:00.000Z",
  },
  {
    id: "tpl-paper-digest",
    name: "Paper Digest",
    title: "Summarises new papers",
    description: "Reads new papers on your topics and sums each up in three lines.",
    icon: "egg",
    category: categoryByKey("research"),
    instruction: "Read the new papers on our topics and sum each one up in three lines.",
    install_count: 1,
    created_at: "2026-04-20T09:00:00.000Z",
    brokenDetail: true,
  },
];

const DESCRIPTION_MAX = 500;
const NOTES_MAX = 1_000;
const REPORT_REASONS = ["SPAM", "HARMFUL", "BROKEN", "OTHER"] as const;
const UPGRADE_FIELDS = ["name", "title", "instruction", "icon", "model"] as const;
type UpgradeField = (typeof UPGRADE_FIELDS)[number];

const hiresOf = (store: Store, id: string) => [...store.agents.values()].filter((agent) => agent.source_template_id === id).length;

function publisherName(user: User): string {
  const name = `${user.first_name.trim()} ${user.last_name.trim()}`.trim();
  return name || user.email.split("@")[0] || user.email;
}

// The two kinds of template, as one record for the page.

function officialRecord(store: Store, template: OfficialTemplate) {
  return {
    id: template.id,
    name: template.name,
    title: template.title,
    description: template.description,
    icon: template.icon,
    category: { ...template.category },
    source: "OFFICIAL",
    publisher: "Vesko",
    install_count: template.install_count + hiresOf(store, template.id),
    latest_version: 1,
    latest: { version: 1, instruction: template.instruction, model: "auto", tools: [], mcp_servers: [] },
    versions: [{ version: 1, changelog: "First version", published_at: template.created_at }],
    visibility: "PUBLIC",
    status: "ACTIVE",
    open_reports: 0,
    source_agent_id: null,
    organization_id: null,
    can_manage: false,
    created_at: template.created_at,
  };
}

const latestOf = (template: Pick<TemplateRecord, "versions">) => template.versions[template.versions.length - 1]!;

/** Whoever published it, and the owners and admins of its workspace, manage it. */
function canManage(store: Store, user: User, template: TemplateRecord): boolean {
  const member = store.activeMembership(user.id, template.org_id);
  if (!member) return false;
  return template.publisher_id === user.id || isManager(member.role);
}

function publishedRecord(store: Store, user: User, template: TemplateRecord) {
  const latest = latestOf(template);
  return {
    id: template.id,
    name: latest.name,
    title: latest.title,
    description: template.description,
    icon: latest.icon,
    category: categoryById(template.category_id),
    source: "COMMUNITY",
    publisher: template.publisher,
    install_count: template.base_installs + hiresOf(store, template.id),
    latest_version: latest.version,
    latest: {
      version: latest.version,
      instruction: latest.instruction,
      model: latest.model,
      tools: [...latest.tools],
      mcp_servers: latest.mcp_servers.map((server) => ({ server })),
    },
    versions: template.versions.map(({ version, changelog, published_at }) => ({ version, changelog, published_at })),
    visibility: template.visibility,
    status: template.status,
    open_reports: [...store.templateReports.values()].filter((r) => r.template_id === template.id && r.open).length,
    source_agent_id: template.source_agent_id,
    organization_id: template.org_id,
    can_manage: canManage(store, user, template),
    created_at: template.created_at,
  };
}

/** A public template is seen by everyone; a team one only by its workspace's members. */
const canSee = (store: Store, user: User, template: TemplateRecord) =>
  template.visibility === "PUBLIC" || store.activeMembership(user.id, template.org_id) !== undefined;

function publishedTemplate(store: Store, user: User, id: string): TemplateRecord {
  const template = store.templates.get(id);
  if (!template || !canSee(store, user, template)) return fail(404, "TEMPLATE_NOT_FOUND", "template not found");
  return template;
}

function managedTemplate(store: Store, user: User, id: string): TemplateRecord {
  const template = publishedTemplate(store, user, id);
  if (!canManage(store, user, template)) fail(403, "FORBIDDEN", "only whoever published it, or the workspace's owners and admins, can manage this template");
  return template;
}

type AnyRecord = ReturnType<typeof officialRecord> | ReturnType<typeof publishedRecord>;

function anyTemplate(store: Store, user: User, id: string): AnyRecord {
  const official = TEMPLATES.find((t) => t.id === id);
  if (official) {
    if (official.brokenDetail) fail(500, "INTERNAL_ERROR", "the template's details could not be read");
    return officialRecord(store, official);
  }
  return publishedRecord(store, user, publishedTemplate(store, user, id));
}

// Listing

function listTemplates({ store, user, query }: Context) {
  const scope = query.get("scope") ?? "official";
  if (scope !== "official" && scope !== "community" && scope !== "team") fail(400, "INVALID_REQUEST", "scope must be official, community or team");
  const limitText = query.get("limit");
  const limit = limitText === null ? 50 : Number(limitText);
  if (!Number.isInteger(limit) || limit < 1 || limit > 100) fail(400, "INVALID_REQUEST", "limit must be between 1 and 100");
  const offsetText = query.get("offset");
  const offset = offsetText === null ? 0 : Number(offsetText);
  if (!Number.isInteger(offset) || offset < 0) fail(400, "INVALID_REQUEST", "offset must be a whole number from 0");
  const sort = query.get("sort") ?? "popular";
  if (sort !== "popular" && sort !== "new") fail(400, "INVALID_REQUEST", "sort must be popular or new");

  let found: AnyRecord[];
  if (scope === "official") {
    found = TEMPLATES.map((t) => officialRecord(store, t));
  } else if (scope === "community") {
    found = [...store.templates.values()].filter((t) => t.visibility === "PUBLIC" && t.status === "ACTIVE").map((t) => publishedRecord(store, user, t));
  } else {
    const orgId = query.get("org_id");
    if (!orgId) return fail(400, "INVALID_REQUEST", "org_id is required for team templates");
    workspaceOf(store, user, orgId);
    found = [...store.templates.values()].filter((t) => t.org_id === orgId && t.status === "ACTIVE").map((t) => publishedRecord(store, user, t));
  }
  const words = (query.get("q") ?? "").trim().toLowerCase();
  const wanted = query.get("category") ?? "";
  found = found
    .filter((t) => wanted === "" || t.category?.key === wanted)
    .filter((t) => words === "" || `${t.name} ${t.title} ${t.description}`.toLowerCase().includes(words));
  if (sort === "new") found.sort((a, b) => b.created_at.localeCompare(a.created_at));
  else found.sort((a, b) => b.install_count - a.install_count);
  return { templates: found.slice(offset, offset + limit), total: found.length };
}

function mine({ store, user, query }: Context) {
  const orgId = queryText(query, "org_id");
  workspaceOf(store, user, orgId);
  return [...store.templates.values()]
    .filter((t) => t.org_id === orgId)
    .sort((a, b) => b.created_at.localeCompare(a.created_at))
    .map((t) => publishedRecord(store, user, t));
}

// Publishing

/** The bot's current settings as a version of its template. */
function snapshotOf(store: Store, agent: Agent, version: number, changelog: string): TemplateVersion {
  // A bot's name is kept trimmed; one of only spaces is refused like an empty one.
  const name = agent.name.trim();
  if (name === "") fail(400, "VALIDATION_ERROR", "the bot needs a name before it can be published");
  const apps = (store.agentApps.get(agent.id) ?? []).map((entry) => APP_CATALOG.find((app) => app.id === entry.server_id)?.key).filter((key): key is string => Boolean(key));
  return {
    version,
    changelog,
    published_at: store.iso(),
    name,
    title: agent.title.trim(),
    instruction: agent.instruction,
    icon: agent.icon,
    model: agent.model,
    tools: [...(store.botSettings.get(agent.id)?.tool_keys ?? [])],
    mcp_servers: apps,
  };
}

function ownedAgent(store: Store, user: User, agentId: string, orgId?: string): Agent {
  const agent = agentOf(store, user, agentId);
  if (store.accessTo(user, agent) !== "OWNER") fail(403, "FORBIDDEN", "only the bot's owner can publish it");
  if (orgId !== undefined && agent.org_id !== orgId) fail(400, "VALIDATION_ERROR", "the bot belongs to another workspace");
  return agent;
}

function categoryField(body: Record<string, unknown>): string | null | undefined {
  const value = body.category_id;
  if (value === undefined) return undefined;
  if (value === null || value === "") return null;
  if (typeof value !== "string" || !categoryById(value)) return fail(400, "VALIDATION_ERROR", "unknown category");
  return value;
}

function visibilityFor(workspace: Workspace, body: Record<string, unknown>): "TEAM" | "PUBLIC" {
  const visibility = oneOf(body, "visibility", ["TEAM", "PUBLIC"] as const);
  if (workspace.type === "INDIVIDUAL" && visibility !== "PUBLIC") fail(400, "VALIDATION_ERROR", "a personal workspace can only publish for everyone");
  return visibility;
}

function publish({ store, user, body }: Context) {
  const agent = ownedAgent(store, user, text(body, "agent_id"));
  const workspace = store.workspaces.get(agent.org_id)!;
  // Everyone who can see the template reads its instructions: the publisher has to say they know.
  if (body.acknowledged_public_instructions !== true) fail(400, "ACKNOWLEDGEMENT_REQUIRED", "accept that the instructions are shown to everyone who can see the template");
  const visibility = visibilityFor(workspace, body);
  const category = categoryField(body) ?? null;
  const description = optionalText(body, "description", { max: DESCRIPTION_MAX }) ?? "";
  const changelog = optionalText(body, "changelog", { max: NOTES_MAX }) ?? "";
  if (agent.published_template_id && store.templates.has(agent.published_template_id)) fail(409, "ALREADY_PUBLISHED", "this bot is already in the marketplace");
  const template: TemplateRecord = {
    id: `tpl-${randomUUID()}`,
    org_id: agent.org_id,
    publisher_id: user.id,
    publisher: publisherName(user),
    source_agent_id: agent.id,
    description,
    category_id: category,
    visibility,
    status: "ACTIVE",
    base_installs: 0,
    created_at: store.iso(),
    versions: [snapshotOf(store, agent, 1, changelog)],
  };
  store.templates.set(template.id, template);
  agent.published_template_id = template.id;
  store.emit("agents_changed", agent.org_id);
  store.changed();
  return publishedRecord(store, user, template);
}

function newVersion({ store, user, params, body }: Context) {
  const template = managedTemplate(store, user, params.template ?? "");
  const changelog = optionalText(body, "changelog", { max: NOTES_MAX }) ?? "";
  const asked = optionalText(body, "agent_id");
  // Another bot has to be the caller's own; the template's own source serves any of its managers.
  let source: Agent;
  if (asked) source = ownedAgent(store, user, asked, template.org_id);
  else {
    const current = template.source_agent_id ? store.agents.get(template.source_agent_id) : undefined;
    if (!current || current.org_id !== template.org_id) return fail(400, "SOURCE_AGENT_GONE", "the bot this template was published from is gone; pick another");
    source = current;
  }
  template.versions.push(snapshotOf(store, source, latestOf(template).version + 1, changelog));
  if (template.source_agent_id !== source.id) {
    const before = template.source_agent_id ? store.agents.get(template.source_agent_id) : undefined;
    if (before?.published_template_id === template.id) before.published_template_id = null;
    template.source_agent_id = source.id;
    source.published_template_id = template.id;
  }
  // Bots hired from it now have an upgrade waiting.
  const touched = new Set<string>();
  for (const agent of store.agents.values()) {
    if (agent.source_template_id !== template.id) continue;
    agent.upgrade_available = true;
    touched.add(agent.org_id);
  }
  for (const orgId of touched) store.emit("agents_changed", orgId);
  store.changed();
  return publishedRecord(store, user, template);
}

function updateListing({ store, user, params, body }: Context) {
  const template = managedTemplate(store, user, params.template ?? "");
  const workspace = store.workspaces.get(template.org_id)!;
  // Every field is checked before any is changed.
  const visibility = body.visibility === undefined ? undefined : visibilityFor(workspace, body);
  const category = categoryField(body);
  const description = optionalText(body, "description", { max: DESCRIPTION_MAX });
  if (visibility !== undefined) template.visibility = visibility;
  if (category !== undefined) template.category_id = category;
  if (description !== undefined) template.description = description;
  store.changed();
  return publishedRecord(store, user, template);
}

function removeTemplate({ store, user, params }: Context) {
  const template = managedTemplate(store, user, params.template ?? "");
  store.templates.delete(template.id);
  for (const [id, report] of store.templateReports) if (report.template_id === template.id) store.templateReports.delete(id);
  // The publisher's own bot and the bots hired from it stay as they are.
  const source = template.source_agent_id ? store.agents.get(template.source_agent_id) : undefined;
  if (source?.published_template_id === template.id) {
    source.published_template_id = null;
    store.emit("agents_changed", source.org_id);
  }
  store.changed();
  return NO_CONTENT;
}

function versions({ store, user, params }: Context) {
  return anyTemplate(store, user, params.template ?? "").versions;
}

function version({ store, user, params }: Context) {
  const wanted = Number(params.version);
  const id = params.template ?? "";
  const official = TEMPLATES.find((t) => t.id === id);
  if (official) {
    const record = anyTemplate(store, user, id);
    if (wanted !== 1) fail(404, "VERSION_NOT_FOUND", "version not found");
    return { ...record.versions[0], ...record.latest, name: record.name, title: record.title, icon: record.icon };
  }
  const template = publishedTemplate(store, user, id);
  const found = template.versions.find((v) => v.version === wanted);
  if (!found) return fail(404, "VERSION_NOT_FOUND", "version not found");
  return { ...found, mcp_servers: found.mcp_servers.map((server) => ({ server })) };
}

function report({ store, user, params, body }: Context) {
  const id = params.template ?? "";
  const record = anyTemplate(store, user, id);
  const reason = oneOf(body, "reason", REPORT_REASONS);
  const note = optionalText(body, "note", { max: NOTES_MAX }) || null;
  const open = [...store.templateReports.values()].find((r) => r.template_id === id && r.user_id === user.id && r.open);
  if (open) fail(409, "ALREADY_REPORTED", "you already reported this template");
  const sent = { id: randomUUID(), template_id: record.id, user_id: user.id, reason, note, open: true, created_at: store.iso() };
  store.templateReports.set(sent.id, sent);
  store.changed();
  return { id: sent.id, reason, note, created_at: sent.created_at };
}

// Hiring a copy

function install({ store, user, params, body }: Context) {
  const id = params.template ?? "";
  const orgId = text(body, "org_id");
  const official = TEMPLATES.find((t) => t.id === id);
  let fields: Partial<Agent> & { name: string };
  let apps: string[] = [];
  let tools: string[] = [];
  if (official) {
    workspaceOf(store, user, orgId);
    fields = {
      name: official.name,
      title: official.title,
      instruction: official.instruction,
      icon: official.icon,
      category: { key: official.category.key, name: official.category.name },
      source_template_id: official.id,
      source_version: 1,
    };
  } else {
    const template = publishedTemplate(store, user, id);
    workspaceOf(store, user, orgId);
    if (template.visibility === "TEAM" && template.org_id !== orgId) fail(403, "FORBIDDEN", "a team template is hired only inside its own workspace");
    if (template.status !== "ACTIVE") fail(409, "TEMPLATE_HIDDEN", "this template was taken down");
    const latest = latestOf(template);
    const category = categoryById(template.category_id);
    fields = {
      name: latest.name,
      title: latest.title,
      instruction: latest.instruction,
      icon: latest.icon,
      model: latest.model,
      category: category ? { key: category.key, name: category.name } : null,
      source_template_id: template.id,
      source_version: latest.version,
    };
    apps = latest.mcp_servers;
    tools = latest.tools;
  }
  const agent = store.createAgent(orgId, user, fields);
  const given = apps.map((key) => APP_CATALOG.find((app) => app.key === key)).filter((app) => app !== undefined);
  if (given.length > 0) store.agentApps.set(agent.id, given.map((app) => ({ server_id: app.id, enabled: true, allowed_tools: null, connection_id: null })));
  if (tools.length > 0) store.botSettings.set(agent.id, { tool_keys: [...tools], permissions: [], proactive: { enabled: false, watch: [], daily_cap: 5, runs_today: 0 } });
  store.changed();
  return { agent_id: agent.id };
}

// Upgrading a hired bot

/** The versions of the template a bot was hired from (an official template has one). */
function templateOfBot(store: Store, agent: Agent): Pick<TemplateRecord, "versions"> {
  if (!agent.source_template_id) return fail(400, "NOT_FROM_TEMPLATE", "this bot was not hired from a template");
  const official = TEMPLATES.find((t) => t.id === agent.source_template_id);
  if (official) {
    const { name, title, instruction, icon, created_at } = official;
    return { versions: [{ version: 1, changelog: "First version", published_at: created_at, name, title, instruction, icon, model: "auto", tools: [], mcp_servers: [] }] };
  }
  const template = store.templates.get(agent.source_template_id);
  if (!template) return fail(404, "TEMPLATE_NOT_FOUND", "the template this bot was hired from is gone");
  return template;
}

function upgradePreview({ store, user, params }: Context) {
  const agent = agentOf(store, user, params.bot ?? "");
  const template = templateOfBot(store, agent);
  const latest = latestOf(template);
  const current = agent.source_version ?? 0;
  return {
    current_version: current,
    latest_version: latest.version,
    changelog: template.versions.filter((v) => v.version > current).map(({ version, changelog, published_at }) => ({ version, changelog, published_at })),
    fields: UPGRADE_FIELDS.map((field) => ({ field, changed: agent[field] !== latest[field], current: agent[field], latest: latest[field] })),
  };
}

function upgrade({ store, user, params, body }: Context) {
  const agent = editableAgent(store, user, params.bot ?? "");
  const template = templateOfBot(store, agent);
  const latest = latestOf(template);
  if (body.version !== latest.version) fail(409, "VERSION_MISMATCH", "the template has a newer version; look at the changes again");
  const fields = idList(body, "fields");
  const unknown = fields.find((field) => !(UPGRADE_FIELDS as readonly string[]).includes(field));
  if (unknown) fail(400, "VALIDATION_ERROR", `unknown field ${unknown}`);
  for (const field of fields as UpgradeField[]) agent[field] = latest[field];
  agent.source_version = latest.version;
  agent.upgrade_available = false;
  agent.updated_at = store.iso();
  store.emit("agents_changed", agent.org_id);
  store.changed();
  return store.agentFor(user, agent);
}

export const MARKET_ROUTES: Route[] = [
  route("GET", "/marketplace/categories", () => CATEGORIES.map((c) => ({ ...c }))),
  route("GET", "/marketplace/templates", listTemplates),
  route("POST", "/marketplace/templates", publish),
  route("GET", "/marketplace/mine", mine),
  route("GET", "/marketplace/templates/:template", ({ store, user, params }) => anyTemplate(store, user, params.template ?? "")),
  route("PATCH", "/marketplace/templates/:template", updateListing),
  route("DELETE", "/marketplace/templates/:template", removeTemplate),
  route("GET", "/marketplace/templates/:template/versions", versions),
  route("POST", "/marketplace/templates/:template/versions", newVersion),
  route("GET", "/marketplace/templates/:template/versions/:version", version),
  route("POST", "/marketplace/templates/:template/install", install),
  route("POST", "/marketplace/templates/:template/report", report),
  route("GET", "/agents/:bot/upgrade", upgradePreview),
  route("POST", "/agents/:bot/upgrade", upgrade),
];
