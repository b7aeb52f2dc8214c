// The dashboard's frame: the rail of sections, the top bar and its menus.
import type { ReactNode } from "react";
import type { Workspace } from "../../lib/api/records.js";
import { ROLE_LABELS, WORKSPACE_TYPE_LABELS } from "../../lib/api/texts.js";
import { DRAG_REGION, openInBrowser, useAppVersion, useWindowChromeMode, WindowButtons } from "../../lib/desktop/index.js";
import { formatShortcut } from "../../lib/notifications/index.js";
import { Icon } from "../../ui/Icon.js";
import { LogoMark } from "../common/parts.js";
import type { Section } from "./history.js";
import { usePopup } from "./menu.js";
import { CountBadge } from "./Notifications.js";
import { footerSections, HELP_CENTER_URL, mainSections, SUPPORT_MAIL_URL, type Entry } from "./sections.js";

export function workspaceInitials(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  const letters = words.slice(0, 2).map((word) => Array.from(word)[0]!.toUpperCase());
  return letters.join("") || "W";
}

function RailButton({ entry, active, onPress, badge }: { entry: Entry<Section>; active: boolean; onPress(): void; badge?: ReactNode }) {
  return (
    <button type="button" className="vesko-s-rail-button" aria-label={entry.label} title={entry.label}
      aria-current={active ? "page" : undefined} onClick={onPress}>
      <Icon name={entry.icon} size={20} />
      {badge}
    </button>
  );
}

export function HelpMenu({ onOpenPalette }: { onOpenPalette(): void }) {
  const popup = usePopup();
  const version = useAppVersion();
  return (
    <div className="vesko-s-popup-anchor" ref={popup.ref}>
      <button type="button" className="vesko-s-rail-button" aria-label="Help" title={popup.open ? undefined : "Help"}
        aria-haspopup="menu" aria-expanded={popup.open} onClick={popup.toggle}>
        <Icon name="help" size={20} />
      </button>
      {popup.open && (
        <div className="vesko-s-menu" role="menu" aria-label="Help" style={{ left: "calc(100% + 8px)", bottom: 0, width: 248 }}>
          <div className="vesko-s-menu-caption">Help</div>
          <button type="button" role="menuitem" className="vesko-s-menu-item" onClick={() => { popup.close(); void openInBrowser(HELP_CENTER_URL); }}>
            <Icon name="globe" size={16} /> Help center
          </button>
          <button type="button" role="menuitem" className="vesko-s-menu-item" onClick={() => { popup.close(); void openInBrowser(SUPPORT_MAIL_URL); }}>
            <Icon name="mail" size={16} /> Contact support
          </button>
          <div className="vesko-s-menu-separator" role="separator" />
          <button type="button" role="menuitem" className="vesko-s-menu-item" onClick={() => { popup.close(); onOpenPalette(); }}>
            <Icon name="search" size={16} /> Search and shortcuts <kbd>{formatShortcut("k")}</kbd>
          </button>
          <div className="vesko-s-menu-separator" role="separator" />
          <div className="vesko-s-version">Vesko {version}</div>
        </div>
      )}
    </div>
  );
}

export function NavRail({ section, onSection, approvalsCount, onOpenPalette }: { section: Section; onSection(section: Section): void; approvalsCount: number; onOpenPalette(): void }) {
  return (
    <nav className="vesko-s-rail" aria-label="Main">
      {mainSections.map((entry) => (
        <RailButton key={entry.id} entry={entry} active={section === entry.id} onPress={() => onSection(entry.id)}
          badge={entry.id === "approvals" && approvalsCount > 0 ? <CountBadge count={approvalsCount} /> : undefined} />
      ))}
      <div className="vesko-s-spacer" />
      <RailButton entry={footerSections[0]!} active={section === "marketplace"} onPress={() => onSection("marketplace")} />
      <HelpMenu onOpenPalette={onOpenPalette} />
      <RailButton entry={footerSections[1]!} active={section === "settings"} onPress={() => onSection("settings")} />
    </nav>
  );
}

export function NewMenu({ onHire, canManageDepartments, onDialog }: { onHire(): void; canManageDepartments: boolean; onDialog(dialog: "group" | "pin" | "department"): void }) {
  const popup = usePopup();
  const item = (label: string, icon: Parameters<typeof Icon>[0]["name"], run: () => void) => (
    <button type="button" role="menuitem" className="vesko-s-menu-item" onClick={() => { popup.close(); run(); }}>
      <Icon name={icon} size={16} /> {label}
    </button>
  );
  return (
    <div className="vesko-s-popup-anchor" ref={popup.ref}>
      <button type="button" className="vesko-s-icon-button" aria-label="New" title="New" aria-haspopup="menu" aria-expanded={popup.open}
        onClick={popup.toggle} style={{ width: 28, height: 28 }}>
        <Icon name="plus" size={16} />
      </button>
      {popup.open && (
        <div className="vesko-s-menu" role="menu" aria-label="New" style={{ top: "calc(100% + 6px)", left: 0, width: 232 }}>
          {item("New bot", "new-bot", onHire)}
          {item("Create group", "crew", () => onDialog("group"))}
          {item("Add pin", "pin", () => onDialog("pin"))}
          {canManageDepartments ? (
            item("Create department", "folder", () => onDialog("department"))
          ) : (
            <div role="menuitem" aria-disabled="true" className="vesko-s-menu-item" data-disabled="">
              <Icon name="folder" size={16} /> Create department <span className="vesko-s-menu-hint">Owners and admins</span>
            </div>
          )}
        </div>
      )}
    </div>
  );
}

export function workspaceTypeLabel(type: string): string {
  return (WORKSPACE_TYPE_LABELS as Record<string, string>)[type] ?? (type === "ENTERPRISE" ? "Company" : type);
}

export function WorkspaceSwitcher({ active, workspaces, onSelect, onNewWorkspace, onSettings }: { active: Workspace; workspaces: readonly Workspace[]; onSelect(id: string): void; onNewWorkspace(): void; onSettings(): void }) {
  const popup = usePopup();
  return (
    <div className="vesko-s-popup-anchor" ref={popup.ref}>
      <button type="button" className="vesko-s-switcher" aria-haspopup="menu" aria-expanded={popup.open}
        aria-label={`Workspace: ${active.name || "none"}. Switch or add a workspace`} onClick={popup.toggle}>
        <span className="vesko-s-tile" data-size="xs">{workspaceInitials(active.name)}</span>
        <span className="vesko-s-switcher-name">{active.name}</span>
        <Icon name="chevrons-up-down" size={14} />
      </button>
      {popup.open && (
        <div className="vesko-s-menu" role="menu" aria-label="Workspaces" style={{ top: "calc(100% + 6px)", left: 0, width: 288 }}>
          <div className="vesko-s-menu-caption">Workspaces</div>
          {workspaces.map((workspace) => (
            <button key={workspace.id} type="button" role="menuitemradio" aria-checked={workspace.id === active.id} className="vesko-s-menu-item"
              onClick={() => { popup.close(); if (workspace.id !== active.id) onSelect(workspace.id); }}>
              <span className="vesko-s-tile" data-size="xs">{workspaceInitials(workspace.name)}</span>
              <span className="vesko-s-menu-two">
                <span>{workspace.name}</span>
                <span className="vesko-s-menu-hint">
                  {workspaceTypeLabel(workspace.type)} · {(ROLE_LABELS as Record<string, string>)[workspace.role] ?? workspace.role}
                </span>
              </span>
              {workspace.id === active.id && <Icon name="check" size={16} />}
            </button>
          ))}
          <div className="vesko-s-menu-separator" role="separator" />
          <button type="button" role="menuitem" className="vesko-s-menu-item" onClick={() => { popup.close(); onNewWorkspace(); }}>
            <span className="vesko-s-tile" data-size="xs" data-dashed=""><Icon name="plus" size={12} /></span> New workspace
          </button>
          <button type="button" role="menuitem" className="vesko-s-menu-item" onClick={() => { popup.close(); onSettings(); }}>
            <Icon name="settings" size={16} /> Workspace settings
          </button>
        </div>
      )}
    </div>
  );
}

export interface TopBarProps {
  switcher: ReactNode;
  newMenu: ReactNode;
  bell: ReactNode;
  title: { icon: Parameters<typeof Icon>[0]["name"]; label: string } | null;
  canBack: boolean;
  canForward: boolean;
  onBack(): void;
  onForward(): void;
  columnName: string | null;
  columnCollapsed: boolean;
  onColumn(collapsed: boolean): void;
  /** Receives the element section screens render their header controls into. */
  headerSlot(element: HTMLElement | null): void;
}

export function TopBar({ switcher, newMenu, bell, title, canBack, canForward, onBack, onForward, columnName, columnCollapsed, onColumn, headerSlot }: TopBarProps) {
  const chrome = useWindowChromeMode();
  return (
    <header className="vesko-s-topbar" {...DRAG_REGION}>
      <div className="vesko-s-topbar-left">
        {chrome === "mac" ? <div style={{ width: 76 }} /> : <div className="vesko-s-logo-slot"><LogoMark size={34} /></div>}
        {columnName && columnCollapsed ? (
          <button type="button" className="vesko-s-ghost" onClick={() => onColumn(false)} aria-label={`Open ${columnName}`} title={`Open ${columnName}`}>
            <Icon name="sidebar" size={16} />
          </button>
        ) : (
          <>
            {switcher}
            <div className="vesko-s-spacer" />
            {columnName && (
              <button type="button" className="vesko-s-ghost" onClick={() => onColumn(true)} aria-label={`Collapse ${columnName}`} title={`Collapse ${columnName}`}>
                <Icon name="sidebar" size={16} />
              </button>
            )}
            <button type="button" className="vesko-s-ghost" aria-label="Back" title="Back" disabled={!canBack} onClick={onBack}>
              <Icon name="arrow-left" size={16} />
            </button>
            <button type="button" className="vesko-s-ghost" aria-label="Forward" title="Forward" disabled={!canForward} onClick={onForward}>
              <Icon name="arrow-right" size={16} />
            </button>
            {newMenu}
          </>
        )}
      </div>
      <div className="vesko-s-topbar-right">
        {title && (
          <span className="vesko-s-topbar-title">
            <Icon name={title.icon} size={16} /> {title.label}
          </span>
        )}
        <div className="vesko-s-header-slot" ref={headerSlot} />
        <div className="vesko-s-spacer" />
        {bell}
        <WindowButtons />
      </div>
    </header>
  );
}
