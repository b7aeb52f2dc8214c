// View values shared by the chat column, its messages and the composer.

import type { BotExpression } from "../../lib/chat/index.js";

/** What the next message quotes. */
export interface ReplyContext {
  /** Who is quoted: "yourself" or a bot name; empty when restored from an edited message. */
  name: string;
  text: string;
  /** Replaces "Replying to <name>" when given. */
  label?: string;
  /** Quote length; 280 when absent. */
  max?: number;
}

/** How a bot is drawn in the chat. */
export interface ChatBot {
  id?: string;
  name: string;
  role?: string;
  color: string;
  eyeColor: string;
  expression?: BotExpression;
  message?: string;
}

export type { BotExpression };
