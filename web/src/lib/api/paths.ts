// Every path the page calls. Identifiers go in URL-encoded, each as one path segment (or one
// query value), so an id holding "/" or "?" cannot reach another endpoint.

const e = encodeURIComponent;
const V = "/api/v1";

const org = (id: string) => `${V}/organizations/${e(id)}`;
const billing = (id: string) => `${org(id)}/billing`;
const agent = (id: string) => `${V}/agents/${e(id)}`;
const template = (id: string) => `${V}/marketplace/templates/${e(id)}`;
const voiceSession = (id: string) => `${V}/voice/sessions/${e(id)}`;
const computer = (id: string) => `${V}/computers/${e(id)}`;
const chatWorkspace = (id: string) => `${V}/integrations/workspaces/${e(id)}`;
const group = (id: string) => `${V}/groups/${e(id)}`;
const chatFile = (id: string) => `${V}/chat/files/${e(id)}`;

export const API_PATHS = {
  healthLive: `${V}/health/live`,
  healthStatus: `${V}/health/status`,

  authRegister: `${V}/auth/register`,
  authResendOtp: `${V}/auth/resend-otp`,
  authVerifyOtp: `${V}/auth/verify-otp`,
  authLogin: `${V}/auth/login`,
  authRefresh: `${V}/auth/refresh`,
  authForgotPassword: `${V}/auth/forgot-password`,
  authResetPassword: `${V}/auth/reset-password`,

  organizations: `${V}/organizations`,
  organization: org,
  organizationAudit: (id: string) => `${org(id)}/audit`,
  organizationMembers: (id: string) => `${org(id)}/members`,
  organizationMember: (id: string, member: string) => `${org(id)}/members/${e(member)}`,
  organizationMemberRole: (id: string, member: string) => `${org(id)}/members/${e(member)}/role`,
  organizationMemberStatus: (id: string, member: string) => `${org(id)}/members/${e(member)}/status`,
  invites: `${V}/organizations/invites`,
  inviteAccept: (member: string) => `${V}/organizations/invites/${e(member)}/accept`,
  inviteDecline: (member: string) => `${V}/organizations/invites/${e(member)}/decline`,

  agents: `${V}/agents`,
  agent,
  agentMemory: (bot: string) => `${agent(bot)}/memory`,
  agentMemoryItem: (bot: string, memory: string) => `${agent(bot)}/memory/${e(memory)}`,
  agentUpgrade: (bot: string) => `${agent(bot)}/upgrade`,
  agentTools: (bot: string) => `${agent(bot)}/tools`,
  agentPermissions: (bot: string) => `${agent(bot)}/permissions`,
  agentPermission: (bot: string, permission: string) => `${agent(bot)}/permissions/${e(permission)}`,
  agentProactive: (bot: string) => `${agent(bot)}/proactive`,
  agentMCP: (bot: string) => `${agent(bot)}/mcp`,

  memory: `${V}/memory`,
  memoryShared: `${V}/memory/shared`,
  memoryItem: (memory: string) => `${V}/memory/${e(memory)}`,

  pages: `${V}/pages`,
  page: (page: string) => `${V}/pages/${e(page)}`,
  pageRevisions: (page: string) => `${V}/pages/${e(page)}/revisions`,

  routines: `${V}/routines`,
  routine: (routine: string) => `${V}/routines/${e(routine)}`,
  routineRun: (routine: string) => `${V}/routines/${e(routine)}/run`,
  routineStop: (routine: string) => `${V}/routines/${e(routine)}/stop`,
  routineRuns: (routine: string) => `${V}/routines/${e(routine)}/runs`,

  integrations: `${V}/integrations`,
  integrationsSlackInstall: `${V}/integrations/slack/install`,
  integrationsTeamsConnectCode: `${V}/integrations/teams/connect-code`,
  integrationWorkspace: chatWorkspace,
  integrationWorkspaceBots: (id: string) => `${chatWorkspace(id)}/bots`,
  integrationWorkspacePeople: (id: string) => `${chatWorkspace(id)}/people`,
  integrationWorkspacePerson: (id: string, person: string) => `${chatWorkspace(id)}/people/${e(person)}`,
  integrationsClaim: `${V}/integrations/links/claim`,
  integrationsLinkCode: (code: string) => `${V}/integrations/links/${e(code)}`,

  groups: `${V}/groups`,
  group,
  groupMembers: (id: string) => `${group(id)}/members`,
  groupMessages: (id: string) => `${group(id)}/messages`,
  groupBot: (id: string, bot: string) => `${group(id)}/bots/${e(bot)}`,
  groupPerson: (id: string, user: string) => `${group(id)}/people/${e(user)}`,

  departments: `${V}/departments`,
  department: (id: string) => `${V}/departments/${e(id)}`,
  departmentItem: (id: string, kind: string, item: string) =>
    `${V}/departments/${e(id)}/${kind === "bot" ? "bots" : "groups"}/${e(item)}`,

  pins: `${V}/pins`,
  pin: (kind: string, id: string) => `${V}/pins/${e(kind)}/${e(id)}`,

  me: `${V}/me`,
  meSettings: `${V}/me/settings`,
  meDelete: `${V}/me/delete`,

  notifications: `${V}/notifications`,
  notificationsUnread: `${V}/notifications/unread`,
  notificationsRead: `${V}/notifications/read`,
  notificationsReadAll: `${V}/notifications/read-all`,
  notificationDevices: `${V}/notifications/devices`,

  aiModels: `${V}/ai/models`,
  aiImproveInstruction: `${V}/ai/improve-instruction`,
  aiDraftAgent: `${V}/ai/draft-agent`,

  chatApprovals: `${V}/chat/approvals`,
  chatFiles: `${V}/chat/files`,
  chatFile,
  chatFilesOf: (bot?: string | null, routine?: string | null) =>
    routine ? `${V}/chat/files?routine_id=${e(routine)}` : `${V}/chat/files?agent_id=${e(bot ?? "")}`,
  chatFileComplete: (file: string) => `${chatFile(file)}/complete`,
  // The disposition is one of the page's own words and goes in as it is.
  chatFileUrl: (file: string, disposition = "attachment") => `${chatFile(file)}/url?disposition=${disposition}`,

  plans: `${V}/plans`,
  organizationBilling: billing,
  organizationBillingCheckout: (id: string) => `${billing(id)}/checkout`,
  organizationBillingTrial: (id: string) => `${billing(id)}/trial`,
  organizationBillingSeatsPreview: (id: string) => `${billing(id)}/seats/preview`,
  organizationBillingSeats: (id: string) => `${billing(id)}/seats`,
  organizationBillingPlanPreview: (id: string) => `${billing(id)}/plan/preview`,
  organizationBillingPlan: (id: string) => `${billing(id)}/plan`,
  organizationBillingCancel: (id: string) => `${billing(id)}/cancel`,
  organizationBillingResume: (id: string) => `${billing(id)}/resume`,
  organizationBillingPortal: (id: string) => `${billing(id)}/portal`,
  organizationBillingPayments: (id: string) => `${billing(id)}/payments`,
  organizationBillingTopUps: (id: string) => `${billing(id)}/top-ups`,
  organizationUsage: (id: string) => `${org(id)}/usage`,
  organizationUsageSettings: (id: string) => `${org(id)}/usage/settings`,

  marketplaceTemplates: `${V}/marketplace/templates`,
  marketplaceTemplate: template,
  marketplaceTemplateVersions: (id: string) => `${template(id)}/versions`,
  // The version is a number the page got from the service and goes in as it is.
  marketplaceTemplateVersion: (id: string, version: string | number) => `${template(id)}/versions/${version}`,
  marketplaceTemplateInstall: (id: string) => `${template(id)}/install`,
  marketplaceTemplateReport: (id: string) => `${template(id)}/report`,
  marketplaceCategories: `${V}/marketplace/categories`,
  marketplaceMine: `${V}/marketplace/mine`,
  publicMarketplaceTemplates: `${V}/public/marketplace/templates`,
  publicMarketplaceCategories: `${V}/public/marketplace/categories`,
  publicTools: `${V}/public/tools`,
  publicMCPServers: `${V}/public/mcp/servers`,
  tools: `${V}/tools`,

  meetings: `${V}/meetings`,
  meeting: (id: string) => `${V}/meetings/${e(id)}`,
  meetingLeave: (id: string) => `${V}/meetings/${e(id)}/leave`,

  mcpServers: `${V}/mcp/servers`,
  mcpConnections: `${V}/mcp/connections`,
  mcpConnectionStart: `${V}/mcp/connections/start`,
  mcpConnection: (id: string) => `${V}/mcp/connections/${e(id)}`,

  voiceSessions: `${V}/voice/sessions`,
  voiceSession,
  voiceSessionStt: (id: string) => `${voiceSession(id)}/stt`,
  voiceSessionSpeak: (id: string) => `${voiceSession(id)}/speak`,
  voiceSettings: `${V}/voice/settings`,
  voiceOptions: `${V}/voice/options`,

  computer,
  computerTabs: (id: string) => `${computer(id)}/tabs`,
  computerTab: (id: string, tab: string) => `${computer(id)}/tabs/${e(tab)}`,
  computerScreen: (id: string, tab: string, every?: number) =>
    `${computer(id)}/tabs/${e(tab)}/screen${every === undefined ? "" : `?every=${Math.round(every)}`}`,
  computerTerminal: (id: string) => `${computer(id)}/terminal`,
  computerFiles: (id: string, path: string) => `${computer(id)}/files?path=${e(path)}`,
  computerFolder: (id: string, path: string) => `${computer(id)}/files/folder?path=${e(path)}`,
  computerFileRaw: (id: string, path: string) => `${computer(id)}/files/raw?path=${e(path)}`,
} as const;

export type ApiPathKey = keyof typeof API_PATHS;
