// What the routine screens share: the focus a routine is opened with, and a routine's bot as
// the chat draws it.
import type { Agent } from "../../lib/api/records.js";
import { botColour, crewColourOf, DEFAULT_CHARACTER } from "../../ui/mascot/characters.js";
import type { ChatBot } from "../chat/types.js";

/** Opens a routine from elsewhere; a new nonce is a new request, even for the same routine. */
export interface RoutineFocus {
  routineId: string;
  turnId?: string | null;
  nonce: number;
}

/** The routine's bot in its own colour; a removed bot in the chief's. */
export function routineBot(agent: Agent | undefined): ChatBot {
  return {
    ...(agent ? { id: agent.id } : {}),
    name: agent?.name ?? "Your bot",
    color: agent ? botColour(agent) : crewColourOf(DEFAULT_CHARACTER),
    eyeColor: "#FFFFFF",
  };
}
