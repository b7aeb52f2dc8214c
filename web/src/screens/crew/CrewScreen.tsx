// The crew section: the crew list, the chat of the selected bot or group, and the bot's side
// panel. The screen keeps only view state; its data comes from the dashboard's hooks.

import { botTabs } from "../computer/logic.js";
import { LiveDot } from "../computer/status.js";
import { useEffect, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { apiClient, errorMessage, type Agent, type ApiGroups, type ComputerStatus, type ComputerTab, type Department, type Group, type MarketplaceTemplate, type Workspace } from "../../lib/api/index.js";
import type { ConnectionRequest } from "../../lib/chat/index.js";
import { canManageConnections } from "../../lib/desktop/connections.js";
import { useMeetings, useThreadSnapshot, type CrewPanel, type useCrewSpaces, type useCrewState } from "../../lib/hooks/index.js";
import { Icon } from "../../ui/Icon.js";
import { Button, ConfirmDialog, lazyScreen, LoadingDialog, ResizablePanel, Tooltip } from "../../ui/primitives/index.js";
import { ChatFilesPanel } from "../chat/ChatFilesPanel.js";
import { ChatView } from "../chat/ChatView.js";
import { useChatUsage } from "../billing/chatUsage.js";
import type { VoicePanelDevices } from "../../lib/voice/index.js";
import type { OwnerType } from "../chat/cards/ConnectionCard.js";
import { GroupChatView } from "../chat/GroupChatView.js";
import { AddToMeetingDialog, MeetingChip } from "../profile/Meeting.js";
import "../profile/profile.css";
import type { PagesOverlayHostProps } from "../pages/PageOverlay.js";
import { CrewList } from "./CrewList.js";
import type { CrewMember } from "./crewLogic.js";
import { ChatHeaderButton, CrewEmptyState } from "./parts.js";
import { useCrewExpression } from "./useCrewExpression.js";
import { fittedAsideWidth, useWindowWidth } from "./layoutFit.js";

// The bot's computer views, its profile and its pages load when first shown, and the
// marketplace's dialogs when the profile first opens one.
const ComputerPanel = lazyScreen(() => import("../computer/views.js").then((m) => m.ComputerPanel));
const BrowserTabView = lazyScreen(() => import("../computer/views.js").then((m) => m.BrowserTabView));
const TabThumbnail = lazyScreen(() => import("../computer/views.js").then((m) => m.TabThumbnail));
const BotProfile = lazyScreen(() => import("../profile/index.js").then((m) => m.BotProfile));
const PagesList = lazyScreen(() => import("../pages/index.js").then((m) => m.PagesList));
const PagesOverlayHost = lazyScreen(() => import("../pages/index.js").then((m) => m.PagesOverlayHost));
const PublishDialog = lazyScreen(() => import("../marketplace/dialogs.js").then((m) => m.PublishDialog));
const ManageTemplateDialog = lazyScreen(() => import("../marketplace/dialogs.js").then((m) => m.ManageTemplateDialog));
const UpgradeDialog = lazyScreen(() => import("../marketplace/dialogs.js").then((m) => m.UpgradeDialog));
// A group's settings and a department's dialogs load the first time one opens.
const GroupSettingsHost = lazyScreen(() => import("./dialogHosts.js").then((m) => m.GroupSettingsHost));
const DepartmentDialog = lazyScreen(() => import("./SpaceDialogs.js").then((m) => m.DepartmentDialog));
const DeleteDepartmentDialog = lazyScreen(() => import("./SpaceDialogs.js").then((m) => m.DeleteDepartmentDialog));

export interface CrewAgents {
  agents: readonly Agent[];
  loaded: boolean;
  error: unknown;
  reload: () => void;
  changed: (agent: Agent) => void;
  removed?: (id: string) => void;
}

export interface CrewComputer {
  status: ComputerStatus | null;
  available: boolean;
  refresh: () => void;
}

export interface CrewScreenProps {
  agents: CrewAgents;
  members: readonly CrewMember[];
  crew: ReturnType<typeof useCrewState>;
  spaces?: ReturnType<typeof useCrewSpaces>;
  workspace?: Workspace | null;
  computer?: CrewComputer;
  me?: string | null;
  headerSlot?: HTMLElement | null;
  traySlot?: HTMLElement | null;
  /** The open crew list gives way to the side panel on a narrow window (the dashboard decides). */
  listFolded?: boolean;
  /** Opens the crew list, also one that gave way to the side panel. */
  onOpenList?: () => void;
  onOpenPalette?: () => void;
  onHire?: () => void;
  onOpenSettings?: (tab: "usage" | "billing") => void;
  /** Opens the settings of the shown group. */
  onOpenGroupSettings?: (groupId: string) => void;
  /** The error sentence for a failed crew load. */
  errorText?: (error: unknown) => string;
  /** Side panel tabs whose screens live elsewhere (profile, computer, pages). */
  renderPanel?: (tab: CrewPanel, bot: { member: CrewMember; agent: Agent }) => ReactNode;
  onConnect?: (connection: ConnectionRequest, owner: OwnerType, botId: string | null) => void;
  connecting?: string | null;
  connectionNotice?: { text: string; tone?: "error" | "info" } | null;
  onOpenPage?: (pageId: string) => void;
  agentsApi?: Pick<ApiGroups["agentsApi"], "update" | "remove">;
  meetingsApi?: Pick<ApiGroups["meetingsApi"], "list" | "join" | "leave">;
  /** The voice conversation's devices; tests give fakes. */
  voiceDevices?: VoicePanelDevices;
}

const TABS: { tab: CrewPanel; label: string; icon: string }[] = [
  { tab: "settings", label: "Settings", icon: "settings" },
  { tab: "computer", label: "Computer", icon: "computer" },
  { tab: "files", label: "Files", icon: "file" },
  { tab: "pages", label: "Pages", icon: "page" },
];

/** The bot's tabs on the workspace computer, newest first. */
export { botTabs };

// The page's own client, asked only when a meeting call is made (tests run without one).
const clientMeetingsApi: Pick<ApiGroups["meetingsApi"], "list" | "join" | "leave"> = {
  list: (org, active) => apiClient().meetingsApi.list(org, active),
  join: (body) => apiClient().meetingsApi.join(body),
  leave: (meeting) => apiClient().meetingsApi.leave(meeting),
};

/** Workspace accounts may be connected here: the desktop bridge's rule. */
export const canConnectWorkspace = canManageConnections;

function Slot({ into, children }: { into: HTMLElement | null | undefined; children: ReactNode }) {
  return into ? createPortal(children, into) : <>{children}</>;
}

/** The side panel's drag range; its width lives in the crew state so it survives other sections. */
export const AGENT_PANEL_RANGE = { min: 320, max: 600 };

function AgentPanel({ open, onOpen, onClose, live, pages, width, onWidthChange, children }: { open: CrewPanel; onOpen: (tab: CrewPanel) => void; onClose: () => void; live: boolean; pages: boolean; width: number; onWidthChange: (width: number) => void; children: ReactNode }) {
  return (
    <ResizablePanel side="right" tone="surface" label="Agent panel" className="vesko-agent-panel" width={width} onWidthChange={onWidthChange} resizable={AGENT_PANEL_RANGE}>
      <div className="vesko-agent-panel-head" data-drag-region="">
        <div role="tablist" aria-label="Agent panel">
          {TABS.filter(({ tab }) => pages || tab !== "pages").map(({ tab, label, icon }) => (
            <button key={tab} type="button" role="tab" aria-selected={open === tab} className={open === tab ? "vesko-panel-tab vesko-panel-tab-on" : "vesko-panel-tab"} onClick={() => onOpen(tab)}>
              <Icon name={icon} size={16} />
              {label}
              {tab === "computer" && live && <LiveDot />}
            </button>
          ))}
        </div>
        <Tooltip label="Close panel">
          <button type="button" aria-label="Close panel" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </Tooltip>
      </div>
      <div className="vesko-agent-panel-body">{children}</div>
    </ResizablePanel>
  );
}

/** The name the pages of a group's chat speak of: its lead bot, else its first bot. */
function groupLeadName(group: Group): string {
  const lead = group.bots.find((bot) => bot.id === group.lead_bot_id) ?? group.bots[0];
  return lead?.name ?? "the bot";
}


export function CrewScreen(props: CrewScreenProps) {
  const { agents, members, crew, spaces, workspace, computer } = props;
  const member = members.find((m) => m.id === crew.activeAgentId) ?? members[0];
  const agent = member ? agents.agents.find((a) => a.id === member.id) : undefined;
  const group = crew.activeGroupId ? spaces?.groups.find((g) => g.id === crew.activeGroupId) : undefined;
  const botId = member && agent ? member.id : null;
  const live = useCrewExpression(botId);
  const thread = useThreadSnapshot(botId);
  // The bot's browser tab shown beside the chat, and whether it takes the chat's place.
  const [beside, setBeside] = useState<{ tab: ComputerTab; takeOver: boolean } | null>(null);
  const [besideExpanded, setBesideExpanded] = useState(false);
  const usage = useChatUsage(workspace?.id, thread.streaming, props.onOpenSettings);
  const [departmentDialog, setDepartmentDialog] = useState<{ mode: "rename" | "delete"; department: Department } | null>(null);
  const [groupSettings, setGroupSettings] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [meetingDialog, setMeetingDialog] = useState(false);
  const [leavingMeeting, setLeavingMeeting] = useState(false);
  const [toast, setToast] = useState<string | null>(null);
  // The marketplace dialog opened from the bot's profile, with the template being managed.
  const [market, setMarket] = useState<{ kind: "publish" | "upgrade" } | { kind: "manage"; template: MarketplaceTemplate } | null>(null);
  const meetings = useMeetings(props.meetingsApi ?? clientMeetingsApi, workspace?.id ?? null);
  // The voice panel takes the tray while it is open; the chat tells when it opens and closes.
  const [voiceOpen, setVoiceOpen] = useState(false);
  // The page shown full window, opened from the Pages tab or a page card of the chat.
  const [pageShown, setPageShown] = useState<string | null>(null);

  // A different bot or group starts without the tab that was beside the chat.
  useEffect(() => {
    setBeside(null);
    setDeleting(false);
    setMeetingDialog(false);
    setMarket(null);
    setPageShown(null);
  }, [botId, crew.activeGroupId]);

  const tabs = botId ? botTabs(computer?.status, botId) : [];
  // The side panel keeps to what the window leaves beside the chat and a folded list.
  const trayWidth = fittedAsideWidth(useWindowWidth(), crew.trayWidth, AGENT_PANEL_RANGE.min);
  // The tab takes the side panel's place: chat, tab and panel side by side leave the tab no room.
  const showBeside = (tab: ComputerTab, takeOver: boolean) => {
    setBeside({ tab, takeOver });
    setBesideExpanded(false);
    crew.setPanel(null);
  };
  const closeBeside = () => {
    setBeside(null);
    computer?.refresh();
  };
  const closeBesideTab = (tab: ComputerTab) => {
    setBeside(null);
    const closing = workspace ? apiClient().computerApi.closeTab(workspace.id, tab.id) : Promise.resolve();
    void closing.catch(() => {}).then(() => computer?.refresh());
  };
  const ignore = (work: Promise<unknown> | undefined) => void work?.catch(() => {});

  const list = (
    <CrewList
      members={members}
      activeAgentId={group ? null : (member?.id ?? null)}
      onSelectAgent={crew.selectAgent}
      onOpenPalette={props.onOpenPalette}
      width={crew.listWidth}
      onWidthChange={crew.setListWidth}
      collapsed={!crew.listOpen || Boolean(props.listFolded)}
      onCollapsedChange={(c) => (!c && props.onOpenList ? props.onOpenList() : crew.setListOpen(!c))}
      loading={!agents.loaded && !agents.error}
      groups={spaces?.groups}
      activeGroupId={crew.activeGroupId}
      onSelectGroup={(id) => {
        crew.selectGroup(id);
        crew.setPanel(null);
      }}
      departments={spaces?.departments}
      pins={spaces?.pins}
      onTogglePin={spaces ? (kind, id, pinned) => ignore(pinned ? spaces.unpin(kind, id) : spaces.pin(kind, id)) : undefined}
      onMovePin={spaces ? (from, to) => ignore(spaces.movePin(from, to)) : undefined}
      canManageDepartments={spaces?.canManageDepartments}
      onMoveToDepartment={spaces ? (kind, id, department) => ignore(spaces.moveToDepartment(kind, id, department)) : undefined}
      onRenameDepartment={spaces ? (department) => setDepartmentDialog({ mode: "rename", department }) : undefined}
      onDeleteDepartment={spaces ? (department) => setDepartmentDialog({ mode: "delete", department }) : undefined}
    />
  );

  const closeDepartmentDialog = () => setDepartmentDialog(null);
  const dialogs = (
    <>
      {spaces && departmentDialog?.mode === "rename" && (
        <DepartmentDialog fallback={<LoadingDialog />} initialName={departmentDialog.department.name} onSave={(name) => spaces.renameDepartment(departmentDialog.department.id, name)} onClose={closeDepartmentDialog} />
      )}
      {spaces && departmentDialog?.mode === "delete" && <DeleteDepartmentDialog fallback={<LoadingDialog />} department={departmentDialog.department} onDelete={spaces.deleteDepartment} onClose={closeDepartmentDialog} />}
      {spaces && group && groupSettings === group.id && (
        <GroupSettingsHost
          fallback={<LoadingDialog width={520} height={500} />}
          group={group}
          members={members}
          workspaceId={workspace?.id ?? null}
          me={props.me ?? null}
          onChanged={spaces.groupChanged}
          onGone={(id) => {
            setGroupSettings(null);
            spaces.groupRemoved(id);
            crew.selectGroup(null);
          }}
          onClose={() => setGroupSettings(null)}
        />
      )}
    </>
  );

  if (group) {
    const crewBots = members.map((m) => ({ id: m.id, name: m.name, role: m.role, color: m.color, eyeColor: m.eyeColor, message: m.message }));
    return (
      <div className="vesko-crew-screen">
        {list}
        <main className="vesko-crew-main">
          <GroupChatView group={group} crew={crewBots} headerSlot={props.headerSlot} onOpenSettings={() => (props.onOpenGroupSettings ? props.onOpenGroupSettings(group.id) : setGroupSettings(group.id))} userId={props.me ?? null}
            onOpenPage={workspace ? setPageShown : undefined} />
        </main>
        {dialogs}
        <PagesOverlay pageId={pageShown} botName={groupLeadName(group)} onOpen={setPageShown} onClose={() => setPageShown(null)} />
      </div>
    );
  }

  if (!member || !agent) {
    const errorText = agents.error ? (props.errorText ?? errorMessage)(agents.error) : null;
    return (
      <div className="vesko-crew-screen">
        {list}
        <main className="vesko-crew-main">
          <CrewEmptyState loading={!agents.loaded && !agents.error} error={errorText} onRetry={agents.reload} onHire={props.onHire} />
        </main>
        {dialogs}
      </div>
    );
  }

  const bot = { id: member.id, name: member.name, role: member.role, color: member.color, eyeColor: member.eyeColor, message: member.message };
  const expression = live ?? (thread.streaming ? "working" : member.expression);
  const crewBots = members.map((m) => ({ id: m.id, name: m.name, role: m.role, color: m.color, eyeColor: m.eyeColor }));
  const api = () => props.agentsApi ?? apiClient().agentsApi;
  const refreshKey = thread.messages.length + (thread.streaming ? 0.5 : 0);
  const manageTemplate = async (templateId: string) => {
    try {
      const template = await apiClient().marketplaceApi.get(templateId);
      if (template.can_manage) setMarket({ kind: "manage", template });
      else setToast("Only whoever published it, or the workspace's owner or an admin, can manage this template.");
    } catch (failure) {
      setToast(errorMessage(failure));
    }
  };
  const meeting = meetings.forAgent(member.id);
  const leaveMeeting = async (id: string) => {
    setLeavingMeeting(true);
    try {
      await meetings.leave(id);
    } catch (failure) {
      setToast(errorMessage(failure));
    } finally {
      setLeavingMeeting(false);
    }
  };

  return (
    <div className="vesko-crew-screen">
      {list}
      <Slot into={props.headerSlot}>
        <ChatHeaderButton name={member.name} color={member.color} expression={expression} open={crew.profileOpen} onToggle={() => crew.setProfileOpen((o) => !o)} />
        {meeting && <MeetingChip botName={member.name} meeting={meeting} leaving={leavingMeeting} onLeave={() => void leaveMeeting(meeting.id)} />}
      </Slot>
      <main className={beside ? (besideExpanded ? "vesko-crew-main vesko-crew-main-hidden" : "vesko-crew-main vesko-crew-main-beside") : "vesko-crew-main"}>
        <ChatView
          key={member.id}
          bot={bot}
          agent={agent}
          crew={crewBots}
          onModelChange={async (model) => agents.changed(await api().update(member.id, { model }))}
          onPay={
            workspace
              ? () => {
                  const newest = tabs[0];
                  if (newest) showBeside(newest, true);
                  else computer?.refresh();
                }
              : undefined
          }
          browsingPreview={workspace && tabs[0] ? <TabThumbnail fallback={null} orgId={workspace.id} tab={tabs[0]} onOpen={(tab) => showBeside(tab, false)} /> : undefined}
          onConnect={workspace && props.onConnect ? (connection, owner) => props.onConnect?.(connection, owner, agent.access_type === "VIEWER" ? null : member.id) : undefined}
          connecting={props.connecting}
          canConnectWorkspace={canConnectWorkspace(workspace)}
          connectionNotice={props.connectionNotice}
          onOpenPage={workspace ? (props.onOpenPage ?? setPageShown) : undefined}
          usage={usage.badge}
          usageLimit={usage.limitCard}
          voice={{ into: props.traySlot, width: trayWidth, onWidthChange: crew.setTrayWidth, onOpenChange: setVoiceOpen, ...(props.voiceDevices ? { devices: props.voiceDevices } : {}) }}
        />
      </main>
      {beside && workspace && (
        <div className="vesko-crew-beside">
          <BrowserTabView
            fallback={null}
            orgId={workspace.id}
            tab={computer?.status?.tabs.find((tab) => tab.id === beside.tab.id) ?? beside.tab}
            takeOverOnOpen={beside.takeOver}
            expanded={besideExpanded}
            onToggleExpand={() => setBesideExpanded((expanded) => !expanded)}
            onClose={closeBeside}
            onCloseTab={closeBesideTab}
          />
        </div>
      )}
      {dialogs}
      {deleting && (
        <ConfirmDialog
          title={`Delete ${agent.name}?`}
          text="It stops working right away and leaves the crew for everyone in the workspace. This can't be undone."
          confirmLabel="Delete bot"
          busyLabel="Deleting…"
          onConfirm={async () => {
            await api().remove(member.id);
            setDeleting(false);
            crew.setPanel(null);
            agents.removed?.(member.id);
          }}
          onClose={() => setDeleting(false)}
        />
      )}
      {market?.kind === "publish" && (
        <PublishDialog
          fallback={null}
          agent={agent}
          personal={workspace?.type === "INDIVIDUAL"}
          onClose={() => setMarket(null)}
          onPublished={(template) => {
            setMarket(null);
            agents.reload();
            setToast(`${agent.name} is in the marketplace for ${template.visibility === "PUBLIC" ? "everyone" : "your team"}.`);
          }}
        />
      )}
      {market?.kind === "manage" && (
        <ManageTemplateDialog
          fallback={null}
          template={market.template}
          personal={workspace?.type === "INDIVIDUAL"}
          onClose={() => setMarket(null)}
          onChanged={(template) => setMarket({ kind: "manage", template })}
          onDeleted={() => {
            setMarket(null);
            agents.reload();
          }}
        />
      )}
      {market?.kind === "upgrade" && (
        <UpgradeDialog
          fallback={null}
          agent={agent}
          onClose={() => setMarket(null)}
          onUpgraded={() => {
            setMarket(null);
            agents.reload();
          }}
        />
      )}
      {meetingDialog && <AddToMeetingDialog botName={member.name} onJoin={(body) => meetings.join({ agent_id: member.id, ...body })} onClose={() => setMeetingDialog(false)} />}
      {toast && (
        <div className="vesko-crew-toast" role="status">
          <span>{toast}</span>
          <Button size="sm" variant="secondary" onClick={() => setToast(null)}>OK</Button>
        </div>
      )}
      <PagesOverlay pageId={pageShown} botName={member.name} onOpen={setPageShown} onClose={() => setPageShown(null)}
        onAllPages={workspace ? () => {
          setPageShown(null);
          crew.setPanel("pages");
        } : undefined} />
      {crew.panel && !voiceOpen && (
        <Slot into={props.traySlot}>
          <AgentPanel open={crew.panel} onOpen={crew.setPanel} onClose={() => crew.setPanel(null)} live={tabs.length > 0} pages={Boolean(workspace)} width={trayWidth} onWidthChange={crew.setTrayWidth}>
            {crew.panel === "files" ? (
              <ChatFilesPanel botId={member.id} botName={member.name} refreshKey={refreshKey} />
            ) : crew.panel === "computer" && workspace && computer ? (
              <ComputerPanel orgId={workspace.id} agent={agent} status={computer.status} available={computer.available} onChanged={computer.refresh} onOpenTab={showBeside} />
            ) : crew.panel === "pages" && workspace ? (
              <PagesList key={member.id} workspaceId={workspace.id} botId={member.id} botName={member.name} onOpen={setPageShown} />
            ) : (
              // A host's panel comes first; without one, Settings shows the bot's profile.
              props.renderPanel?.(crew.panel, { member, agent }) ??
              (crew.panel === "settings" ? (
                <BotProfile
                  key={member.id}
                  face={{ color: member.color, eyeColor: member.eyeColor, expression: expression ?? "ready" }}
                  agent={agent}
                  onSaved={agents.changed}
                  onDelete={agent.access_type === "OWNER" ? () => setDeleting(true) : undefined}
                  onPublish={agent.access_type === "OWNER" ? () => setMarket({ kind: "publish" }) : undefined}
                  onManageTemplate={agent.published_template_id ? () => void manageTemplate(agent.published_template_id!) : undefined}
                  onUpgrade={agent.upgrade_available && agent.access_type !== "VIEWER" ? () => setMarket({ kind: "upgrade" }) : undefined}
                  onAddToMeeting={workspace && computer?.available && !meeting ? () => setMeetingDialog(true) : undefined}
                  workspaceId={workspace?.id ?? null}
                  canConnectWorkspace={canConnectWorkspace(workspace)}
                />
              ) : null)
            )}
          </AgentPanel>
        </Slot>
      )}
    </div>
  );
}

/**
 * The pages' overlay host, from the first page opened on: it keeps the notice of a page that
 * could not be saved after its overlay closes, so it stays once shown.
 */
function PagesOverlay(props: PagesOverlayHostProps) {
  const [used, setUsed] = useState(false);
  if (props.pageId && !used) setUsed(true);
  return used || props.pageId ? <PagesOverlayHost fallback={null} {...props} /> : null;
}
