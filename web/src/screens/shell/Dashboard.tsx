// The main window of a workspace: rail, top bar, the shown section, notifications, the command
// palette, Back and Forward, and the desktop hooks (tray status, incoming links).
import { useComputer } from "../computer/status.js";
import { botTabs, isOwnTab } from "../computer/logic.js";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { apiClient, useSession } from "../../lib/api/client.js";
import type { UserNotification, Workspace } from "../../lib/api/records.js";
import { useAppConnect } from "../../lib/apps/index.js";
import { botExpression } from "../../lib/chat/read.js";
import { onBillingReturn, onIntegrationsLink, showSystemNotification, trayStatusOf, useTrayStatus } from "../../lib/desktop/index.js";
import { useApprovals } from "../../lib/hooks/approvals.js";
import { pageChatHub, useAgents, useCrewSpaces, useCrewState, useLastMessages, useNotifications } from "../../lib/hooks/index.js";
import { addToast, notificationRoute, notificationTarget, paletteCommands, useShortcut } from "../../lib/notifications/index.js";
import { COLLAPSED_WIDTH, defaultPanelWidths, lazyScreen, LoadingDialog, PanelLayout, usePanelLayout } from "../../ui/primitives/index.js";
import { CrewScreen, listFolds, NewDialogs, useElementWidth, useWindowWidth } from "../crew/index.js";
import { crewRowOf, sortByActivity, type CrewMember } from "./crewRows.js";
import { CrewToggles, NavRail, NewMenu, TopBar, WorkspaceSwitcher } from "./Frame.js";
import { canGoBack, canGoForward, moveHistory, recordPlace, startHistory, type MarketplaceTab, type NavEntry, type NavHistory, type Section, type SettingsTab } from "./history.js";
import { NotificationsMenu, NotificationToasts } from "./Notifications.js";
import type { RoutineFocus } from "../routines/index.js";
import { useRoutines } from "../../lib/routines/useRoutines.js";
import { COLUMN_NAMES, marketplaceTabs, sectionEntry, settingsTabs } from "./sections.js";

// The sections a user visits now and then load when first shown, so the page starts with the
// crew and its chat only.
const MarketplaceScreen = lazyScreen(() => import("../marketplace/MarketplaceScreen.js").then((m) => m.MarketplaceScreen));
const SettingsScreen = lazyScreen(() => import("../settings/SettingsScreen.js").then((m) => m.SettingsScreen));
const RoutinesScreen = lazyScreen(() => import("../routines/index.js").then((m) => m.RoutinesScreen));
const AuditLog = lazyScreen(() => import("../audit/AuditLog.js").then((m) => m.AuditLog));
const ApprovalsScreen = lazyScreen(() => import("../approvals/ApprovalsScreen.js").then((m) => m.ApprovalsScreen));
const ComputersScreen = lazyScreen(() => import("../computer/ComputersScreen.js").then((m) => m.ComputersScreen));
const CommandPalette = lazyScreen(() => import("./CommandPalette.js").then((m) => m.CommandPalette));
const WatchComputerDialog = lazyScreen(() => import("../computer/WatchComputerDialog.js").then((m) => m.WatchComputerDialog));

export interface DashboardProps {
  workspace: Workspace;
  workspaces: readonly Workspace[];
  initialAgentId?: string | null;
  onSignOut(): void;
  onHire(): void;
  onNewWorkspace(): void;
  onSelectWorkspace(id: string): void;
  /** The workspace list changed elsewhere (an invite was accepted): load it again. */
  onWorkspacesChanged?(): void;
  /** Called once the opening bot has been taken, so a later dashboard does not open it again. */
  onOpeningBotUsed?(): void;
}

function useCrewRows(workspaceId: string) {
  const agents = useAgents(apiClient().agentsApi, workspaceId);
  const ids = useMemo(() => agents.agents.map((agent) => agent.id), [agents.agents]);
  const last = useLastMessages(ids);
  const hub = pageChatHub();
  const rows: CrewMember[] = sortByActivity(agents.agents, last).map((bot) =>
    crewRowOf(bot, last.get(bot.id), botExpression(hub.thread(bot.id), Date.now())),
  );
  return { agents, rows };
}

/** The dashboard holds the widths and folded flags of the sections' list columns for their screens. */
export function Dashboard(props: DashboardProps) {
  return (
    <PanelLayout>
      <DashboardFrame {...props} />
    </PanelLayout>
  );
}

const RAIL_WIDTH = 56;

function DashboardFrame({ workspace, workspaces, initialAgentId = null, onSignOut, onHire, onNewWorkspace, onSelectWorkspace, onWorkspacesChanged, onOpeningBotUsed }: DashboardProps) {
  const login = useSession();
  const userId = login?.user.id ?? null;
  const crew = useCrewState(initialAgentId);
  const { agents, rows } = useCrewRows(workspace.id);
  const botIds = useMemo(() => agents.agents.map((agent) => agent.id), [agents.agents]);
  const approvals = useApprovals(apiClient().toolsApi.approvals, botIds);
  const routines = useRoutines(workspace.id);
  const [section, setSection] = useState<Section>("crew");
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("billing");
  const [marketplaceTab, setMarketplaceTab] = useState<MarketplaceTab>("bots");
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paused, setPaused] = useState(false);
  const [watched, setWatched] = useState<string | null>(null);
  const computer = useComputer(workspace.id);
  const watchedBot = watched ? rows.find((row) => row.id === watched) : undefined;
  const [toasts, setToasts] = useState<UserNotification[]>([]);
  const [routineFocus, setRoutineFocus] = useState<RoutineFocus | null>(null);
  const columns = {
    approvals: usePanelLayout("approvals", defaultPanelWidths.approvals!),
    marketplace: usePanelLayout("marketplace", defaultPanelWidths.marketplace!),
    settings: usePanelLayout("settings", defaultPanelWidths.settings!),
  };
  const column = section === "approvals" || section === "marketplace" || section === "settings" ? columns[section] : null;
  const [dialog, setDialog] = useState<"group" | "pin" | "department" | null>(null);
  const [headerSlot, setHeaderSlot] = useState<HTMLElement | null>(null);
  const [asideSlot, setAsideSlot] = useState<HTMLElement | null>(null);
  const spaces = useCrewSpaces(workspace.id);
  // On a narrow window an open crew list folds while a side panel needs the room.
  const windowWidth = useWindowWidth();
  const asideWidth = useElementWidth(asideSlot);
  const listFolded = section === "crew" && crew.listOpen && listFolds(windowWidth, crew.listWidth, asideWidth);
  const listShown = crew.listOpen && !listFolded;
  const openCrewList = (open: boolean) => {
    // Opening a folded list closes the side panel it gave way to.
    if (open && listFolded) crew.setPanel(null);
    else crew.setListOpen(open);
  };
  // Sign-ins started from a chat's connect card; their notice shows under that chat.
  const appConnect = useAppConnect(workspace.id);

  const openingUsed = useRef(onOpeningBotUsed);
  useEffect(() => {
    openingUsed.current?.();
  }, []);

  // Navigation history follows the current place.
  const place: NavEntry = { section, agentId: crew.activeAgentId, marketplaceTab, settingsTab };
  const [history, setHistory] = useState<NavHistory>(() => startHistory(place));
  useEffect(() => {
    setHistory((now) => recordPlace(now, { section, agentId: crew.activeAgentId, marketplaceTab, settingsTab }));
  }, [section, crew.activeAgentId, marketplaceTab, settingsTab]);
  const go = (step: -1 | 1) => {
    const { history: next, entry } = moveHistory(history, step);
    if (!entry) return;
    setHistory(next);
    setSection(entry.section);
    setMarketplaceTab(entry.marketplaceTab);
    setSettingsTab(entry.settingsTab);
    if (entry.agentId) crew.selectAgent(entry.agentId);
  };

  useEffect(() => {
    if (section !== "routines") setRoutineFocus(null);
  }, [section]);

  const showSection = (next: Section) => {
    setSection(next);
    crew.setProfileOpen(false);
    if (next === "crew") agents.reload();
  };
  const openSettings = (tab: SettingsTab) => {
    setSettingsTab(tab);
    setSection("settings");
    crew.setProfileOpen(false);
  };
  const openRoutine = (routineId: string, turnId: string | null = null) => {
    setRoutineFocus({ routineId, turnId, nonce: Date.now() });
    setSection("routines");
  };
  const talkTo = (botId: string) => {
    crew.selectAgent(botId);
    crew.setProfileOpen(false);
    setSection("crew");
  };

  // Notifications: a toast, the desktop's notification, or a read mark when already in view.
  const viewingAgentId = section === "crew" ? crew.activeAgentId : null;
  const arrivalView = useRef({ viewingAgentId });
  arrivalView.current = { viewingAgentId };
  const markReadRef = useRef<(id: string) => void>(() => {});
  const onArrive = useCallback((notification: UserNotification) => {
    const route = notificationRoute(notification, { focused: document.hasFocus(), viewingAgentId: arrivalView.current.viewingAgentId });
    if (route === "seen") markReadRef.current(notification.id);
    else if (route === "toast") setToasts((now) => addToast(now, notification));
    else if (route === "system") void showSystemNotification(notification.title, notification.body);
  }, []);
  const notes = useNotifications(apiClient().notificationsApi, userId, { live: true, onArrive, orgId: workspace.id });
  markReadRef.current = notes.markRead;
  useEffect(() => {
    if (!viewingAgentId) return;
    for (const note of notes.notifications) {
      if (!note.read_at && note.agent_id === viewingAgentId) notes.markRead(note.id);
    }
  }, [viewingAgentId, notes]);

  const dropToast = (id: string) => setToasts((now) => now.filter((toast) => toast.id !== id));
  const openNotification = (notification: UserNotification) => {
    notes.markRead(notification.id);
    dropToast(notification.id);
    const data = notification.data ?? {};
    const orgOf = notification.org_id ?? data.org_id ?? null;
    const otherWorkspace = orgOf && orgOf !== workspace.id && workspaces.some((w) => w.id === orgOf) ? orgOf : null;
    if (data.screen === "group" && data.group_id && (!notification.org_id || notification.org_id === workspace.id)) {
      crew.setProfileOpen(false);
      crew.selectGroup(data.group_id);
      setSection("crew");
      return;
    }
    if (data.screen === "routine" && data.routine_id) {
      if (otherWorkspace) return onSelectWorkspace(otherWorkspace);
      return openRoutine(data.routine_id, data.turn_id ?? null);
    }
    const target = notificationTarget(notification);
    if (target.kind === "invites") return openSettings("workspaces");
    if (target.orgId && target.orgId !== workspace.id && workspaces.some((w) => w.id === target.orgId)) return onSelectWorkspace(target.orgId);
    crew.setProfileOpen(false);
    if (target.kind === "chat") crew.selectAgent(target.agentId);
    setSection("crew");
  };

  useShortcut("k", () => setPaletteOpen((open) => !open));
  useShortcut("p", () => setPaused((now) => !now), { shift: true });

  const closeProfile = useRef(crew.setProfileOpen);
  closeProfile.current = crew.setProfileOpen;
  useEffect(() => {
    const stopBilling = onBillingReturn(() => {
      setSettingsTab((tab) => (tab === "usage" ? tab : "billing"));
      setSection("settings");
      closeProfile.current(false);
    });
    const stopIntegrations = onIntegrationsLink(() => {
      setSettingsTab("integrations");
      setSection("settings");
      closeProfile.current(false);
    });
    return () => {
      stopBilling();
      stopIntegrations();
    };
  }, []);

  useTrayStatus(trayStatusOf(rows));

  const commands = paletteCommands({
    bots: rows.map((row) => ({ id: row.id, name: row.name, role: row.role, expression: row.expression, color: row.color })),
    paused,
    approvalsCount: approvals.list.length,
    actions: {
      togglePaused: () => setPaused((now) => !now),
      watch: (id) => setWatched(id),
      section: (next) => showSection(next),
      marketplace: (tab) => {
        setMarketplaceTab(tab);
        showSection("marketplace");
      },
      talkTo,
    },
  });

  const columnName = COLUMN_NAMES[section] ?? null;
  const title =
    section === "marketplace"
      ? marketplaceTabs.find((tab) => tab.id === marketplaceTab)!
      : section === "settings"
        ? settingsTabs.find((tab) => tab.id === settingsTab)!
        : section === "computers" || section === "routines" || section === "audit"
          ? sectionEntry(section)
          : null;

  // The crew section's panel toggles follow the selected bot, or the first one when none is.
  const toggledBot = rows.find((row) => row.id === crew.activeAgentId) ?? rows[0];
  const crewToggles =
    section === "crew" && toggledBot ? (
      <CrewToggles
        settingsOpen={crew.profileOpen}
        computerOpen={crew.trayOpen}
        live={botTabs(computer.status, toggledBot.id).length > 0}
        onSettings={() => crew.setProfileOpen((open) => !open)}
        onComputer={() => crew.setTrayOpen((open) => !open)}
      />
    ) : null;
  const computerLive = Boolean(computer.status?.tabs.some((tab) => !isOwnTab(tab)));

  return (
    <div className="vesko-s-dashboard">
      <div className="vesko-s-dashboard-main">
        <TopBar
          switcher={<WorkspaceSwitcher active={workspace} workspaces={workspaces} onSelect={onSelectWorkspace} onNewWorkspace={onNewWorkspace} onSettings={() => openSettings("workspaces")} />}
          newMenu={<NewMenu onHire={onHire} canManageDepartments={workspace.role === "OWNER" || workspace.role === "ADMIN"} onDialog={setDialog} />}
          bell={<NotificationsMenu notifications={notes.notifications} unread={notes.unread} loaded={notes.loaded} error={notes.error}
            hasMore={notes.hasMore} loadingMore={notes.loadingMore} loadMore={() => void notes.loadMore()} markAllRead={notes.markAllRead} onOpen={openNotification} />}
          title={title}
          canBack={canGoBack(history)}
          canForward={canGoForward(history)}
          onBack={() => go(-1)}
          onForward={() => go(1)}
          columnName={columnName}
          columnCollapsed={section === "crew" ? !listShown : Boolean(column?.collapsed)}
          onColumn={(value) => (section === "crew" ? openCrewList(!value) : column?.setCollapsed(value))}
          leftWidth={section === "crew" ? RAIL_WIDTH + (listShown ? crew.listWidth : COLLAPSED_WIDTH) : undefined}
          headerSlot={setHeaderSlot}
          actions={crewToggles}
        />
        <div className="vesko-s-dashboard-row">
          <NavRail section={section} onSection={showSection} approvalsCount={approvals.list.length} computerLive={computerLive} onOpenPalette={() => setPaletteOpen(true)} />
          <main className="vesko-s-content">
              {section === "crew" ? (
                <CrewScreen agents={agents} members={rows} crew={crew} spaces={spaces} workspace={workspace} me={userId}
                  headerSlot={headerSlot} traySlot={asideSlot} listFolded={listFolded} onOpenList={() => openCrewList(true)} onOpenPalette={() => setPaletteOpen(true)} onHire={onHire}
                  onOpenSettings={(tab) => openSettings(tab)}
                  computer={computer}
                  onConnect={(connection, owner, botId) => void appConnect.connect({ id: connection.serverId, name: connection.server }, owner, botId)}
                  connecting={appConnect.busy} connectionNotice={appConnect.notice} />
              ) : section === "routines" ? (
                <RoutinesScreen workspaceId={workspace.id} routines={routines} agents={agents.agents} focus={routineFocus} onHire={onHire} />
              ) : section === "approvals" ? (
                <ApprovalsScreen approvals={approvals} members={rows} headerSlot={headerSlot} column={columns.approvals}
                  onOpenChat={talkTo} routines={routines.routines} onOpenRoutine={openRoutine} />
              ) : section === "audit" ? (
                <AuditLog workspaceId={workspace.id} crew={rows} />
              ) : (
              <SectionContent section={section} workspace={workspace}
                settingsTab={settingsTab} onSettingsTab={setSettingsTab} marketplaceTab={marketplaceTab} onMarketplaceTab={setMarketplaceTab}
                onHired={(botId) => {
                  crew.selectAgent(botId);
                  showSection("crew");
                }}
                onSignOut={onSignOut} workspaces={workspaces} onSelectWorkspace={onSelectWorkspace} onNewWorkspace={onNewWorkspace} onWorkspacesChanged={onWorkspacesChanged} />
              )}
          </main>
        </div>
      </div>
      <div className="vesko-s-aside" ref={setAsideSlot} />
      <NewDialogs dialog={dialog} workspaceId={workspace.id} me={userId} members={rows} spaces={spaces} onClose={() => setDialog(null)}
        onGroupCreated={(group) => {
          setDialog(null);
          setSection("crew");
          crew.setPanel(null);
          crew.selectGroup(group.id);
        }} />
      <NotificationToasts toasts={toasts} onOpen={openNotification} onDismiss={dropToast} />
      {watchedBot && <WatchComputerDialog fallback={null} bot={watchedBot} onClose={() => setWatched(null)} />}
      {paletteOpen && <CommandPalette fallback={<LoadingDialog align="top" width={600} />} commands={commands} paused={paused} onClose={() => setPaletteOpen(false)} />}
    </div>
  );
}

interface SectionContentProps {
  section: "computers" | "marketplace" | "settings";
  workspace: Workspace;
  settingsTab: SettingsTab;
  onSettingsTab(tab: SettingsTab): void;
  marketplaceTab: MarketplaceTab;
  onMarketplaceTab(tab: MarketplaceTab): void;
  /** A bot was hired from the marketplace: show its chat. */
  onHired(agentId: string): void;
  onSignOut(): void;
  workspaces: readonly Workspace[];
  onSelectWorkspace(id: string): void;
  onNewWorkspace(): void;
  onWorkspacesChanged?(): void;
}

/** The sections that take the whole content area without a column of the dashboard's own. */
function SectionContent(props: SectionContentProps) {
  const { section } = props;
  if (section === "settings") {
    return (
      <SettingsScreen workspace={props.workspace} tab={props.settingsTab} onTabChange={props.onSettingsTab} onSignOut={props.onSignOut}
        workspaces={props.workspaces} onSelectWorkspace={props.onSelectWorkspace} onNewWorkspace={props.onNewWorkspace} onWorkspacesChanged={props.onWorkspacesChanged} />
    );
  }
  if (section === "marketplace") {
    return <MarketplaceScreen key={props.workspace.id} workspace={props.workspace} tab={props.marketplaceTab} onTabChange={props.onMarketplaceTab} onHired={props.onHired} />;
  }
  return <ComputersScreen workspaceId={props.workspace.id} />;
}
