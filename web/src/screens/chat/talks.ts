// Which bot-to-bot talk the chat shows over its column.

import type { BotTalk, ChatMessage } from "../../lib/chat/index.js";

/** How long a finished talk stays on screen before it goes for good. */
export const TALK_LINGER_MS = 2_600;

/**
 * From the newest message back: the first message with talks gives its last talk, shown while
 * that message runs or the talk is still going. A running message without talks, met first,
 * means there is nothing to show.
 */
export function currentBotTalk(messages: readonly ChatMessage[]): BotTalk | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i]!;
    const talks = message.talks ?? [];
    if (talks.length > 0) {
      const talk = talks[talks.length - 1]!;
      return message.pending || talk.status === "talking" ? talk : null;
    }
    if (message.pending) return null;
  }
  return null;
}
