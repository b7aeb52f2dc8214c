// Slack and Microsoft Teams: the chat workspaces connected to a workspace, the bots that answer
// there, the people seen there and the members they are linked to, and the one-time codes that
// link a chat account to whoever claims it. Every route checks the login, the workspace and the
// role: members see the connections and claim codes, owners and admins connect, choose the bots,
// link people and disconnect. A chat workspace of a workspace the caller is not in answers as
// missing.
//
// Slack is connected through an install page of the stand-in's own (/slack/install/STATE, as
// Slack's own page would be) that ends on a "Return to Vesko" link
// `vesko://integrations?status=connected|denied|expired|taken&provider=slack`. Teams is connected
// by a one-time command that the service's bot in Teams receives; the chat tools' side (someone
// messaging Vesko, the Teams command arriving) is played by test controls.
import { randomBytes, randomUUID } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import { isManager, managedWorkspace, route, workspaceOf, type Route } from "./access.ts";
import { escapeHtml, formBody, page } from "./routes-apps.ts";
import { fail, idList, queryText, text, type Context } from "./http.ts";
import { newCode, type ChatPersonRecord, type ChatWorkspaceRecord, type Store, type User } from "./store.ts";

/** How long a link code, a Slack install and a Teams command stay good. */
export const LINK_CODE_SECONDS = 15 * 60;
export const SLACK_INSTALL_SECONDS = 10 * 60;
export const TEAMS_COMMAND_SECONDS = 30 * 60;

export const SLACK_INSTALL_PATH = "/slack/install/";

const personName = (user: User) => [user.first_name, user.last_name].filter(Boolean).join(" ") || user.email;

// ---- what the page reads ----------------------------------------------------------------------

function chatWorkspaceOf(store: Store, user: User, id: string): ChatWorkspaceRecord {
  const chat = store.chatWorkspaces.get(id);
  if (!chat || !store.activeMembership(user.id, chat.org_id)) return fail(404, "NOT_FOUND", "chat workspace not found");
  return chat;
}

function managedChatWorkspace(store: Store, user: User, id: string): ChatWorkspaceRecord {
  const chat = chatWorkspaceOf(store, user, id);
  managedWorkspace(store, user, chat.org_id, "Slack and Teams");
  return chat;
}

const peopleOf = (store: Store, chatId: string) => [...store.chatPeople.values()].filter((person) => person.chat_workspace_id === chatId);

function publicPerson(store: Store, person: ChatPersonRecord) {
  const member = person.user_id ? store.users.get(person.user_id) : undefined;
  return {
    id: person.id,
    display_name: person.display_name,
    email: person.email,
    external_user_id: person.external_user_id,
    status: person.status,
    user_id: person.user_id,
    user_name: member ? personName(member) : "",
    user_email: member?.email ?? "",
    linked_at: person.linked_at,
  };
}

function publicChatWorkspace(store: Store, user: User, chat: ChatWorkspaceRecord) {
  const people = peopleOf(store, chat.id).filter((person) => person.user_id === user.id);
  const mine = people.find((person) => person.status === "linked") ?? people.find((person) => person.status === "suggested");
  return {
    id: chat.id,
    provider: chat.provider,
    name: chat.name,
    bots: chat.agent_ids.flatMap((id) => {
      const bot = store.agents.get(id);
      return bot && bot.org_id === chat.org_id ? [{ agent_id: bot.id, name: bot.name }] : [];
    }),
    default_agent_id: chat.default_agent_id,
    connected_at: chat.connected_at,
    me: mine
      ? { status: mine.status, display_name: mine.display_name || null, email: mine.email || null }
      : { status: "unlinked", display_name: null, email: null },
  };
}

function overview({ store, user, query }: Context) {
  const { workspace, member } = workspaceOf(store, user, queryText(query, "org_id"));
  return {
    can_manage: isManager(member.role),
    slack: { available: true },
    teams: { available: true },
    workspaces: [...store.chatWorkspaces.values()]
      .filter((chat) => chat.org_id === workspace.id)
      .sort((a, b) => a.connected_at.localeCompare(b.connected_at))
      .map((chat) => publicChatWorkspace(store, user, chat)),
  };
}

// ---- connecting ------------------------------------------------------------------------------

function startConnect(store: Store, user: User, orgId: string, provider: "slack" | "teams", seconds: number, key: string) {
  managedWorkspace(store, user, orgId, "Slack and Teams");
  const now = store.now();
  for (const [id, start] of store.chatConnects) if (start.expires_at <= now) store.chatConnects.delete(id);
  store.chatConnects.set(key, { key, provider, org_id: orgId, user_id: user.id, expires_at: now + seconds * 1000 });
}

function slackInstall({ store, user, body }: Context) {
  const state = randomBytes(24).toString("base64url");
  startConnect(store, user, text(body, "org_id"), "slack", SLACK_INSTALL_SECONDS, state);
  return { url: `${store.serviceUrl}${SLACK_INSTALL_PATH}${state}` };
}

/** The Teams command's secret: what the manager sends the bot, shown to them alone. */
function teamsConnectCode({ store, user, body }: Context) {
  const secret = newCode();
  startConnect(store, user, text(body, "org_id"), "teams", TEAMS_COMMAND_SECONDS, `teams:${secret}`);
  return { command: `connect ${secret.slice(0, 4)}-${secret.slice(4)}`, expires_in_seconds: TEAMS_COMMAND_SECONDS };
}

/** A newly connected chat workspace, or the same one again when it was connected here before. */
function connectChatWorkspace(store: Store, orgId: string, provider: "slack" | "teams", externalId: string, name: string, agentIds: string[]) {
  const existing = [...store.chatWorkspaces.values()].find((chat) => chat.provider === provider && chat.external_id === externalId);
  if (existing) {
    existing.name = name;
    return existing;
  }
  const chat: ChatWorkspaceRecord = {
    id: randomUUID(),
    org_id: orgId,
    provider,
    external_id: externalId,
    name,
    agent_ids: agentIds,
    default_agent_id: null,
    connected_at: store.iso(),
  };
  store.chatWorkspaces.set(chat.id, chat);
  return chat;
}

// ---- bots and people -------------------------------------------------------------------------

function setBots({ store, user, params, body }: Context) {
  const chat = managedChatWorkspace(store, user, params.workspace ?? "");
  const ids = [...new Set(idList(body, "agent_ids"))];
  for (const id of ids) if (store.agents.get(id)?.org_id !== chat.org_id) fail(404, "AGENT_NOT_FOUND", "agent not found");
  const fallback = body.default_agent_id;
  if (fallback !== null && fallback !== undefined && typeof fallback !== "string") fail(400, "INVALID_REQUEST_BODY", "default_agent_id must be text or null");
  const chosen = typeof fallback === "string" && fallback !== "" ? fallback : null;
  if (chosen !== null && !ids.includes(chosen)) fail(400, "VALIDATION_ERROR", "the default bot has to be one that answers there");
  chat.agent_ids = ids;
  chat.default_agent_id = chosen;
  return publicChatWorkspace(store, user, chat);
}

function personOf(store: Store, chat: ChatWorkspaceRecord, id: string): ChatPersonRecord {
  const person = store.chatPeople.get(id);
  if (!person || person.chat_workspace_id !== chat.id) return fail(404, "NOT_FOUND", "person not found");
  return person;
}

function link(store: Store, person: ChatPersonRecord, userId: string) {
  person.status = "linked";
  person.user_id = userId;
  person.linked_at = store.iso();
  // One chat account per member in a chat workspace: an older link of that member goes.
  for (const other of peopleOf(store, person.chat_workspace_id)) {
    if (other.id !== person.id && other.user_id === userId && other.status === "linked") unlink(other);
  }
}

function unlink(person: ChatPersonRecord) {
  person.status = "unlinked";
  person.user_id = null;
  person.linked_at = null;
}

function linkPerson({ store, user, params, body }: Context) {
  const chat = managedChatWorkspace(store, user, params.workspace ?? "");
  const person = personOf(store, chat, params.person ?? "");
  const userId = text(body, "user_id");
  if (!store.activeMembership(userId, chat.org_id)) fail(400, "VALIDATION_ERROR", "that person is not an active member of this workspace");
  link(store, person, userId);
  return publicPerson(store, person);
}

function unlinkPerson({ store, user, params }: Context) {
  const chat = managedChatWorkspace(store, user, params.workspace ?? "");
  unlink(personOf(store, chat, params.person ?? ""));
  return { unlinked: true };
}

function disconnect({ store, user, params }: Context) {
  const chat = managedChatWorkspace(store, user, params.workspace ?? "");
  const people = new Set(peopleOf(store, chat.id).map((person) => person.id));
  for (const [code, entry] of store.linkCodes) if (people.has(entry.person_id)) store.linkCodes.delete(code);
  for (const id of people) store.chatPeople.delete(id);
  store.chatWorkspaces.delete(chat.id);
  return { removed: true };
}

// ---- link codes ------------------------------------------------------------------------------

/** Codes are eight letters or digits; the page sends them with a dash in the middle. */
const codeKey = (value: string) => value.toUpperCase().replace(/[^A-Z0-9]/g, "");

/** The person a code links and their chat workspace, for a caller who is a member there. */
function codeTarget(store: Store, user: User, value: string) {
  const key = codeKey(value);
  const entry = store.linkCodes.get(key);
  const person = entry ? store.chatPeople.get(entry.person_id) : undefined;
  const chat = person ? store.chatWorkspaces.get(person.chat_workspace_id) : undefined;
  if (!entry || !person || !chat || !store.activeMembership(user.id, chat.org_id)) return fail(404, "NOT_FOUND", "that link code isn't valid");
  if (entry.expires_at <= store.now()) {
    store.linkCodes.delete(key);
    return fail(400, "LINK_CODE_EXPIRED", "that link code expired; message Vesko again for a new one");
  }
  return { key, person, chat };
}

/** What a code would link, before it is claimed: shown to the user to confirm. */
function peekCode({ store, user, params }: Context) {
  const { person, chat } = codeTarget(store, user, params.code ?? "");
  return { provider: chat.provider, name: chat.name, display_name: person.display_name, email: person.email };
}

function claimCode({ store, user, body }: Context) {
  const { key, person, chat } = codeTarget(store, user, text(body, "code", { max: 16 }));
  store.linkCodes.delete(key);
  link(store, person, user.id);
  return { provider: chat.provider, name: chat.name };
}

export const INTEGRATION_ROUTES: Route[] = [
  route("GET", "/integrations", overview),
  route("POST", "/integrations/slack/install", slackInstall),
  route("POST", "/integrations/teams/connect-code", teamsConnectCode),
  route("POST", "/integrations/links/claim", claimCode),
  route("GET", "/integrations/links/:code", peekCode),
  route("DELETE", "/integrations/workspaces/:workspace", disconnect),
  route("PUT", "/integrations/workspaces/:workspace/bots", setBots),
  route("GET", "/integrations/workspaces/:workspace/people", ({ store, user, params }) => {
    const chat = managedChatWorkspace(store, user, params.workspace ?? "");
    return peopleOf(store, chat.id).map((person) => publicPerson(store, person));
  }),
  route("PUT", "/integrations/workspaces/:workspace/people/:person", linkPerson),
  route("DELETE", "/integrations/workspaces/:workspace/people/:person", unlinkPerson),
];

// ---- the chat tools' side --------------------------------------------------------------------

/**
 * Someone messages Vesko in a chat workspace: they are kept as a person there (suggested for the
 * member with their e-mail, when there is one) and, unless linked, given a fresh link code.
 */
export function messageFromChat(store: Store, chatId: string, who: { external_user_id: string; display_name: string; email: string }) {
  const chat = store.chatWorkspaces.get(chatId);
  if (!chat) return null;
  let person = peopleOf(store, chat.id).find((entry) => entry.external_user_id === who.external_user_id);
  if (!person) {
    const known = who.email ? store.userByEmail(who.email) : undefined;
    const suggested = known && store.activeMembership(known.id, chat.org_id) ? known.id : null;
    person = {
      id: randomUUID(),
      chat_workspace_id: chat.id,
      external_user_id: who.external_user_id,
      display_name: who.display_name,
      email: who.email,
      status: suggested ? "suggested" : "unlinked",
      user_id: suggested,
      linked_at: null,
    };
    store.chatPeople.set(person.id, person);
  }
  if (person.status === "linked") return { person_id: person.id, code: null, link: null };
  for (const [code, entry] of store.linkCodes) if (entry.person_id === person.id) store.linkCodes.delete(code);
  const code = newCode();
  store.linkCodes.set(code, { code, person_id: person.id, expires_at: store.now() + LINK_CODE_SECONDS * 1000 });
  const shown = `${code.slice(0, 4)}-${code.slice(4)}`;
  return { person_id: person.id, code: shown, link: `vesko://integrations/link?code=${shown}` };
}

/** The Teams bot receives a connect command: a good one connects the organisation, every bot on. */
export function teamsCommandArrives(store: Store, command: string, organisation: { id: string; name: string }, sender: { external_user_id: string; display_name: string; email: string }) {
  const match = /^connect\s+([A-Za-z0-9-]{8,9})$/.exec(command.trim());
  const key = match ? `teams:${codeKey(match[1] ?? "")}` : "";
  const start = store.chatConnects.get(key);
  if (!start || start.provider !== "teams") return { error: "that command isn't one Vesko gave out" };
  store.chatConnects.delete(key);
  if (start.expires_at <= store.now()) return { error: "that command expired" };
  const taken = [...store.chatWorkspaces.values()].find((chat) => chat.provider === "teams" && chat.external_id === organisation.id);
  if (taken && taken.org_id !== start.org_id) return { error: "that organisation is connected to another workspace" };
  const chat = connectChatWorkspace(store, start.org_id, "teams", organisation.id, organisation.name, store.agentsOf(start.org_id).map((bot) => bot.id));
  const sent = messageFromChat(store, chat.id, sender);
  const person = sent ? store.chatPeople.get(sent.person_id) : undefined;
  if (person) {
    for (const [code, entry] of store.linkCodes) if (entry.person_id === person.id) store.linkCodes.delete(code);
    link(store, person, start.user_id);
  }
  return { chat_workspace_id: chat.id };
}

/** The test controls under /__test/integrations/: the chat tools' side of things. */
export function integrationsTestControl(store: Store, method: string, pathname: string, body: Record<string, unknown>):
  | { data: unknown }
  | { error: string }
  | undefined {
  const field = (name: string) => (typeof body[name] === "string" ? (body[name] as string).trim() : "");
  const sender = () => ({ external_user_id: field("external_user_id") || `U${randomBytes(4).toString("hex").toUpperCase()}`, display_name: field("display_name"), email: field("email") });
  switch (`${method} ${pathname}`) {
    case "POST /__test/integrations/message": {
      const sent = messageFromChat(store, field("chat_workspace_id"), sender());
      return sent ? { data: sent } : { error: "no such chat workspace" };
    }
    case "POST /__test/integrations/teams-command": {
      const answer = teamsCommandArrives(store, field("command"), { id: field("tenant_id") || "tenant-1", name: field("name") || "Contoso" }, sender());
      return typeof answer.error === "string" ? { error: answer.error } : { data: answer };
    }
    case "POST /__test/integrations/expire-codes":
      for (const entry of store.linkCodes.values()) entry.expires_at = store.now() - 1;
      return { data: { expired: store.linkCodes.size } };
    default:
      return undefined;
  }
}

// ---- the Slack install page -------------------------------------------------------------------

const slugOf = (name: string) => name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "slack";

/**
 * Slack's page asking to add Vesko: GET shows it, POST allows or cancels and ends on the return
 * link. The state in the address is the only key: random, good for ten minutes, used once. A
 * Slack workspace is known by its name here; one connected to another workspace is `taken`.
 */
export async function handleSlackInstallPage(store: Store, req: IncomingMessage, res: ServerResponse, url: URL): Promise<number> {
  const state = decodeURIComponent(url.pathname.slice(SLACK_INSTALL_PATH.length));
  const start = store.chatConnects.get(state);
  if (!start || start.provider !== "slack") return page(res, 404, "Install not found", "<h1>This install link isn't valid.</h1><p>Connect Slack again in Vesko.</p>");
  const finish = (status: string, title: string, words: string) => {
    store.chatConnects.delete(state);
    const back = escapeHtml(`vesko://integrations?status=${encodeURIComponent(status)}&provider=slack`);
    return page(res, 200, title, `<h1>${escapeHtml(title)}</h1><p>${words}</p><p><a class="button" id="return" href="${back}">Return to Vesko</a></p>`);
  };
  if (start.expires_at <= store.now()) return finish("expired", "This install took too long", "Go back to Vesko and connect Slack again.");
  if (req.method === "GET") {
    return page(res, 200, "Add Vesko to Slack", `<h1>Add Vesko to your Slack workspace</h1><p>Vesko asks to read messages that mention it and to answer in their threads.</p>
<form method="post"><label for="workspace">Slack workspace</label><input id="workspace" name="workspace" value="Acme" maxlength="80">
<button name="decision" value="allow">Allow</button><button name="decision" value="deny">Cancel</button></form>`);
  }
  if (req.method !== "POST") return page(res, 405, "Not allowed", "<h1>Not allowed</h1>");
  const form = await formBody(req);
  if (form.get("decision") !== "allow") return finish("denied", "Vesko wasn't added", "You didn't allow it.");
  const name = (form.get("workspace") ?? "").trim().slice(0, 80) || "Slack";
  const externalId = `T-${slugOf(name)}`;
  const taken = [...store.chatWorkspaces.values()].find((chat) => chat.provider === "slack" && chat.external_id === externalId);
  if (taken && taken.org_id !== start.org_id) return finish("taken", "Already connected", "That Slack workspace is connected to another Vesko workspace.");
  if (!store.activeMembership(start.user_id, start.org_id)) return finish("failed", "Vesko wasn't added", "Something went wrong. Try again from Vesko.");
  connectChatWorkspace(store, start.org_id, "slack", externalId, name, []);
  store.changed();
  return finish("connected", "Vesko is in Slack", "You can go back to Vesko now.");
}
