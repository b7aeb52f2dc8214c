import { describe, expect, it } from "vitest";
import { ResponseCache } from "./cache.js";
import { createApiClient, type ApiClient } from "./client.js";
import { API_PATHS } from "./paths.js";
import { fail, loginAnswer, memoryLogin, ok, scriptedSend } from "./testing.js";

describe("path builders", () => {
  it("keep an identifier holding '/' or '?' inside one segment", () => {
    expect(API_PATHS.page("a/b?c=d")).toBe("/api/v1/pages/a%2Fb%3Fc%3Dd");
    expect(API_PATHS.organizationMemberRole("o/1", "m?2")).toBe("/api/v1/organizations/o%2F1/members/m%3F2/role");
    expect(API_PATHS.computerFiles("o", "/home/a b?")).toBe("/api/v1/computers/o/files?path=%2Fhome%2Fa%20b%3F");
  });

  it.each([
    ["bot", "/api/v1/departments/d/bots/x"],
    ["group", "/api/v1/departments/d/groups/x"],
    ["anything", "/api/v1/departments/d/groups/x"],
  ])("departmentItem of the kind %s", (kind, path) => {
    expect(API_PATHS.departmentItem("d", kind, "x")).toBe(path);
  });

  it.each([
    [API_PATHS.chatFileUrl("f"), "/api/v1/chat/files/f/url?disposition=attachment"],
    [API_PATHS.chatFileUrl("f", "inline"), "/api/v1/chat/files/f/url?disposition=inline"],
    [API_PATHS.chatFilesOf("b", "r/1"), "/api/v1/chat/files?routine_id=r%2F1"],
    [API_PATHS.chatFilesOf("b/1", null), "/api/v1/chat/files?agent_id=b%2F1"],
    [API_PATHS.chatFilesOf(null, null), "/api/v1/chat/files?agent_id="],
    [API_PATHS.computerScreen("o", "t", 2.6), "/api/v1/computers/o/tabs/t/screen?every=3"],
    [API_PATHS.computerScreen("o", "t"), "/api/v1/computers/o/tabs/t/screen"],
    [API_PATHS.marketplaceTemplateVersion("t", 3), "/api/v1/marketplace/templates/t/versions/3"],
  ])("%s", (actual, expected) => {
    expect(actual).toBe(expected);
  });

  it("holds the 126 keys the page uses, every path under /api/v1", () => {
    const entries = Object.entries(API_PATHS);
    expect(entries).toHaveLength(126);
    for (const [, path] of entries) {
      const text = typeof path === "string" ? path : (path as (...ids: string[]) => string)("a", "b", "c");
      expect(text.startsWith("/api/v1/")).toBe(true);
    }
  });
});

function client(): { api: ApiClient; requests: ReturnType<typeof scriptedSend>["requests"] } {
  const { send, requests } = scriptedSend((request) =>
    request.path.startsWith("/api/v1/voice/sessions/") && request.method === "DELETE"
      ? fail(204, "UNKNOWN")
      : ok({}),
  );
  const storage = memoryLogin(JSON.stringify({ ...loginAnswer("a"), expires_at: Date.now() + 3_600_000 }));
  return { api: createApiClient({ send, storage, cache: new ResponseCache() }), requests };
}

type Row = [operation: string, call: (c: ApiClient) => Promise<unknown>, method: string, path: string, token: boolean, body?: unknown];

const B = { x: 1 };
// One row per operation: what it asks of the service.
const CONTRACT: Row[] = [
  ["authApi.register", (c) => c.authApi.register({ name: "A", email: "e", password: "p" }), "POST", "/api/v1/auth/register", false, { name: "A", email: "e", password: "p" }],
  ["authApi.resendCode", (c) => c.authApi.resendCode({ email: "e" }), "POST", "/api/v1/auth/resend-otp", false, { email: "e" }],
  ["authApi.verifyCode", (c) => c.authApi.verifyCode({ email: "e", code: "ABCD1234" }), "POST", "/api/v1/auth/verify-otp", false, { email: "e", code: "ABCD1234" }],
  ["authApi.login", (c) => c.authApi.login({ email: "e", password: "p" }), "POST", "/api/v1/auth/login", false, { email: "e", password: "p" }],
  ["authApi.forgotPassword", (c) => c.authApi.forgotPassword({ email: "e" }), "POST", "/api/v1/auth/forgot-password", false, { email: "e" }],
  ["authApi.resetPassword", (c) => c.authApi.resetPassword({ email: "e", code: "c", new_password: "n" }), "POST", "/api/v1/auth/reset-password", false, { email: "e", code: "c", new_password: "n" }],

  ["userApi.me", (c) => c.userApi.me(), "GET", "/api/v1/me", true],
  ["userApi.updateProfile", (c) => c.userApi.updateProfile({ first_name: "A", last_name: "B" }), "PATCH", "/api/v1/me", true, { first_name: "A", last_name: "B" }],
  ["userApi.settings", (c) => c.userApi.settings(), "GET", "/api/v1/me/settings", true],
  ["userApi.updateSettings", (c) => c.userApi.updateSettings({ notifications: { approvals: true, failures: true, replies: false, daily: false, weekly: true } }), "PATCH", "/api/v1/me/settings", true, { notifications: { approvals: true, failures: true, replies: false, daily: false, weekly: true } }],
  ["userApi.deleteAccount", (c) => c.userApi.deleteAccount({ password: "p" }), "POST", "/api/v1/me/delete", true, { password: "p" }],

  ["organizationsApi.list", (c) => c.organizationsApi.list(), "GET", "/api/v1/organizations", true],
  ["organizationsApi.create", (c) => c.organizationsApi.create({ name: "N", type: "TEAM" }), "POST", "/api/v1/organizations", true, { name: "N", type: "TEAM" }],
  ["organizationsApi.detail", (c) => c.organizationsApi.detail("o"), "GET", "/api/v1/organizations/o", true],
  ["organizationsApi.addMember", (c) => c.organizationsApi.addMember("o", { email: "e", role: "MEMBER" }), "POST", "/api/v1/organizations/o/members", true, { email: "e", role: "MEMBER" }],
  ["organizationsApi.updateMemberRole", (c) => c.organizationsApi.updateMemberRole("o", "m", { role: "ADMIN" }), "PATCH", "/api/v1/organizations/o/members/m/role", true, { role: "ADMIN" }],
  ["organizationsApi.updateMemberStatus", (c) => c.organizationsApi.updateMemberStatus("o", "m", { status: "SUSPENDED" }), "PATCH", "/api/v1/organizations/o/members/m/status", true, { status: "SUSPENDED" }],
  ["organizationsApi.removeMember", (c) => c.organizationsApi.removeMember("o", "m"), "DELETE", "/api/v1/organizations/o/members/m", true],
  ["organizationsApi.invites", (c) => c.organizationsApi.invites(), "GET", "/api/v1/organizations/invites", true],
  ["organizationsApi.acceptInvite", (c) => c.organizationsApi.acceptInvite("m"), "POST", "/api/v1/organizations/invites/m/accept", true],
  ["organizationsApi.declineInvite", (c) => c.organizationsApi.declineInvite("m"), "POST", "/api/v1/organizations/invites/m/decline", true],

  ["agentsApi.list", (c) => c.agentsApi.list("o"), "GET", "/api/v1/agents?org_id=o", true],
  ["agentsApi.create", (c) => c.agentsApi.create(B), "POST", "/api/v1/agents", true, B],
  ["agentsApi.update", (c) => c.agentsApi.update("b", B), "PATCH", "/api/v1/agents/b", true, B],
  ["agentsApi.remove", (c) => c.agentsApi.remove("b"), "DELETE", "/api/v1/agents/b", true],
  ["agentsApi.memory", (c) => c.agentsApi.memory("b"), "GET", "/api/v1/agents/b/memory", true],
  ["agentsApi.updateMemory", (c) => c.agentsApi.updateMemory("b", "m", "t"), "PATCH", "/api/v1/agents/b/memory/m", true, { content: "t" }],
  ["agentsApi.forgetMemory", (c) => c.agentsApi.forgetMemory("b", "m"), "DELETE", "/api/v1/agents/b/memory/m", true],
  ["agentsApi.wipeMemory", (c) => c.agentsApi.wipeMemory("b"), "DELETE", "/api/v1/agents/b/memory", true],

  ["aiApi.models", (c) => c.aiApi.models(), "GET", "/api/v1/ai/models", true],
  ["aiApi.improveInstruction", (c) => c.aiApi.improveInstruction({ text: "t", name: "n" }), "POST", "/api/v1/ai/improve-instruction", true, { text: "t", name: "n" }],
  ["aiApi.draftAgent", (c) => c.aiApi.draftAgent({ brief: "b" }), "POST", "/api/v1/ai/draft-agent", true, { brief: "b" }],

  ["memoryApi.overview", (c) => c.memoryApi.overview("o", "  cats "), "GET", "/api/v1/memory?org_id=o&q=cats", true],
  ["memoryApi.overview blank", (c) => c.memoryApi.overview("o", "  "), "GET", "/api/v1/memory?org_id=o", true],
  ["memoryApi.add", (c) => c.memoryApi.add("b", { content: "t", shared: true }), "POST", "/api/v1/agents/b/memory", true, { content: "t", shared: true }],
  ["memoryApi.addShared", (c) => c.memoryApi.addShared("o", "t"), "POST", "/api/v1/memory", true, { org_id: "o", content: "t" }],
  ["memoryApi.update", (c) => c.memoryApi.update("m", "t"), "PATCH", "/api/v1/memory/m", true, { content: "t" }],
  ["memoryApi.forget", (c) => c.memoryApi.forget("m"), "DELETE", "/api/v1/memory/m", true],
  ["memoryApi.wipeBot", (c) => c.memoryApi.wipeBot("b"), "DELETE", "/api/v1/agents/b/memory", true],
  ["memoryApi.wipeShared", (c) => c.memoryApi.wipeShared("o/1"), "DELETE", "/api/v1/memory/shared?org_id=o%2F1", true],

  ["toolsApi.catalog", (c) => c.toolsApi.catalog(), "GET", "/api/v1/tools", true],
  ["toolsApi.agentTools", (c) => c.toolsApi.agentTools("b"), "GET", "/api/v1/agents/b/tools", true],
  ["toolsApi.setAgentTools", (c) => c.toolsApi.setAgentTools("b", { tool_keys: ["k"] }), "PUT", "/api/v1/agents/b/tools", true, { tool_keys: ["k"] }],
  ["toolsApi.permissions", (c) => c.toolsApi.permissions("b"), "GET", "/api/v1/agents/b/permissions", true],
  ["toolsApi.grantPermission", (c) => c.toolsApi.grantPermission("b", { scope_type: "MCP_SERVER", scope_key: "k" }), "POST", "/api/v1/agents/b/permissions", true, { scope_type: "MCP_SERVER", scope_key: "k" }],
  ["toolsApi.removePermission", (c) => c.toolsApi.removePermission("b", "p"), "DELETE", "/api/v1/agents/b/permissions/p", true],
  ["toolsApi.approvals", (c) => c.toolsApi.approvals(), "GET", "/api/v1/chat/approvals", true],

  ["mcpApi.servers", (c) => c.mcpApi.servers("o"), "GET", "/api/v1/mcp/servers?org_id=o", true],
  ["mcpApi.servers without a workspace", (c) => c.mcpApi.servers(), "GET", "/api/v1/mcp/servers", true],
  ["mcpApi.agentServers", (c) => c.mcpApi.agentServers("b"), "GET", "/api/v1/agents/b/mcp", true],
  ["mcpApi.setAgentServers", (c) => c.mcpApi.setAgentServers("b", { servers: [] }), "PUT", "/api/v1/agents/b/mcp", true, { servers: [] }],
  ["mcpApi.connections", (c) => c.mcpApi.connections("o"), "GET", "/api/v1/mcp/connections?org_id=o", true],
  ["mcpApi.startConnection", (c) => c.mcpApi.startConnection({ server_id: "s", owner_type: "USER", org_id: "o" }), "POST", "/api/v1/mcp/connections/start", true, { server_id: "s", owner_type: "USER", org_id: "o" }],
  ["mcpApi.disconnect", (c) => c.mcpApi.disconnect("k"), "DELETE", "/api/v1/mcp/connections/k", true],

  ["proactiveApi.get", (c) => c.proactiveApi.get("b"), "GET", "/api/v1/agents/b/proactive", true],
  ["proactiveApi.update", (c) => c.proactiveApi.update("b", B), "PUT", "/api/v1/agents/b/proactive", true, B],

  ["chatFilesApi.list", (c) => c.chatFilesApi.list({ agentId: "b" }), "GET", "/api/v1/chat/files?agent_id=b", true],
  ["chatFilesApi.startUpload", (c) => c.chatFilesApi.startUpload({ agent_id: "b", name: "n", mime: "m", size: 1 }), "POST", "/api/v1/chat/files", true, { agent_id: "b", name: "n", mime: "m", size: 1 }],
  ["chatFilesApi.complete", (c) => c.chatFilesApi.complete("f"), "POST", "/api/v1/chat/files/f/complete", true],
  ["chatFilesApi.link", (c) => c.chatFilesApi.link("f"), "GET", "/api/v1/chat/files/f/url?disposition=attachment", true],
  ["chatFilesApi.remove", (c) => c.chatFilesApi.remove("f"), "DELETE", "/api/v1/chat/files/f", true],

  ["voiceApi.start", (c) => c.voiceApi.start("b", "en"), "POST", "/api/v1/voice/sessions", true, { agent_id: "b", language: "en" }],
  ["voiceApi.refreshStt", (c) => c.voiceApi.refreshStt("s"), "POST", "/api/v1/voice/sessions/s/stt", true],
  ["voiceApi.speak", (c) => c.voiceApi.speak("s", "hi", undefined, "v"), "POST", "/api/v1/voice/sessions/s/speak", true, { text: "hi", voice: "v" }],
  ["voiceApi.options", (c) => c.voiceApi.options(), "GET", "/api/v1/voice/options", true],
  ["voiceApi.settings", (c) => c.voiceApi.settings(), "GET", "/api/v1/voice/settings", true],
  ["voiceApi.saveSettings", (c) => c.voiceApi.saveSettings({ language: "de" }), "PATCH", "/api/v1/voice/settings", true, { language: "de" }],
  ["voiceApi.end", (c) => c.voiceApi.end("s"), "DELETE", "/api/v1/voice/sessions/s", true],

  ["meetingsApi.list", (c) => c.meetingsApi.list("o", true), "GET", "/api/v1/meetings?org_id=o&active=true", true],
  ["meetingsApi.join", (c) => c.meetingsApi.join({ agent_id: "b", url: "u" }), "POST", "/api/v1/meetings", true, { agent_id: "b", url: "u" }],
  ["meetingsApi.leave", (c) => c.meetingsApi.leave("m"), "POST", "/api/v1/meetings/m/leave", true],

  ["routinesApi.list", (c) => c.routinesApi.list("o"), "GET", "/api/v1/routines?org_id=o", true],
  ["routinesApi.create", (c) => c.routinesApi.create(B), "POST", "/api/v1/routines", true, B],
  ["routinesApi.update", (c) => c.routinesApi.update("r", { enabled: false }), "PATCH", "/api/v1/routines/r", true, { enabled: false }],
  ["routinesApi.remove", (c) => c.routinesApi.remove("r"), "DELETE", "/api/v1/routines/r", true],
  ["routinesApi.runNow", (c) => c.routinesApi.runNow("r"), "POST", "/api/v1/routines/r/run", true],
  ["routinesApi.stop", (c) => c.routinesApi.stop("r"), "POST", "/api/v1/routines/r/stop", true],
  ["routinesApi.runs", (c) => c.routinesApi.runs("r"), "GET", "/api/v1/routines/r/runs?limit=20", true],

  ["groupsApi.list", (c) => c.groupsApi.list("o"), "GET", "/api/v1/groups?org_id=o", true],
  ["groupsApi.create", (c) => c.groupsApi.create(B), "POST", "/api/v1/groups", true, B],
  ["groupsApi.update", (c) => c.groupsApi.update("g", { name: "n" }), "PATCH", "/api/v1/groups/g", true, { name: "n" }],
  ["groupsApi.remove", (c) => c.groupsApi.remove("g"), "DELETE", "/api/v1/groups/g", true],
  ["groupsApi.addMembers", (c) => c.groupsApi.addMembers("g", { bot_ids: ["b"] }), "POST", "/api/v1/groups/g/members", true, { bot_ids: ["b"] }],
  ["groupsApi.removeBot", (c) => c.groupsApi.removeBot("g", "b"), "DELETE", "/api/v1/groups/g/bots/b", true],
  ["groupsApi.removePerson", (c) => c.groupsApi.removePerson("g", "u"), "DELETE", "/api/v1/groups/g/people/u", true],

  ["departmentsApi.list", (c) => c.departmentsApi.list("o"), "GET", "/api/v1/departments?org_id=o", true],
  ["departmentsApi.create", (c) => c.departmentsApi.create({ org_id: "o", name: "n" }), "POST", "/api/v1/departments", true, { org_id: "o", name: "n" }],
  ["departmentsApi.update", (c) => c.departmentsApi.update("d", { name: "n" }), "PATCH", "/api/v1/departments/d", true, { name: "n" }],
  ["departmentsApi.remove", (c) => c.departmentsApi.remove("d"), "DELETE", "/api/v1/departments/d", true],
  ["departmentsApi.place", (c) => c.departmentsApi.place("d", "bot", "b"), "PUT", "/api/v1/departments/d/bots/b", true, {}],
  ["departmentsApi.unplace", (c) => c.departmentsApi.unplace("d", "group", "g"), "DELETE", "/api/v1/departments/d/groups/g", true],

  ["pinsApi.list", (c) => c.pinsApi.list("o"), "GET", "/api/v1/pins?org_id=o", true],
  ["pinsApi.add", (c) => c.pinsApi.add("o", "bot", "b"), "POST", "/api/v1/pins", true, { org_id: "o", kind: "bot", id: "b" }],
  ["pinsApi.order", (c) => c.pinsApi.order("o", [{ kind: "bot", id: "b" }]), "PUT", "/api/v1/pins", true, { org_id: "o", items: [{ kind: "bot", id: "b" }] }],
  ["pinsApi.remove", (c) => c.pinsApi.remove("o", "bot", "b"), "DELETE", "/api/v1/pins/bot/b?org_id=o", true],

  ["pagesApi.list", (c) => c.pagesApi.list("o", { agentId: "b" }), "GET", "/api/v1/pages?org_id=o&agent_id=b", true],
  ["pagesApi.get", (c) => c.pagesApi.get("p"), "GET", "/api/v1/pages/p", true],
  ["pagesApi.create", (c) => c.pagesApi.create({ agent_id: "b", title: "t", content: "c" }), "POST", "/api/v1/pages", true, { agent_id: "b", title: "t", content: "c" }],
  ["pagesApi.update", (c) => c.pagesApi.update("p", { version: 2, title: "t", content: "c" }), "PATCH", "/api/v1/pages/p", true, { version: 2, title: "t", content: "c" }],
  ["pagesApi.remove", (c) => c.pagesApi.remove("p"), "DELETE", "/api/v1/pages/p", true],

  ["computerApi.status", (c) => c.computerApi.status("o"), "GET", "/api/v1/computers/o", true],
  ["computerApi.open", (c) => c.computerApi.open("o"), "POST", "/api/v1/computers/o", true],
  ["computerApi.stop", (c) => c.computerApi.stop("o"), "DELETE", "/api/v1/computers/o", true],
  ["computerApi.openTab", (c) => c.computerApi.openTab("o"), "POST", "/api/v1/computers/o/tabs", true, { url: "" }],
  ["computerApi.closeTab", (c) => c.computerApi.closeTab("o", "t"), "DELETE", "/api/v1/computers/o/tabs/t", true],
  ["computerApi.files", (c) => c.computerApi.files("o", "/a"), "GET", "/api/v1/computers/o/files?path=%2Fa", true],
  ["computerApi.makeFolder", (c) => c.computerApi.makeFolder("o", "/a"), "POST", "/api/v1/computers/o/files/folder?path=%2Fa", true],
  ["computerApi.remove", (c) => c.computerApi.remove("o", "/a"), "DELETE", "/api/v1/computers/o/files?path=%2Fa", true],

  ["auditApi.list flagged", (c) => c.auditApi.list("o", { flagged: true, limit: 50 }), "GET", "/api/v1/organizations/o/audit?flagged=true&limit=50", true],
  ["auditApi.list not flagged", (c) => c.auditApi.list("o", { flagged: false, offset: 0 }), "GET", "/api/v1/organizations/o/audit?offset=0", true],

  ["notificationsApi.list", (c) => c.notificationsApi.list({ limit: 30, before: "" }), "GET", "/api/v1/notifications?limit=30", true],
  ["notificationsApi.markRead", (c) => c.notificationsApi.markRead(["n"]), "POST", "/api/v1/notifications/read", true, { ids: ["n"] }],
  ["notificationsApi.markAllRead", (c) => c.notificationsApi.markAllRead(), "POST", "/api/v1/notifications/read-all", true],

  ["integrationsApi.overview", (c) => c.integrationsApi.overview("o"), "GET", "/api/v1/integrations?org_id=o", true],
  ["integrationsApi.slackInstall", (c) => c.integrationsApi.slackInstall("o"), "POST", "/api/v1/integrations/slack/install", true, { org_id: "o" }],
  ["integrationsApi.teamsConnectCode", (c) => c.integrationsApi.teamsConnectCode("o"), "POST", "/api/v1/integrations/teams/connect-code", true, { org_id: "o" }],
  ["integrationsApi.setBots", (c) => c.integrationsApi.setBots("w", { agent_ids: ["b"], default_agent_id: "b" }), "PUT", "/api/v1/integrations/workspaces/w/bots", true, { agent_ids: ["b"], default_agent_id: "b" }],
  ["integrationsApi.people", (c) => c.integrationsApi.people("w"), "GET", "/api/v1/integrations/workspaces/w/people", true],
  ["integrationsApi.linkPerson", (c) => c.integrationsApi.linkPerson("w", "p", "u"), "PUT", "/api/v1/integrations/workspaces/w/people/p", true, { user_id: "u" }],
  ["integrationsApi.unlinkPerson", (c) => c.integrationsApi.unlinkPerson("w", "p"), "DELETE", "/api/v1/integrations/workspaces/w/people/p", true],
  ["integrationsApi.claim", (c) => c.integrationsApi.claim("K"), "POST", "/api/v1/integrations/links/claim", true, { code: "K" }],
  ["integrationsApi.peek", (c) => c.integrationsApi.peek("AB/CD"), "GET", "/api/v1/integrations/links/AB%2FCD", true],
  ["integrationsApi.disconnect", (c) => c.integrationsApi.disconnect("w"), "DELETE", "/api/v1/integrations/workspaces/w", true],

  ["billingApi.plans", (c) => c.billingApi.plans({ country: "DE" }), "GET", "/api/v1/plans?country=DE", false],
  ["billingApi.plans with an empty country", (c) => c.billingApi.plans({ country: "" }), "GET", "/api/v1/plans", false],
  ["billingApi.summary", (c) => c.billingApi.summary("o"), "GET", "/api/v1/organizations/o/billing", true],
  ["billingApi.checkout", (c) => c.billingApi.checkout("o", { plan_id: "p", seats: 2, country: "DE" }), "POST", "/api/v1/organizations/o/billing/checkout", true, { plan_id: "p", seats: 2, country: "DE" }],
  ["billingApi.startTrial", (c) => c.billingApi.startTrial("o", { country: "DE" }), "POST", "/api/v1/organizations/o/billing/trial", true, { country: "DE" }],
  ["billingApi.previewSeats", (c) => c.billingApi.previewSeats("o", 3), "POST", "/api/v1/organizations/o/billing/seats/preview", true, { seats: 3 }],
  ["billingApi.changeSeats", (c) => c.billingApi.changeSeats("o", 3), "POST", "/api/v1/organizations/o/billing/seats", true, { seats: 3 }],
  ["billingApi.previewPlan", (c) => c.billingApi.previewPlan("o", "p"), "POST", "/api/v1/organizations/o/billing/plan/preview", true, { plan_id: "p" }],
  ["billingApi.changePlan", (c) => c.billingApi.changePlan("o", "p"), "POST", "/api/v1/organizations/o/billing/plan", true, { plan_id: "p" }],
  ["billingApi.cancel", (c) => c.billingApi.cancel("o"), "POST", "/api/v1/organizations/o/billing/cancel", true],
  ["billingApi.resume", (c) => c.billingApi.resume("o"), "POST", "/api/v1/organizations/o/billing/resume", true],
  ["billingApi.portal", (c) => c.billingApi.portal("o", "vesko://billing"), "POST", "/api/v1/organizations/o/billing/portal", true, { return_url: "vesko://billing" }],
  ["billingApi.portal without a return", (c) => c.billingApi.portal("o"), "POST", "/api/v1/organizations/o/billing/portal", true],
  ["billingApi.topUp", (c) => c.billingApi.topUp("o", "k"), "POST", "/api/v1/organizations/o/billing/top-ups", true, { pack_id: "k" }],
  ["billingApi.payments", (c) => c.billingApi.payments("o", { limit: 24 }), "GET", "/api/v1/organizations/o/billing/payments?limit=24", true],

  ["usageApi.summary", (c) => c.usageApi.summary("o"), "GET", "/api/v1/organizations/o/usage", true],
  ["usageApi.updateSettings", (c) => c.usageApi.updateSettings("o", B), "PUT", "/api/v1/organizations/o/usage/settings", true, B],

  ["marketplaceApi.list", (c) => c.marketplaceApi.list({ scope: "official", org_id: "o", q: "", category: null, sort: "popular", limit: 12 }), "GET", "/api/v1/marketplace/templates?scope=official&sort=popular&limit=12", true],
  ["marketplaceApi.list team", (c) => c.marketplaceApi.list({ scope: "team", org_id: "o" }), "GET", "/api/v1/marketplace/templates?scope=team&org_id=o", true],
  ["marketplaceApi.get", (c) => c.marketplaceApi.get("t"), "GET", "/api/v1/marketplace/templates/t", true],
  ["marketplaceApi.categories", (c) => c.marketplaceApi.categories(), "GET", "/api/v1/marketplace/categories", true],
  ["marketplaceApi.mine", (c) => c.marketplaceApi.mine("o"), "GET", "/api/v1/marketplace/mine?org_id=o", true],
  ["marketplaceApi.publish", (c) => c.marketplaceApi.publish(B), "POST", "/api/v1/marketplace/templates", true, B],
  ["marketplaceApi.newVersion", (c) => c.marketplaceApi.newVersion("t"), "POST", "/api/v1/marketplace/templates/t/versions", true, {}],
  ["marketplaceApi.update", (c) => c.marketplaceApi.update("t", B), "PATCH", "/api/v1/marketplace/templates/t", true, B],
  ["marketplaceApi.remove", (c) => c.marketplaceApi.remove("t"), "DELETE", "/api/v1/marketplace/templates/t", true],
  ["marketplaceApi.install", (c) => c.marketplaceApi.install("t", { org_id: "o" }), "POST", "/api/v1/marketplace/templates/t/install", true, { org_id: "o" }],
  ["marketplaceApi.report", (c) => c.marketplaceApi.report("t", { reason: "r" }), "POST", "/api/v1/marketplace/templates/t/report", true, { reason: "r" }],
  ["marketplaceApi.upgradePreview", (c) => c.marketplaceApi.upgradePreview("b"), "GET", "/api/v1/agents/b/upgrade", true],
  ["marketplaceApi.upgrade", (c) => c.marketplaceApi.upgrade("b", { version: 2, fields: ["name"] }), "POST", "/api/v1/agents/b/upgrade", true, { version: 2, fields: ["name"] }],

  ["healthApi.live", (c) => c.healthApi.live(), "GET", "/api/v1/health/live", false],
  ["healthApi.status", (c) => c.healthApi.status(), "GET", "/api/v1/health/status", false],
];

describe("API groups", () => {
  it.each(CONTRACT)("%s", async (_operation, call, method, path, token, body) => {
    const { api, requests } = client();
    await call(api);
    expect(requests).toHaveLength(1);
    const [request] = requests;
    expect({ method: request?.method, path: request?.path, token: request?.token !== null, body: request?.body }).toEqual({
      method,
      path,
      token,
      body,
    });
    expect(request?.headers["Content-Type"]).toBe(body === undefined ? undefined : "application/json");
  });

  it("the table covers every operation of the 25 groups", () => {
    const { api } = client();
    const groups = Object.keys(api).filter((name) => name.endsWith("Api") && name !== "publicApi");
    expect(groups).toHaveLength(25);
    const operations = groups.flatMap((group) =>
      Object.keys((api as unknown as Record<string, object>)[group] ?? {}).map((name) => `${group}.${name}`),
    );
    const covered = new Set(CONTRACT.map(([operation]) => operation.split(" ")[0]));
    expect(operations.filter((operation) => !covered.has(operation))).toEqual([]);
  });
});
