// The Bots tab: the template catalogue by scope, words, category and order, a page of 24 at a
// time, and the template's page over it.
import { useRef, useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { MarketplaceTemplate, Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { canManageConnections } from "../../lib/desktop/connections.js";
import { CategoryFilter } from "../../lib/hooks/CategoryFilter.js";
import { Button, CardGridSkeleton, Pill, SearchField, SectionPage } from "../../ui/index.js";
import { catalogKey, catalogListKey, catalogPages, catalogQuery, countLabel, emptyCatalog, formatHires, isPersonal, PAGE_SIZE, scopesFor, SORTS, START_FILTERS, VISIBILITY_SHORT, withFilter, type CatalogFilters, type Sort } from "./logic.js";
import { TemplateAvatar } from "./parts.js";
import { TemplateDetail } from "./TemplateDetail.js";

type List = { templates: MarketplaceTemplate[]; total?: number };

/**
 * The list for `filters`: one request while it fits in a page; past that, the templates kept from
 * a shorter list of the same filters, then the rest by pages.
 */
async function loadCatalog(filters: CatalogFilters, workspaceId: string, kept: readonly MarketplaceTemplate[]): Promise<List> {
  const query = catalogQuery(filters, workspaceId);
  const pages = catalogPages(kept.length, filters.limit);
  let templates = pages[0]?.offset === undefined ? [] : kept.slice(0, pages[0].offset);
  let total: number | undefined;
  for (const page of pages) {
    const answer = (await apiClient().marketplaceApi.list({ ...query, ...page })) as List;
    // A template that moved up between pages is not shown twice.
    const known = new Set(templates.map((template) => template.id));
    templates = [...templates, ...answer.templates.filter((template) => !known.has(template.id))];
    total = answer.total;
    if (answer.templates.length < page.limit) break;
  }
  return total === undefined ? { templates } : { templates, total };
}

/** The tab's filters and open template; the section holds them so they outlive a visit to another tab. */
export function useCatalogState() {
  const [filters, setFilters] = useState<CatalogFilters>(START_FILTERS);
  const [open, setOpen] = useState<string | null>(null);
  return { filters, setFilters, open, setOpen };
}

export function BotsCatalog({ workspace, onHired, state }: { workspace: Workspace; onHired(agentId: string): void; state?: ReturnType<typeof useCatalogState> }) {
  const own = useCatalogState();
  const { filters, setFilters, open, setOpen } = state ?? own;
  const personal = isPersonal(workspace);
  const scopes = scopesFor(workspace);
  // While the next answer loads, the cards already shown stay (dimmed), so that a filter or
  // "Show more" redraws the grid once; the placeholders show only before the first answer.
  const shown = useRef<{ list: List; of: string } | undefined>(undefined);
  const listKey = catalogListKey(filters, workspace.id);
  // Past the service's page size, "Show more" asks only for the templates after those shown.
  const kept = shown.current?.of === listKey ? shown.current.list.templates : [];
  const list = useResource<List>(catalogKey(filters, workspace.id), () => loadCatalog(filters, workspace.id, kept));
  if (list.data) shown.current = { list: list.data, of: listKey };
  const data = list.data ?? (list.error ? undefined : shown.current?.list);
  const change = (next: Parameters<typeof withFilter>[1]) => setFilters((now) => withFilter(now, next));
  const refresh = () => setFilters((now) => ({ ...now, refresh: now.refresh + 1 }));
  const hint = scopes.find((scope) => scope.id === filters.scope)?.hint;

  return (
    <SectionPage title="Bots" subtitle="Ready-made bots to hire. You get your own copy, and can change everything about it.">
      <div className="vesko-mk-filters">
        <div className="vesko-mk-scope-row">
          <div role="tablist" aria-label="Where from" className="vesko-mk-scopes" onKeyDown={(event) => {
            // Arrow keys move along the tabs, as in any tab list.
            const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
            if (step === 0) return;
            event.preventDefault();
            const at = scopes.findIndex((scope) => scope.id === filters.scope);
            const next = scopes[(at + step + scopes.length) % scopes.length]!;
            change({ scope: next.id });
            event.currentTarget.querySelectorAll<HTMLButtonElement>("[role=tab]")[scopes.indexOf(next)]?.focus();
          }}>
            {scopes.map((scope) => (
              <button key={scope.id} type="button" role="tab" aria-selected={filters.scope === scope.id} tabIndex={filters.scope === scope.id ? 0 : -1}
                className="vesko-mk-scope" onClick={() => change({ scope: scope.id })}>
                {scope.label}
              </button>
            ))}
          </div>
          <span className="vesko-mk-muted vesko-mk-hint">{hint}</span>
          <label className="vesko-mk-sort">
            <span className="vesko-mk-muted">Sort</span>
            <select aria-label="Sort" value={filters.sort} onChange={(event) => change({ sort: event.target.value as Sort })}>
              {SORTS.map((sort) => <option key={sort.id} value={sort.id}>{sort.label}</option>)}
            </select>
          </label>
        </div>
        <SearchField placeholder="Search bots" className="vesko-mk-search" value={filters.search} onChange={(event) => change({ search: event.target.value })} />
        <CategoryFilter value={filters.category} onChange={(category) => change({ category })} />
      </div>
      <CatalogResult list={list} data={data} filters={filters} personal={personal} onOpen={setOpen} onMore={() => setFilters((now) => ({ ...now, limit: now.limit + PAGE_SIZE }))} />
      {open ? (
        <TemplateDetail templateId={open} workspaceId={workspace.id} workspaceName={workspace.name} personal={personal}
          canManageConnections={canManageConnections(workspace)} onClose={() => setOpen(null)}
          onHired={(agentId) => {
            setOpen(null);
            refresh();
            onHired(agentId);
          }}
          onChanged={refresh} />
      ) : null}
    </SectionPage>
  );
}

function CatalogResult({ list, data, filters, personal, onOpen, onMore }: {
  list: ReturnType<typeof useResource<List>>;
  data: List | undefined;
  filters: CatalogFilters;
  personal: boolean;
  onOpen(id: string): void;
  onMore(): void;
}) {
  if (!data && list.error) {
    return (
      <div className="vesko-mk-load-error">
        <p role="alert">{errorMessage(list.error)}</p>
        <Button variant="outline" size="sm" onClick={list.reload}>Try again</Button>
      </div>
    );
  }
  if (!data) return <CardGridSkeleton cards={6} label="Loading bots" />;
  const { templates } = data;
  const total = data.total ?? templates.length;
  if (templates.length === 0) {
    const empty = emptyCatalog(filters, personal);
    return (
      <div className="vesko-mk-empty">
        <p className="vesko-mk-strong">{empty.title}</p>
        <p className="vesko-mk-muted">{empty.line}</p>
      </div>
    );
  }
  return (
    <div className="vesko-mk-results" aria-busy={list.loading}>
      <p className="vesko-mk-muted" aria-live="polite">{countLabel(total)}</p>
      <div className="vesko-mk-grid">
        {templates.map((template) => <MarketplaceCard key={template.id} template={template} onOpen={onOpen} />)}
      </div>
      {total > templates.length ? (
        <div className="vesko-mk-more">
          <Button variant="outline" onClick={onMore} disabled={list.loading}>Show more</Button>
        </div>
      ) : null}
    </div>
  );
}

export function MarketplaceCard({ template, onOpen }: { template: MarketplaceTemplate; onOpen(id: string): void }) {
  return (
    <button type="button" className="vesko-mk-card" aria-label={template.name} onClick={() => onOpen(template.id)}>
      <span className="vesko-mk-card-head">
        <TemplateAvatar template={template} size={44} still />
        <span className="vesko-mk-card-names">
          <span className="vesko-mk-card-name">{template.name}</span>
          <span className="vesko-mk-muted vesko-mk-clip">{template.title}</span>
        </span>
        {template.source === "OFFICIAL" ? <Pill size="sm" strong>Official</Pill> : <Pill size="sm">{VISIBILITY_SHORT[template.visibility]}</Pill>}
      </span>
      <span className="vesko-mk-card-desc">{template.description || "No description yet."}</span>
      <span className="vesko-mk-card-foot">
        {template.category ? <Pill size="sm">{template.category.name}</Pill> : null}
        <span className="vesko-mk-clip">{template.publisher}</span>
        <span className="vesko-mk-hires">{formatHires(template.install_count)}</span>
      </span>
    </button>
  );
}
