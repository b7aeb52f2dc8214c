// The onboarding wizard's rules: which workspace types it offers, what it creates, and how a
// template is hired with the look and apps the user picked.
import type { Agent, MarketplaceTemplate, WorkspaceType } from "../../lib/api/records.js";
import { mergeAgentServers, type AgentServerRow, type AppChoice } from "../../lib/apps/index.js";
import { formatBotLook, parseBotLook } from "../../ui/mascot/characters.js";
import { errorMessage } from "../../lib/api/texts.js";

const TYPE_ORDER = ["INDIVIDUAL", "TEAM", "ENTERPRISE"];

/** Every plan's user types with the trial's, without repeats: the known three first, then the rest alphabetically. */
export function offeredWorkspaceTypes(answer: { plans?: Array<{ user_types?: string[] }>; trial_user_types?: string[] } | undefined): string[] {
  const types = new Set<string>();
  for (const plan of answer?.plans ?? []) for (const type of plan.user_types ?? []) types.add(type);
  for (const type of answer?.trial_user_types ?? []) types.add(type);
  const known = TYPE_ORDER.filter((type) => types.has(type));
  const others = [...types].filter((type) => !TYPE_ORDER.includes(type)).sort();
  return [...known, ...others];
}

/** A personal workspace stays personal; every other type is created as a team. */
export const workspaceTypeFor = (type: string): WorkspaceType => (type === "INDIVIDUAL" ? "INDIVIDUAL" : "TEAM");

export const PERSONAL_WORKSPACE_NAME = "My workspace";

export const workspaceNameFor = (type: string | null, company: string) => (type === "INDIVIDUAL" ? PERSONAL_WORKSPACE_NAME : company.trim());

/** The instruction with a list of the picked apps below it. */
export function withAppsList(instruction: string, apps: readonly { name: string }[]): string {
  const list = apps.length > 0 ? ["Apps:", ...apps.map((app) => `- ${app.name}`)].join("\n") : "";
  return [instruction, list].filter((part) => part !== "").join("\n\n");
}

export interface WorkspaceTypeInfo {
  title: string;
  detail: string;
  icon: "profile" | "crew" | "apps";
}

export function workspaceTypeInfo(type: string): WorkspaceTypeInfo {
  switch (type) {
    case "INDIVIDUAL":
      return { title: "Just me", detail: "A personal workspace for you alone.", icon: "profile" };
    case "TEAM":
      return { title: "Team", detail: "Invite people and share bots with them.", icon: "crew" };
    case "ENTERPRISE":
      return { title: "Company", detail: "For a bigger organisation with many teams.", icon: "apps" };
    default:
      return { title: type.charAt(0) + type.slice(1).toLowerCase(), detail: "", icon: "apps" };
  }
}

/** The calls a template hire makes. */
export interface TemplateHireApi {
  install(template: string, body: { org_id: string }): Promise<{ agent_id: string }>;
  get(template: string): Promise<MarketplaceTemplate>;
  update(bot: string, body: Record<string, unknown>): Promise<Agent>;
  agentServers(bot: string): Promise<{ servers: AgentServerRow[] }>;
  setAgentServers(bot: string, body: { servers: unknown[] }): Promise<unknown>;
}

export interface TemplateHire {
  template: Pick<MarketplaceTemplate, "id" | "name" | "icon">;
  orgId: string;
  /** The name the user typed (trimmed here), empty to keep the template's. */
  name: string;
  character: string | undefined;
  colour: string | undefined;
  apps: readonly AppChoice[];
}

export interface TemplateHireResult {
  agentId: string;
  /** The name the bot has after the hire: the new one only when the service took it. */
  name: string;
  /** The look the bot has after the hire. */
  icon: string;
  /** What did not take, in the user's words; empty when everything did. */
  problems: string[];
}

/**
 * Installs a template and then makes it the user's: the latest instruction with the apps list,
 * the typed name and the chosen look in one change, then the picked apps. Only the install can
 * fail the hire. A failed detail read never writes an instruction (the install already wrote the
 * template's), and a failed read of the bot's apps never sends a list built from nothing.
 */
export async function hireTemplate(api: TemplateHireApi, hire: TemplateHire): Promise<TemplateHireResult> {
  const { agent_id: agentId } = await api.install(hire.template.id, { org_id: hire.orgId });
  const problems: string[] = [];
  let name = hire.template.name;
  let icon = hire.template.icon;

  const change: Record<string, unknown> = {};
  try {
    const detail = await api.get(hire.template.id);
    const latest = detail.latest?.instruction;
    if (typeof latest === "string" && latest !== "") change.instruction = withAppsList(latest, hire.apps);
  } catch {
    // The install already gave the bot the template's instruction; it stays as it is.
  }
  const typed = hire.name.trim();
  if (typed !== "" && typed !== hire.template.name) change.name = typed;
  const look = hire.character ? formatBotLook({ character: hire.character, colour: hire.colour }) : null;
  if (look !== null && look !== hire.template.icon) change.icon = look;
  if (Object.keys(change).length > 0) {
    try {
      const bot = await api.update(agentId, change);
      name = bot.name;
      icon = bot.icon;
    } catch (error) {
      if (change.name !== undefined || change.icon !== undefined) {
        problems.push(`Its new name and look didn't save (${errorMessage(error)}), so it starts as ${hire.template.name}. You can change them from its profile.`);
      }
    }
  }

  if (hire.apps.length > 0) {
    try {
      const current = await api.agentServers(agentId);
      await api.setAgentServers(agentId, mergeAgentServers(current.servers, hire.apps));
    } catch {
      problems.push(`${hire.apps.map((app) => app.name).join(", ")} couldn't be added. Turn ${hire.apps.length === 1 ? "it" : "them"} on from its profile.`);
    }
  }
  return { agentId, name, icon, problems };
}

/** The character a template's look names, when it names one the mascot knows. */
export const templateCharacter = (template: Pick<MarketplaceTemplate, "icon"> | null | undefined) => parseBotLook(template?.icon)?.character;
