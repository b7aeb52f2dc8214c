// The settings section's frame and the page pieces its tabs share: the side menu, the tab
// heading, a loaded resource's three states and the bordered card.
import type { ReactNode } from "react";
import type { Resource } from "../../lib/api/useResource.js";
import { errorMessage } from "../../lib/api/texts.js";
import { Icon } from "../../ui/Icon.js";
import { Button, ListSkeleton, RailButton, ResizablePanel, StatusBadge, Tooltip, usePanelLayout, defaultPanelWidths, cx, type PanelSection } from "../../ui/primitives/index.js";
import { settingsTabs, type Entry } from "../shell/sections.js";
import type { SettingsTab } from "../shell/history.js";
import "./settings.css";

/**
 * A section's resizable side menu of tabs (Settings, Marketplace): a title and a row per tab, or
 * a rail of icon buttons while the column is folded.
 */
export function SectionNav<Id extends string>({ section, title, tabs, active, onSelect }: {
  section: PanelSection;
  title: string;
  tabs: ReadonlyArray<Entry<Id>>;
  active: Id;
  onSelect(tab: Id): void;
}) {
  const column = usePanelLayout(section, defaultPanelWidths[section]!);
  return (
    <ResizablePanel side="left" as="nav" label={title} width={column.width} resizable={column.resizable} onWidthChange={column.onWidthChange}
      className={cx("vesko-st-nav", column.collapsed && "vesko-st-nav-rail")}>
      {column.collapsed ? (
        tabs.map((tab) => <RailButton key={tab.id} icon={tab.icon} label={tab.label} active={tab.id === active} onClick={() => onSelect(tab.id)} />)
      ) : (
        <>
          <h2 className="vesko-st-nav-title">{title}</h2>
          {tabs.map((tab) => (
            <button key={tab.id} type="button" className="vesko-st-nav-row" aria-current={tab.id === active ? "page" : undefined} onClick={() => onSelect(tab.id)}>
              <Icon name={tab.icon} size={18} />
              <span>{tab.label}</span>
            </button>
          ))}
        </>
      )}
    </ResizablePanel>
  );
}

export function SettingsNav({ active, onSelect }: { active: SettingsTab; onSelect(tab: SettingsTab): void }) {
  return <SectionNav section="settings" title="Settings" tabs={settingsTabs} active={active} onSelect={onSelect} />;
}

export function SettingsLayout({ tab, onTabChange, children }: { tab: SettingsTab; onTabChange(tab: SettingsTab): void; children: ReactNode }) {
  return (
    <div className="vesko-st-layout">
      <SettingsNav active={tab} onSelect={onTabChange} />
      <div className="vesko-st-main">
        <div className="vesko-st-column">{children}</div>
      </div>
    </div>
  );
}

export function SettingsHeading({ title, subtitle, sample = false, actions }: { title: string; subtitle?: ReactNode; sample?: boolean; actions?: ReactNode }) {
  return (
    <header className="vesko-st-heading">
      <div className="vesko-st-heading-text">
        <div className="vesko-st-heading-row">
          <h1 className="vesko-st-title">{title}</h1>
          {sample ? (
            <Tooltip label="What you see here is sample data until this page is connected to Vesko's API">
              <span><StatusBadge tone="needs-you">Sample data</StatusBadge></span>
            </Tooltip>
          ) : null}
        </div>
        {subtitle ? <p className="vesko-st-subtitle">{subtitle}</p> : null}
      </div>
      {actions ? <div className="vesko-st-heading-actions">{actions}</div> : null}
    </header>
  );
}

export function LoadError({ error, onRetry }: { error: unknown; onRetry(): void }) {
  return (
    <div className="vesko-st-load-error">
      <p role="alert">{errorMessage(error)}</p>
      <Button variant="outline" size="sm" onClick={onRetry}>Try again</Button>
    </div>
  );
}

export function ResourceView<T>({ resource, loadingLabel, rows = 3, render }: { resource: Resource<T>; loadingLabel: string; rows?: number; render(data: T): ReactNode }) {
  if (resource.data !== undefined) return <>{render(resource.data)}</>;
  if (resource.error) return <LoadError error={resource.error} onRetry={resource.reload} />;
  return <ListSkeleton rows={rows} label={loadingLabel} />;
}

export function SettingsCard({ title, description, footer, children, className }: {
  title?: ReactNode; description?: ReactNode; footer?: ReactNode; children?: ReactNode; className?: string;
}) {
  return (
    <section className={cx("vesko-st-card", className)}>
      <div className="vesko-st-card-body">
        {title ? <h2 className="vesko-st-card-title">{title}</h2> : null}
        {description ? <p className="vesko-st-card-text">{description}</p> : null}
        {children}
      </div>
      {footer ? <div className="vesko-st-card-footer">{footer}</div> : null}
    </section>
  );
}
