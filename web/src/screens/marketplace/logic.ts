// The marketplace's fixed tables and the pure rules its screens follow: which scopes and
// visibilities a workspace gets, the catalogue's query and cache key, the empty texts, and the
// request bodies of publishing, managing, reporting and upgrading.
import type { MarketplaceTemplate, Workspace } from "../../lib/api/records.js";
import { parseBotLook } from "../../ui/index.js";
import { hiresLabel } from "../builder/builderLogic.js";

export type Scope = "official" | "community" | "team";
export type Sort = "popular" | "new";
export type Visibility = MarketplaceTemplate["visibility"];

const SCOPES: ReadonlyArray<{ id: Scope; label: string; hint: string }> = [
  { id: "official", label: "Official", hint: "Made by Vesko" },
  { id: "community", label: "Community", hint: "Shared by people on Vesko" },
  { id: "team", label: "Your team", hint: "Shared inside this workspace" },
];

export const SORTS: ReadonlyArray<{ id: Sort; label: string }> = [
  { id: "popular", label: "Most hired" },
  { id: "new", label: "Newest" },
];

const VISIBILITIES: ReadonlyArray<{ id: Visibility; label: string; detail: string }> = [
  { id: "TEAM", label: "Your team", detail: "Only members of this workspace can see and hire it." },
  { id: "PUBLIC", label: "Everyone", detail: "Listed in the Community section for everyone on Vesko." },
];

export const VISIBILITY_SHORT: Record<Visibility, string> = { TEAM: "Team only", PUBLIC: "Public" };

export const REPORT_REASONS = [
  { id: "SPAM", label: "Spam or advertising" },
  { id: "HARMFUL", label: "Harmful or abusive" },
  { id: "BROKEN", label: "Doesn't work as described" },
  { id: "OTHER", label: "Something else" },
] as const;
export type ReportReason = (typeof REPORT_REASONS)[number]["id"];

export const UPGRADE_FIELD_LABELS: Record<string, string> = { name: "Name", title: "Title", instruction: "Instructions", icon: "Badge", model: "Model" };

export const PUBLISH_WARNING = "Everyone who can see this template will see your instructions. Don't put passwords, keys or private details in them.";

export const DESCRIPTION_MAX = 500;
export const NOTES_MAX = 1_000;
export const PAGE_SIZE = 24;

export const isPersonal = (workspace: Pick<Workspace, "type">) => workspace.type === "INDIVIDUAL";

/** A personal workspace has no team to share with. */
export const scopesFor = (workspace: Pick<Workspace, "type">) => (isPersonal(workspace) ? SCOPES.filter((scope) => scope.id !== "team") : SCOPES);

export const visibilitiesFor = (personal: boolean) => (personal ? VISIBILITIES.filter((option) => option.id === "PUBLIC") : VISIBILITIES);

export const formatHires = hiresLabel;

/** The mascot character a template's badge names; the chief when it names none. */
export const templateCharacter = (template: Pick<MarketplaceTemplate, "icon">) => parseBotLook(template.icon)?.character ?? "chief";

export const modelLabel = (model: string) => (model === "auto" ? "Vesko's default" : model);

// The Bots tab's catalogue

export interface CatalogFilters {
  scope: Scope;
  search: string;
  category: string;
  sort: Sort;
  limit: number;
  refresh: number;
}

export const START_FILTERS: CatalogFilters = { scope: "official", search: "", category: "", sort: "popular", limit: PAGE_SIZE, refresh: 0 };

/** A changed filter starts again at the first page; a changed limit or counter keeps the filters. */
export function withFilter(filters: CatalogFilters, change: Partial<Pick<CatalogFilters, "scope" | "search" | "category" | "sort">>): CatalogFilters {
  return { ...filters, ...change, limit: PAGE_SIZE };
}

/** The list request's parameters; empty ones are left out. */
export function catalogQuery(filters: CatalogFilters, workspaceId: string) {
  const query: { scope: Scope; org_id?: string; q?: string; category?: string; sort: Sort; limit: number } = {
    scope: filters.scope,
    sort: filters.sort,
    limit: filters.limit,
  };
  if (filters.scope === "team") query.org_id = workspaceId;
  const words = filters.search.trim();
  if (words) query.q = words;
  if (filters.category) query.category = filters.category;
  return query;
}

/** The most templates the service gives in one answer. */
export const MAX_PAGE = 100;

/**
 * The requests that fill a list of `limit` templates when `have` are shown already. Up to
 * `MAX_PAGE` it is one request for the whole list; past it, what is shown stays and the rest comes
 * in offset pages of at most `MAX_PAGE` each. The first page carries no offset.
 */
export function catalogPages(have: number, limit: number): { offset?: number; limit: number }[] {
  if (limit <= MAX_PAGE) return [{ limit }];
  const pages: { offset?: number; limit: number }[] = [];
  for (let at = Math.max(0, Math.min(have, limit)); at < limit; at += MAX_PAGE) {
    const size = Math.min(MAX_PAGE, limit - at);
    pages.push(at === 0 ? { limit: size } : { offset: at, limit: size });
  }
  return pages;
}

/** The same list with its filters, whatever its length: "Show more" adds to what it holds. */
export const catalogListKey = (f: CatalogFilters, workspaceId: string) =>
  `${f.scope}:${workspaceId}:${f.search.trim()}:${f.category}:${f.sort}:${f.refresh}`;

export const catalogKey = (f: CatalogFilters, workspaceId: string) =>
  `marketplace:${f.scope}:${workspaceId}:${f.search.trim()}:${f.category}:${f.sort}:${f.limit}:${f.refresh}`;

export function emptyCatalog(filters: Pick<CatalogFilters, "scope" | "search" | "category">, personal: boolean): { title: string; line: string } {
  const narrowed = filters.search.trim() !== "" || filters.category !== "";
  if (narrowed) return { title: "No bots match", line: "Try other words or another category." };
  if (filters.scope === "team" && !personal) {
    return { title: "Nothing here yet", line: "Nobody in this workspace has shared a bot yet. Open one of your bots' profiles and choose Publish to marketplace." };
  }
  return { title: "Nothing here yet", line: "Check back soon." };
}

export const countLabel = (total: number) => `${total} ${total === 1 ? "bot" : "bots"}`;

// Publishing and managing

export interface PublishDraft {
  visibility: Visibility;
  categoryId: string | null;
  description: string;
  changelog: string;
}

export function publishBody(agentId: string, draft: PublishDraft, personal: boolean) {
  return {
    agent_id: agentId,
    visibility: personal ? "PUBLIC" : draft.visibility,
    ...(draft.categoryId ? { category_id: draft.categoryId } : {}),
    description: draft.description.trim(),
    changelog: draft.changelog.trim(),
    acknowledged_public_instructions: true,
  };
}

export interface ListingDraft {
  visibility: Visibility;
  categoryId: string | null;
  description: string;
}

export const listingOf = (template: MarketplaceTemplate): ListingDraft => ({
  visibility: template.visibility,
  categoryId: template.category?.id ?? null,
  description: template.description ?? "",
});

export function listingChanged(template: MarketplaceTemplate, draft: ListingDraft): boolean {
  const now = listingOf(template);
  return draft.visibility !== now.visibility || draft.categoryId !== now.categoryId || draft.description.trim() !== now.description.trim();
}

export const listingBody = (draft: ListingDraft) => ({
  visibility: draft.visibility,
  category_id: draft.categoryId ?? "",
  description: draft.description.trim(),
});

/** The new version's body: the chosen bot is named only when it is not the source already. */
export function newVersionBody(notes: string, chosen: string, source: string | null) {
  return { changelog: notes.trim(), ...(chosen !== source ? { agent_id: chosen } : {}) };
}

export const reportBody = (reason: ReportReason, note: string) => ({ reason, ...(note.trim() ? { note: note.trim() } : {}) });

export const openReportsLabel = (n: number) => (n > 0 ? ` · ${n} open ${n === 1 ? "report" : "reports"}` : "");

// Upgrading

export interface UpgradeField {
  field: string;
  changed: boolean;
  current?: unknown;
  latest?: unknown;
}

export interface UpgradePreview {
  current_version: number;
  latest_version: number;
  changelog: Array<{ version: number; changelog: string; published_at: string }>;
  fields: UpgradeField[];
}

export const takeLabel = (ticked: number) => (ticked === 0 ? "Move to new version" : `Take ${ticked} ${ticked === 1 ? "change" : "changes"}`);

/** Taking nothing still moves the bot to the new version; the service wants one field for it. */
export const upgradeBody = (preview: Pick<UpgradePreview, "latest_version">, ticked: readonly string[]) => ({
  version: preview.latest_version,
  fields: ticked.length > 0 ? [...ticked] : ["name"],
});

export function upgradeValue(field: string, value: unknown): string {
  if (field === "model" && value === "auto") return "Vesko's default";
  if (value === null || value === undefined || value === "") return "—";
  return String(value);
}

// The Skills tab's sample data

export interface SampleBot {
  id: string;
  name: string;
  role: string;
  colour: string;
  expression: "working" | "needs-you" | "done" | "talking" | "idle" | "stuck";
  time: string;
  line: string;
}

export const sampleCrew: readonly SampleBot[] = [
  { id: "chief", name: "Chief", role: "Runs the crew, sends one summary a day", colour: "var(--vesko-crew-ink-face)", expression: "working", time: "Yesterday", line: "booked the venue and sent the confirmation around." },
  { id: "sales", name: "Sales Outbound", role: "Prospects, drafts, follows up", colour: "var(--vesko-crew-tangerine)", expression: "needs-you", time: "1:21 AM", line: "12 drafts ready. ok to send?" },
  { id: "inbox", name: "Inbox Manager", role: "Inbox to zero, drafts parked", colour: "var(--vesko-crew-cobalt)", expression: "done", time: "Yesterday", line: "sent. inbox at zero, 5 drafts parked." },
  { id: "account", name: "Account Manager", role: "Keeps clients warm", colour: "var(--vesko-crew-plum)", expression: "talking", time: "Yesterday", line: "invite's out to vicky. globex note held in drafts." },
  { id: "talent", name: "Talent Scout", role: "Sources and drafts intros", colour: "var(--vesko-crew-teal)", expression: "working", time: "Yesterday", line: "3 intros drafted in your voice, held for you." },
  { id: "expense", name: "Expense Manager", role: "Receipts in, reports filed", colour: "var(--vesko-crew-saffron)", expression: "done", time: "Yesterday", line: "report filed. 9 receipts, nothing outstanding." },
  { id: "research", name: "Researcher", role: "Reads everything, writes the brief", colour: "var(--vesko-crew-moss)", expression: "idle", time: "Mon", line: "brief on northwind ready." },
  { id: "dataops", name: "Data Ops", role: "Sheets, CRMs, clean records", colour: "var(--vesko-crew-rose)", expression: "stuck", time: "Mon", line: "salesforce sign-in expired. need you to log in." },
];

export const sampleBot = (id: string) => sampleCrew.find((bot) => bot.id === id) ?? sampleCrew[0]!;

export interface Skill {
  id: string;
  name: string;
  bot: string;
  steps: number;
  learned: string;
}

export const SAMPLE_SKILLS: readonly Skill[] = [
  { id: "skill-1", name: "Weekly spend report", bot: "expense", steps: 6, learned: "Taught by you" },
  { id: "skill-2", name: "Research a lead", bot: "sales", steps: 9, learned: "Built in" },
  { id: "skill-3", name: "Morning inbox triage", bot: "inbox", steps: 5, learned: "Taught by you" },
  { id: "skill-4", name: "Draft a candidate intro", bot: "talent", steps: 4, learned: "Built in" },
];

export const RECORDED_STEPS = [
  "Open the finance app",
  "Go to Reports → Weekly spend",
  "Set the week to last Monday–Sunday",
  "Check receipts are all matched",
  'Add the note "[Your usual note]"',
  "Export PDF",
] as const;

/** A new skill goes first; a name of only spaces counts as none. */
export function addSkill(skills: readonly Skill[], name: string, steps: number): Skill[] {
  return [{ id: `skill-${skills.length + 1}`, name: name.trim() || "New skill", bot: "expense", steps, learned: "Taught by you · just now" }, ...skills];
}

export const elapsedLabel = (seconds: number) => `${String(Math.floor(seconds / 60)).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;
