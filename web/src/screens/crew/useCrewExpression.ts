// A bot's live expression for its crew row, read from the chat hub without opening its thread.

import type { BotExpression } from "../../lib/chat/index.js";
import { useExpressionClock, useThreadSnapshot } from "../../lib/hooks/index.js";
import { crewExpression } from "./crewLogic.js";

export function useCrewExpression(key: string | null): BotExpression | null {
  const thread = useThreadSnapshot(key);
  const now = useExpressionClock(key ? thread : null);
  return key ? crewExpression(thread, now) : null;
}
