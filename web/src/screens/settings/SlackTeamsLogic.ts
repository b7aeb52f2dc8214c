// The words and small rules of the Slack and Teams tab: link codes, the providers' labels, the
// Slack return notices and the line about the user's own chat account.
import type { IntegrationWorkspace } from "../../lib/api/records.js";
import type { StatusTone } from "../../ui/primitives/index.js";

export type ChatProvider = "slack" | "teams";
export type LinkStatus = "unlinked" | "suggested" | "linked";

export const PROVIDERS: readonly ChatProvider[] = ["slack", "teams"];

export const PROVIDER_LABELS: Readonly<Record<ChatProvider, string>> = { slack: "Slack", teams: "Microsoft Teams" };

/** An unknown provider is shown by its own name rather than as one of ours. */
export const providerLabel = (provider: string): string => PROVIDER_LABELS[provider as ChatProvider] ?? provider;

export const LINK_STATUS: Readonly<Record<LinkStatus, { label: string; tone: StatusTone }>> = {
  unlinked: { label: "Not linked", tone: "neutral" },
  suggested: { label: "Suggested", tone: "needs-you" },
  linked: { label: "Linked", tone: "working" },
};

export const linkStatusOf = (status: string): LinkStatus => (status === "linked" || status === "suggested" ? status : "unlinked");

const SLACK_RETURN: Readonly<Record<string, { tone: "info" | "error"; text: string }>> = {
  connected: { tone: "info", text: "Slack is connected. Pick the bots that answer there below." },
  denied: { tone: "error", text: "Slack wasn't allowed to add Vesko, so nothing changed." },
  expired: { tone: "error", text: "That Slack link expired. Connect Slack again." },
  taken: { tone: "error", text: "That Slack workspace is connected to another Vesko workspace. Disconnect it there first." },
  failed: { tone: "error", text: "Slack couldn't be connected. Try again." },
};

/** The notice of a Slack return link; an unknown status counts as a failure. */
export function slackReturnNotice(status: string): { tone: "info" | "error"; text: string } {
  return SLACK_RETURN[status] ?? SLACK_RETURN.failed!;
}

/** The placeholder and the length of a code as the form sends it. */
export const LINK_CODE_PLACEHOLDER = "ABCD-EFGH";
export const LINK_CODE_SENT_LENGTH = 9;

/**
 * Upper case, letters and digits only; eight of them become two groups of four joined by "-".
 * Any other count is given back as it is (nine, with no dash, is also nine characters long and
 * the service judges it).
 */
export function normalizeLinkCode(text: string): string {
  const kept = text.toUpperCase().replace(/[^A-Z0-9]/g, "");
  return kept.length === 8 ? `${kept.slice(0, 4)}-${kept.slice(4)}` : kept;
}

export const canSendLinkCode = (text: string) => normalizeLinkCode(text).length === LINK_CODE_SENT_LENGTH;

export function linkStatusText(chat: Pick<IntegrationWorkspace, "provider" | "me">): string {
  const label = providerLabel(chat.provider);
  if (chat.me?.status === "linked") {
    const name = chat.me.display_name || chat.me.email;
    return name ? `Your ${label} account (${name}) is linked` : `Your ${label} account is linked`;
  }
  return `Your ${label} account isn't linked yet: message Vesko there to get a link`;
}

/** The info shown once a code is claimed. */
export const claimedText = (answer: { provider: string; name?: string | null }) =>
  `Your ${providerLabel(answer.provider)} account in ${answer.name || "that workspace"} is linked. Ask away there.`;

/** What a code that came through a link would link, said before the user confirms it. */
export function incomingCodeText(target: { provider: string; name?: string | null; display_name?: string | null; email?: string | null } | null): string {
  if (!target) return "This code came from a link. Check it's yours before you link it.";
  const who = target.display_name || target.email;
  const account = who ? `the ${providerLabel(target.provider)} account ${who}` : `a ${providerLabel(target.provider)} account`;
  return `This code came from a link. It links ${account} in ${target.name || "that workspace"} to you. Link it only if that's you.`;
}

/** The set sent when one bot's switch changes: the default stays only while it still answers. */
export function botsAfterToggle(current: readonly string[], defaultId: string | null, botId: string, on: boolean) {
  const agent_ids = on ? (current.includes(botId) ? [...current] : [...current, botId]) : current.filter((id) => id !== botId);
  return { agent_ids, default_agent_id: defaultId !== null && agent_ids.includes(defaultId) ? defaultId : null };
}

export interface ChatPerson {
  id: string;
  display_name: string | null;
  email: string | null;
  external_user_id: string;
  status: string;
  user_id: string | null;
  user_name: string | null;
  user_email: string | null;
  linked_at: string | null;
}

export const personName = (person: Pick<ChatPerson, "display_name" | "email" | "external_user_id">) =>
  person.display_name || person.email || person.external_user_id;

/** The row's second line: the e-mail when it is not the name, then who in Vesko it is. */
export function personDetail(person: ChatPerson): string {
  const name = personName(person);
  const email = person.email && person.email !== name ? `${person.email} · ` : "";
  if (linkStatusOf(person.status) === "unlinked") return `${email}No Vesko account`;
  return `${email}Vesko: ${person.user_name || person.user_email || "a member"}`;
}

export const unlinkedPerson = (person: ChatPerson): ChatPerson => ({ ...person, status: "unlinked", user_id: null, user_name: "", user_email: "", linked_at: null });
