// The dashboard's frame: the rail of sections, the top bar and its menus.
import type { ReactNode } from "react";
import type { Workspace } from "../../lib/api/records.js";
import { ROLE_LABELS, WORKSPACE_TYPE_LABELS } from "../../lib/api/texts.js";
import { DRAG_REGION, openInBrowser, useAppVersion, useWindowChromeMode, WindowButtons } from "../../lib/desktop/index.js";
import { formatShortcut } from "../../lib/notifications/index.js";
import { Icon, type IconName } from "../../ui/Icon.js";
import { InitialsTile, Kbd, Menu, menuTrigger, RailButton, Tooltip, useMenu, workspaceInitials } from "../../ui/primitives/index.js";
import { LogoMark } from "../common/parts.js";
import { LiveDot } from "../computer/status.js";
import type { Section } from "./history.js";
import { CountBadge } from "./Notifications.js";
import { footerSections, HELP_CENTER_URL, mainSections, SUPPORT_MAIL_URL, type Entry } from "./sections.js";

function MenuItem({ icon, label, onChoose, children }: { icon: IconName; label: string; onChoose(): void; children?: ReactNode }) {
  return (
    <button type="button" role="menuitem" className="vk-menu-item vesko-s-menu-item" onClick={onChoose}>
      <Icon name={icon} size={16} /> {label}
      {children}
    </button>
  );
}

export function HelpMenu({ onOpenPalette }: { onOpenPalette(): void }) {
  const menu = useMenu({ placement: "right-bottom" });
  const version = useAppVersion();
  return (
    <>
      <Tooltip label="Help" disabled={menu.open}>
        <button type="button" className="vk-rail-button" aria-label="Help" {...menuTrigger(menu)}>
          <Icon name="help" size={20} />
        </button>
      </Tooltip>
      <Menu menu={menu} label="Help" width={248}>
        <div className="vesko-s-menu-caption">Help</div>
        <MenuItem icon="globe" label="Help center" onChoose={() => menu.choose(() => void openInBrowser(HELP_CENTER_URL))} />
        <MenuItem icon="mail" label="Contact support" onChoose={() => menu.choose(() => void openInBrowser(SUPPORT_MAIL_URL))} />
        <div className="vesko-s-menu-separator" role="separator" />
        <MenuItem icon="search" label="Search and shortcuts" onChoose={() => menu.choose(onOpenPalette)}>
          <Kbd>{formatShortcut("k")}</Kbd>
        </MenuItem>
        <div className="vesko-s-menu-separator" role="separator" />
        <div className="vesko-s-version">Vesko {version}</div>
      </Menu>
    </>
  );
}

export function NavRail({ section, onSection, approvalsCount, computerLive = false, onOpenPalette }: { section: Section; onSection(section: Section): void; approvalsCount: number; computerLive?: boolean; onOpenPalette(): void }) {
  const badgeOf = (id: Section) =>
    id === "approvals" && approvalsCount > 0 ? <CountBadge count={approvalsCount} />
      : id === "computers" && computerLive ? <span className="vesko-s-live-corner"><LiveDot /></span>
        : undefined;
  const rail = (entry: Entry<Section>, badge?: ReactNode) => (
    <RailButton key={entry.id} icon={entry.icon} label={entry.label} iconSize={20} active={section === entry.id} onClick={() => onSection(entry.id)} badge={badge} />
  );
  return (
    <nav className="vesko-s-rail" aria-label="Main">
      {mainSections.map((entry) => rail(entry, badgeOf(entry.id)))}
      <div className="vesko-s-spacer" />
      {rail(footerSections[0]!)}
      <HelpMenu onOpenPalette={onOpenPalette} />
      {rail(footerSections[1]!)}
    </nav>
  );
}

export function NewMenu({ onHire, canManageDepartments, onDialog }: { onHire(): void; canManageDepartments: boolean; onDialog(dialog: "group" | "pin" | "department"): void }) {
  const menu = useMenu({ placement: "below" });
  return (
    <>
      <Tooltip label="New" disabled={menu.open}>
        <button type="button" className="vesko-s-icon-button" aria-label="New" {...menuTrigger(menu)} style={{ width: 28, height: 28 }}>
          <Icon name="plus" size={16} />
        </button>
      </Tooltip>
      <Menu menu={menu} label="New" width={232}>
        <MenuItem icon="new-bot" label="New bot" onChoose={() => menu.choose(onHire)} />
        <MenuItem icon="crew" label="Create group" onChoose={() => menu.choose(() => onDialog("group"))} />
        <MenuItem icon="pin" label="Add pin" onChoose={() => menu.choose(() => onDialog("pin"))} />
        {canManageDepartments ? (
          <MenuItem icon="folder" label="Create department" onChoose={() => menu.choose(() => onDialog("department"))} />
        ) : (
          <div role="menuitem" aria-disabled="true" tabIndex={-1} className="vk-menu-item vesko-s-menu-item" data-disabled="">
            <Icon name="folder" size={16} /> Create department <span className="vesko-s-menu-hint">Owners and admins</span>
          </div>
        )}
      </Menu>
    </>
  );
}

export function workspaceTypeLabel(type: string): string {
  return (WORKSPACE_TYPE_LABELS as Record<string, string>)[type] ?? (type === "ENTERPRISE" ? "Company" : type);
}

export function WorkspaceSwitcher({ active, workspaces, onSelect, onNewWorkspace, onSettings }: { active: Workspace; workspaces: readonly Workspace[]; onSelect(id: string): void; onNewWorkspace(): void; onSettings(): void }) {
  const menu = useMenu({ placement: "below" });
  return (
    <>
      <button type="button" className="vesko-s-switcher" {...menuTrigger(menu)}
        aria-label={`Workspace: ${active.name || "none"}. Switch or add a workspace`}>
        <InitialsTile size="xs" round initials={workspaceInitials(active.name)} />
        <span className="vesko-s-switcher-name">{active.name}</span>
        <Icon name="chevrons-up-down" size={14} />
      </button>
      <Menu menu={menu} label="Workspaces" width={288} className="vesko-s-switcher-menu">
        <div className="vesko-s-menu-caption">Workspaces</div>
        {workspaces.map((workspace) => (
          <button key={workspace.id} type="button" role="menuitemradio" aria-checked={workspace.id === active.id} className="vk-menu-item vesko-s-menu-item"
            onClick={() => menu.choose(() => { if (workspace.id !== active.id) onSelect(workspace.id); })}>
            <InitialsTile size="xs" initials={workspaceInitials(workspace.name)} active={workspace.id === active.id} />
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
        <button type="button" role="menuitem" className="vk-menu-item vesko-s-menu-item" onClick={() => menu.choose(onNewWorkspace)}>
          <span className="vesko-s-tile" data-size="xs" data-dashed=""><Icon name="plus" size={12} /></span> New workspace
        </button>
        <MenuItem icon="settings" label="Workspace settings" onChoose={() => menu.choose(onSettings)} />
      </Menu>
    </>
  );
}

function GhostButton({ label, icon, disabled, onClick }: { label: string; icon: IconName; disabled?: boolean; onClick(): void }) {
  return (
    <Tooltip label={label}>
      <button type="button" className="vesko-s-ghost" aria-label={label} disabled={disabled} onClick={onClick}>
        <Icon name={icon} size={16} />
      </button>
    </Tooltip>
  );
}

export interface CrewToggleState {
  /** The bot's settings panel is open. */
  settingsOpen: boolean;
  /** The bot's computer panel is open. */
  computerOpen: boolean;
  /** The selected bot (or the first one) owns a tab of the workspace computer. */
  live: boolean;
  onSettings(): void;
  onComputer(): void;
}

/** The crew section's two panel toggles at the right of the top bar. */
export function CrewToggles({ settingsOpen, computerOpen, live, onSettings, onComputer }: CrewToggleState) {
  const settingsLabel = settingsOpen ? "Hide agent settings" : "Agent settings";
  const computerLabel = computerOpen ? "Hide computer" : live ? "Show computer (live)" : "Show computer";
  const computerTip = live && !computerOpen ? "This bot is working on your computer" : computerLabel;
  return (
    <>
      <Tooltip label={settingsLabel}>
        <button type="button" className="vesko-s-ghost" aria-label={settingsLabel} aria-pressed={settingsOpen} onClick={onSettings}>
          <Icon name="settings" size={16} />
        </button>
      </Tooltip>
      <Tooltip label={computerTip}>
        <button type="button" className="vesko-s-ghost vesko-s-live-host" aria-label={computerLabel} aria-pressed={computerOpen} onClick={onComputer}>
          <Icon name="computer" size={16} />
          {live && <span className="vesko-s-live-corner"><LiveDot /></span>}
        </button>
      </Tooltip>
    </>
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
  /** The rail and list column's width: the left block is at least as wide, so its edge lines up with the column's border when its controls fit. */
  leftWidth?: number;
  /** Receives the element section screens render their header controls into. */
  headerSlot(element: HTMLElement | null): void;
  /** Controls after the drag spacer, before the bell: the crew section's panel toggles. */
  actions?: ReactNode;
}

export function TopBar({ switcher, newMenu, bell, title, canBack, canForward, onBack, onForward, columnName, columnCollapsed, onColumn, leftWidth, headerSlot, actions }: TopBarProps) {
  const chrome = useWindowChromeMode();
  return (
    <header className="vesko-s-topbar" {...DRAG_REGION}>
      <div className="vesko-s-topbar-left" style={leftWidth ? { minWidth: leftWidth } : undefined}>
        {chrome === "mac" ? <div style={{ width: 76 }} /> : <div className="vesko-s-logo-slot"><LogoMark size={34} /></div>}
        {columnName && columnCollapsed ? (
          <GhostButton label={`Open ${columnName}`} icon="sidebar" onClick={() => onColumn(false)} />
        ) : (
          <>
            {switcher}
            <div className="vesko-s-spacer" />
            {columnName && (
              <GhostButton label={`Collapse ${columnName}`} icon="sidebar" onClick={() => onColumn(true)} />
            )}
            <GhostButton label="Back" icon="arrow-left" disabled={!canBack} onClick={onBack} />
            <GhostButton label="Forward" icon="arrow-right" disabled={!canForward} onClick={onForward} />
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
        {actions}
        {bell}
        <WindowButtons />
      </div>
    </header>
  );
}
