// The crew list's rows, built from the bots and what their chats hold right now.
import type { Agent } from "../../lib/api/records.js";
import type { LastMessage } from "../../lib/chat/read.js";
import type { BotExpression } from "../../lib/chat/types.js";
import { formatListTime } from "../../lib/format/dates.js";
import { botColour } from "../../ui/mascot/characters.js";

export interface CrewMember {
  id: string;
  name: string;
  role: string;
  color: string;
  eyeColor: string;
  expression: BotExpression | null;
  time: string;
  message: string;
  category?: { key: string; name: string };
  upgradeAvailable?: boolean;
}

const ms = (text: string | null | undefined) => {
  const value = text ? Date.parse(text) : NaN;
  return Number.isFinite(value) ? value : 0;
};

export function lastActivityAt(bot: Pick<Agent, "last_chat_at">, last: LastMessage | null | undefined): number {
  return Math.max(last?.at ?? 0, ms(bot.last_chat_at));
}

export function sortByActivity<B extends Pick<Agent, "id" | "last_chat_at" | "created_at">>(bots: readonly B[], last: ReadonlyMap<string, LastMessage>): B[] {
  const at = (bot: B) => lastActivityAt(bot, last.get(bot.id)) || ms(bot.created_at);
  return [...bots].sort((a, b) => at(b) - at(a));
}

export function crewRowOf(bot: Agent, last: LastMessage | null | undefined, expression: BotExpression | null, now: Date = new Date()): CrewMember {
  const activity = lastActivityAt(bot, last);
  const firstLine = (bot.instruction ?? "").split("\n").map((line) => line.trim()).find((line) => line !== "");
  const message = last ? (last.fromUser ? `You: ${last.text}` : last.text) : firstLine ?? bot.title;
  const row: CrewMember = {
    id: bot.id,
    name: bot.name,
    role: bot.title,
    color: botColour(bot),
    eyeColor: "#FFFFFF",
    expression,
    time: activity ? formatListTime(activity, now) : "",
    message,
  };
  if (bot.category) row.category = bot.category;
  if (bot.upgrade_available) row.upgradeAvailable = true;
  return row;
}
