// The 25 API groups: every operation the page calls, by name, built on the requester.
import { ApiError } from "./errors.js";
import { API_PATHS as P } from "./paths.js";
import type {
  Agent,
  ApprovalItem,
  AuditEntry,
  BillingSummary,
  ChatFile,
  CodeSent,
  ComputerStatus,
  Department,
  Group,
  IntegrationOverview,
  IntegrationWorkspace,
  Invite,
  MarketplaceTemplate,
  McpConnection,
  McpServer,
  Meeting,
  Member,
  MemoryItem,
  ModelCatalog,
  Page,
  Payment,
  Pin,
  Plan,
  PricePreview,
  ProactiveSettings,
  ProfileAnswer,
  Routine,
  RoutineRun,
  UsageSummary,
  UserNotification,
  UserSettings,
  VoiceOptions,
  VoiceSession,
  VoiceSettings,
  Workspace,
  WorkspaceDetail,
} from "./records.js";
import type { Query, QueryValue, Requester } from "./requester.js";
import type { LoginAnswer } from "./session.js";

type Body = Record<string, unknown>;

/** Keeps the filter values that are present: not absent, empty, null or false. */
export function presentQuery(values: Record<string, QueryValue>, dropFalse = true): Query {
  const query: Query = {};
  for (const [name, value] of Object.entries(values)) {
    if (value === undefined || value === null || value === "") continue;
    if (dropFalse && value === false) continue;
    query[name] = String(value);
  }
  return query;
}

const withOrg = (path: string, org?: string | null) => (org ? `${path}?org_id=${encodeURIComponent(org)}` : path);

export function createApiGroups({ api, publicApi }: Pick<Requester, "api" | "publicApi">) {
  const authApi = {
    register: (body: { name: string; email: string; password: string }) => publicApi.post<CodeSent>(P.authRegister, body),
    resendCode: (body: { email: string }) => publicApi.post<CodeSent>(P.authResendOtp, body),
    verifyCode: (body: { email: string; code: string }) => publicApi.post<LoginAnswer>(P.authVerifyOtp, body),
    login: (body: { email: string; password: string }) => publicApi.post<LoginAnswer>(P.authLogin, body),
    forgotPassword: (body: { email: string }) => publicApi.post<CodeSent>(P.authForgotPassword, body),
    resetPassword: (body: { email: string; code: string; new_password: string }) =>
      publicApi.post<unknown>(P.authResetPassword, body),
  };

  const userApi = {
    me: () => api.get<ProfileAnswer>(P.me),
    updateProfile: (body: { first_name: string; last_name: string }) => api.patch<ProfileAnswer>(P.me, body),
    settings: () => api.get<UserSettings>(P.meSettings),
    updateSettings: (body: UserSettings) => api.patch<UserSettings>(P.meSettings, body),
    deleteAccount: (body: { password: string }) => api.post<unknown>(P.meDelete, body),
  };

  const organizationsApi = {
    list: () => api.get<Workspace[]>(P.organizations),
    create: (body: { name: string; type: string }) => api.post<Workspace>(P.organizations, body),
    detail: (org: string) => api.get<WorkspaceDetail>(P.organization(org)),
    addMember: (org: string, body: { email: string; role: string }) => api.post<Member>(P.organizationMembers(org), body),
    updateMemberRole: (org: string, member: string, body: { role: string }) =>
      api.patch<Member>(P.organizationMemberRole(org, member), body),
    updateMemberStatus: (org: string, member: string, body: { status: string }) =>
      api.patch<Member>(P.organizationMemberStatus(org, member), body),
    removeMember: (org: string, member: string) => api.delete<unknown>(P.organizationMember(org, member)),
    invites: () => api.get<Invite[]>(P.invites),
    acceptInvite: (member: string) => api.post<unknown>(P.inviteAccept(member)),
    declineInvite: (member: string) => api.post<unknown>(P.inviteDecline(member)),
  };

  const agentsApi = {
    list: (org: string) => api.get<Agent[]>(P.agents, { org_id: org }),
    create: (body: Body) => api.post<Agent>(P.agents, body),
    update: (bot: string, body: Body) => api.patch<Agent>(P.agent(bot), body),
    remove: (bot: string) => api.delete<unknown>(P.agent(bot)),
    memory: (bot: string) => api.get<MemoryItem[]>(P.agentMemory(bot)),
    updateMemory: (bot: string, memory: string, content: string) =>
      api.patch<MemoryItem>(P.agentMemoryItem(bot, memory), { content }),
    forgetMemory: (bot: string, memory: string) => api.delete<unknown>(P.agentMemoryItem(bot, memory)),
    wipeMemory: (bot: string) => api.delete<unknown>(P.agentMemory(bot)),
  };

  const aiApi = {
    models: () => api.get<ModelCatalog>(P.aiModels),
    improveInstruction: (body: { text: string; name?: string }) =>
      api.post<{ instruction: string }>(P.aiImproveInstruction, body),
    draftAgent: (body: { brief: string }) => api.post<Body>(P.aiDraftAgent, body),
  };

  const memoryApi = {
    overview: (org: string, q = "") => {
      const query: Query = { org_id: org };
      if (q.trim() !== "") query.q = q.trim();
      return api.get<{ shared: MemoryItem[]; bots: Array<Body & { memories: MemoryItem[] }> }>(P.memory, query);
    },
    add: (bot: string, body: { content: string; shared?: true }) => api.post<MemoryItem>(P.agentMemory(bot), body),
    addShared: (org: string, content: string) => api.post<MemoryItem>(P.memory, { org_id: org, content }),
    update: (memory: string, content: string) => api.patch<MemoryItem>(P.memoryItem(memory), { content }),
    forget: (memory: string) => api.delete<unknown>(P.memoryItem(memory)),
    wipeBot: (bot: string) => api.delete<unknown>(P.agentMemory(bot)),
    wipeShared: (org: string) => api.delete<unknown>(withOrg(P.memoryShared, org)),
  };

  const toolsApi = {
    catalog: () => api.get<Array<{ key: string; name: string; kind: string }>>(P.tools),
    agentTools: (bot: string) => api.get<unknown>(P.agentTools(bot)),
    setAgentTools: (bot: string, body: { tool_keys: string[] }) => api.put<unknown>(P.agentTools(bot), body),
    permissions: (bot: string) =>
      api.get<Array<{ id: string; scope_type: string; scope_key: string }>>(P.agentPermissions(bot)),
    grantPermission: (bot: string, body: { scope_type: string; scope_key: string }) =>
      api.post<Array<{ id: string; scope_type: string; scope_key: string }>>(P.agentPermissions(bot), body),
    removePermission: (bot: string, permission: string) => api.delete<unknown>(P.agentPermission(bot, permission)),
    approvals: () => api.get<ApprovalItem[]>(P.chatApprovals),
  };

  const mcpApi = {
    servers: (org?: string) => api.get<McpServer[]>(withOrg(P.mcpServers, org)),
    agentServers: (bot: string) => api.get<{ servers: McpServer[] }>(P.agentMCP(bot)),
    setAgentServers: (bot: string, body: { servers: Body[] }) => api.put<{ servers: McpServer[] }>(P.agentMCP(bot), body),
    connections: (org?: string) => api.get<McpConnection[]>(withOrg(P.mcpConnections, org)),
    startConnection: (body: { server_id: string; owner_type: string; org_id: string }) =>
      api.post<{ authorize_url: string }>(P.mcpConnectionStart, body),
    disconnect: (connection: string) => api.delete<unknown>(P.mcpConnection(connection)),
  };

  const proactiveApi = {
    get: (bot: string) => api.get<ProactiveSettings>(P.agentProactive(bot)),
    update: (bot: string, body: Body) => api.put<ProactiveSettings>(P.agentProactive(bot), body),
  };

  const chatFilesApi = {
    list: ({ agentId, routineId }: { agentId?: string | null; routineId?: string | null }) =>
      api.get<ChatFile[]>(P.chatFilesOf(agentId, routineId)),
    startUpload: (body: { agent_id: string; name: string; mime: string; size: number }) =>
      api.post<{ upload_url: string; headers: Record<string, string>; file: { id: string } }>(P.chatFiles, body),
    complete: (file: string) => api.post<ChatFile>(P.chatFileComplete(file)),
    link: (file: string, disposition: "inline" | "attachment" = "attachment") =>
      api.get<{ url: string }>(P.chatFileUrl(file, disposition)),
    remove: (file: string) => api.delete<unknown>(P.chatFile(file)),
  };

  const voiceApi = {
    start: (bot: string, language?: string) =>
      api.post<VoiceSession>(P.voiceSessions, language ? { agent_id: bot, language } : { agent_id: bot }),
    refreshStt: (session: string, language?: string) =>
      api.post<{ stt: { url: string } }>(P.voiceSessionStt(session), language ? { language } : undefined),
    speak: (session: string, text: string, language?: string, voice?: string) => {
      const body: Body = { text };
      if (language) body.language = language;
      if (voice) body.voice = voice;
      return api.post<{ audio_base64: string; content_type: string }>(P.voiceSessionSpeak(session), body);
    },
    options: () => api.get<VoiceOptions>(P.voiceOptions),
    settings: () => api.get<VoiceSettings>(P.voiceSettings),
    saveSettings: (body: { language: string } | { voices: Record<string, string> }) =>
      api.patch<VoiceSettings>(P.voiceSettings, body),
    // The service ends a voice session with an empty 204 answer.
    end: async (session: string): Promise<void> => {
      try {
        await api.delete<unknown>(P.voiceSession(session));
      } catch (error) {
        if (!(error instanceof ApiError && error.status === 204)) throw error;
      }
    },
  };

  const meetingsApi = {
    list: (org: string, active = false) =>
      api.get<Meeting[]>(P.meetings, active ? { org_id: org, active: "true" } : { org_id: org }),
    join: (body: { agent_id: string; url: string; max_minutes?: number }) => api.post<Meeting>(P.meetings, body),
    leave: (meeting: string) => api.post<Meeting>(P.meetingLeave(meeting)),
  };

  const routinesApi = {
    list: (org: string) => api.get<Routine[]>(P.routines, { org_id: org }),
    create: (body: Body) => api.post<Routine>(P.routines, body),
    update: (routine: string, body: Body) => api.patch<Routine>(P.routine(routine), body),
    remove: (routine: string) => api.delete<unknown>(P.routine(routine)),
    runNow: (routine: string) => api.post<RoutineRun>(P.routineRun(routine)),
    stop: (routine: string) => api.post<unknown>(P.routineStop(routine)),
    runs: (routine: string, limit = 20) => api.get<RoutineRun[]>(P.routineRuns(routine), { limit: String(limit) }),
  };

  const groupsApi = {
    list: (org: string) => api.get<Group[]>(P.groups, { org_id: org }),
    create: (body: Body) => api.post<Group>(P.groups, body),
    update: (group: string, body: Body) => api.patch<Group>(P.group(group), body),
    remove: (group: string) => api.delete<unknown>(P.group(group)),
    addMembers: (group: string, body: { bot_ids: string[] } | { user_ids: string[] }) =>
      api.post<Group>(P.groupMembers(group), body),
    removeBot: (group: string, bot: string) => api.delete<Group>(P.groupBot(group, bot)),
    removePerson: (group: string, user: string) => api.delete<Group>(P.groupPerson(group, user)),
  };

  const departmentsApi = {
    list: (org: string) => api.get<{ departments: Department[]; can_manage: boolean }>(P.departments, { org_id: org }),
    create: (body: { org_id: string; name: string }) => api.post<Department>(P.departments, body),
    update: (department: string, body: { name: string }) => api.patch<Department>(P.department(department), body),
    remove: (department: string) => api.delete<unknown>(P.department(department)),
    place: (department: string, kind: string, id: string) =>
      api.put<Department>(P.departmentItem(department, kind, id), {}),
    unplace: (department: string, kind: string, id: string) =>
      api.delete<Department>(P.departmentItem(department, kind, id)),
  };

  const pinsApi = {
    list: (org: string) => api.get<Pin[]>(P.pins, { org_id: org }),
    add: (org: string, kind: string, id: string) => api.post<Pin[]>(P.pins, { org_id: org, kind, id }),
    order: (org: string, items: Array<{ kind: string; id: string }>) => api.put<Pin[]>(P.pins, { org_id: org, items }),
    remove: (org: string, kind: string, id: string) => api.delete<Pin[]>(withOrg(P.pin(kind, id), org)),
  };

  const pagesApi = {
    list: (org: string, { agentId, sessionId }: { agentId?: string | null; sessionId?: string | null } = {}) => {
      const query: Query = { org_id: org };
      if (agentId) query.agent_id = agentId;
      if (sessionId) query.session_id = sessionId;
      return api.get<Page[]>(P.pages, query);
    },
    get: (page: string) => api.get<Page>(P.page(page)),
    create: (body: { agent_id: string; title: string; content: string }) => api.post<Page>(P.pages, body),
    update: (page: string, body: { version: number; title: string; content: string }) =>
      api.patch<Page>(P.page(page), body),
    remove: (page: string) => api.delete<unknown>(P.page(page)),
  };

  const computerApi = {
    status: (org: string) => api.get<ComputerStatus>(P.computer(org)),
    open: (org: string) => api.post<unknown>(P.computer(org)),
    stop: (org: string) => api.delete<unknown>(P.computer(org)),
    openTab: (org: string, url = "") => api.post<unknown>(P.computerTabs(org), { url }),
    closeTab: (org: string, tab: string) => api.delete<unknown>(P.computerTab(org, tab)),
    files: (org: string, path: string) => api.get<unknown>(P.computerFiles(org, path)),
    makeFolder: (org: string, path: string) => api.post<unknown>(P.computerFolder(org, path)),
    remove: (org: string, path: string) => api.delete<unknown>(P.computerFiles(org, path)),
  };

  const auditApi = {
    list: (org: string, options: { flagged?: boolean; limit?: number; offset?: number } = {}) =>
      api.get<{ waiting: AuditEntry[]; events: AuditEntry[]; total: number; scope: string }>(
        P.organizationAudit(org),
        presentQuery(options),
      ),
  };

  const notificationsApi = {
    list: (options: { limit?: number; before?: string | null } = {}) =>
      api.get<{ notifications: UserNotification[]; unread: number; has_more: boolean }>(
        P.notifications,
        presentQuery(options),
      ),
    markRead: (ids: string[]) => api.post<{ unread: number }>(P.notificationsRead, { ids }),
    markAllRead: () => api.post<unknown>(P.notificationsReadAll),
  };

  const integrationsApi = {
    overview: (org: string) => api.get<IntegrationOverview>(P.integrations, { org_id: org }),
    slackInstall: (org: string) => api.post<{ url: string }>(P.integrationsSlackInstall, { org_id: org }),
    teamsConnectCode: (org: string) => api.post<{ command: string }>(P.integrationsTeamsConnectCode, { org_id: org }),
    setBots: (chatWorkspace: string, body: { agent_ids: string[]; default_agent_id: string | null }) =>
      api.put<IntegrationWorkspace>(P.integrationWorkspaceBots(chatWorkspace), body),
    people: (chatWorkspace: string) => api.get<Body[]>(P.integrationWorkspacePeople(chatWorkspace)),
    linkPerson: (chatWorkspace: string, person: string, user: string) =>
      api.put<Body>(P.integrationWorkspacePerson(chatWorkspace, person), { user_id: user }),
    unlinkPerson: (chatWorkspace: string, person: string) =>
      api.delete<unknown>(P.integrationWorkspacePerson(chatWorkspace, person)),
    claim: (code: string) => api.post<{ provider: string; name: string }>(P.integrationsClaim, { code }),
    /** What a code would link, to show before the user claims it. */
    peek: (code: string) =>
      api.get<{ provider: string; name: string; display_name: string | null; email: string | null }>(P.integrationsLinkCode(code)),
    disconnect: (chatWorkspace: string) => api.delete<unknown>(P.integrationWorkspace(chatWorkspace)),
  };

  const billingApi = {
    plans: (filters: { country?: string | null } = {}) => {
      const search = new URLSearchParams(presentQuery(filters) as Record<string, string>).toString();
      return publicApi.get<{ plans: Plan[]; trial_user_types: string[] }>(search ? `${P.plans}?${search}` : P.plans);
    },
    summary: (org: string) => api.get<BillingSummary>(P.organizationBilling(org)),
    checkout: (org: string, body: { plan_id: string; seats: number; country: string }) =>
      api.post<{ checkout_url: string }>(P.organizationBillingCheckout(org), body),
    startTrial: (org: string, body: { country?: string } = {}) =>
      api.post<BillingSummary>(P.organizationBillingTrial(org), body),
    previewSeats: (org: string, seats: number) => api.post<PricePreview>(P.organizationBillingSeatsPreview(org), { seats }),
    changeSeats: (org: string, seats: number) =>
      api.post<{ order: { status: string; to_seats: number }; payment_link: string | null }>(
        P.organizationBillingSeats(org),
        { seats },
      ),
    previewPlan: (org: string, plan: string) =>
      api.post<PricePreview>(P.organizationBillingPlanPreview(org), { plan_id: plan }),
    changePlan: (org: string, plan: string) =>
      api.post<{ effective: string; payment_link: string | null }>(P.organizationBillingPlan(org), { plan_id: plan }),
    cancel: (org: string) => api.post<unknown>(P.organizationBillingCancel(org)),
    resume: (org: string) => api.post<unknown>(P.organizationBillingResume(org)),
    portal: (org: string, returnUrl?: string) =>
      api.post<{ url: string }>(P.organizationBillingPortal(org), returnUrl ? { return_url: returnUrl } : undefined),
    topUp: (org: string, pack: string) =>
      api.post<{ checkout_url: string }>(P.organizationBillingTopUps(org), { pack_id: pack }),
    payments: (org: string, { limit, offset }: { limit?: number; offset?: number } = {}) =>
      api.get<{ payments: Payment[] }>(P.organizationBillingPayments(org), presentQuery({ limit, offset }, false)),
  };

  const usageApi = {
    summary: (org: string) => api.get<UsageSummary>(P.organizationUsage(org)),
    updateSettings: (org: string, body: Body) => api.put<UsageSummary>(P.organizationUsageSettings(org), body),
  };

  const marketplaceApi = {
    list: (filters: {
      scope?: string;
      org_id?: string | null;
      q?: string | null;
      category?: string | null;
      sort?: string | null;
      limit?: number | null;
      offset?: number | null;
    }) =>
      api.get<{ templates: MarketplaceTemplate[]; [field: string]: unknown }>(
        P.marketplaceTemplates,
        presentQuery({ ...filters, org_id: filters.scope === "team" ? filters.org_id : undefined }, false),
      ),
    get: (template: string) => api.get<MarketplaceTemplate>(P.marketplaceTemplate(template)),
    categories: () => api.get<Array<{ key: string; name: string }>>(P.marketplaceCategories),
    mine: (org: string) => api.get<MarketplaceTemplate[]>(P.marketplaceMine, { org_id: org }),
    publish: (body: Body) => api.post<MarketplaceTemplate>(P.marketplaceTemplates, body),
    newVersion: (template: string, body: { changelog?: string; agent_id?: string } = {}) =>
      api.post<MarketplaceTemplate>(P.marketplaceTemplateVersions(template), body),
    update: (template: string, body: Body) => api.patch<MarketplaceTemplate>(P.marketplaceTemplate(template), body),
    remove: (template: string) => api.delete<unknown>(P.marketplaceTemplate(template)),
    install: (template: string, body: { org_id: string }) =>
      api.post<{ agent_id: string }>(P.marketplaceTemplateInstall(template), body),
    report: (template: string, body: { reason: string; note?: string }) =>
      api.post<unknown>(P.marketplaceTemplateReport(template), body),
    upgradePreview: (bot: string) =>
      api.get<{
        current_version: number;
        latest_version: number;
        changelog: Array<{ version: number; changelog: string; published_at: string }>;
        fields: Array<{ field: string; changed: boolean; current?: unknown; latest?: unknown }>;
      }>(P.agentUpgrade(bot)),
    upgrade: (bot: string, body: { version: number; fields: string[] }) => api.post<unknown>(P.agentUpgrade(bot), body),
  };

  const healthApi = {
    live: () => publicApi.get<unknown>(P.healthLive),
    status: () => publicApi.get<unknown>(P.healthStatus),
  };

  return {
    authApi,
    userApi,
    organizationsApi,
    agentsApi,
    aiApi,
    memoryApi,
    toolsApi,
    mcpApi,
    proactiveApi,
    chatFilesApi,
    voiceApi,
    meetingsApi,
    routinesApi,
    groupsApi,
    departmentsApi,
    pinsApi,
    pagesApi,
    computerApi,
    auditApi,
    notificationsApi,
    integrationsApi,
    billingApi,
    usageApi,
    marketplaceApi,
    healthApi,
  };
}

export type ApiGroups = ReturnType<typeof createApiGroups>;
export type AuthApi = ApiGroups["authApi"];
export type OrganizationsApi = ApiGroups["organizationsApi"];
export type AgentsApi = ApiGroups["agentsApi"];
