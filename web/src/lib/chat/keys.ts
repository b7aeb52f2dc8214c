// Thread keys: a bot's id, "routine:{id}" for a routine's chat, "group:{id}" for a group chat.

const ROUTINE = "routine:";
const GROUP = "group:";

export type ThreadTarget = { agent_id: string } | { routine_id: string } | { group_id: string };

export function routineThreadKey(routineId: string): string {
  return ROUTINE + routineId;
}

export function groupThreadKey(groupId: string): string {
  return GROUP + groupId;
}

/** The target fields that name the key's thread in an action. */
export function threadTarget(key: string): ThreadTarget {
  if (key.startsWith(ROUTINE)) return { routine_id: key.slice(ROUTINE.length) };
  if (key.startsWith(GROUP)) return { group_id: key.slice(GROUP.length) };
  return { agent_id: key };
}

/** The key of the thread a frame belongs to, from its target fields; null when it names none. */
export function frameThreadKey(frame: { routine_id?: unknown; group_id?: unknown; agent_id?: unknown }): string | null {
  if (typeof frame.routine_id === "string" && frame.routine_id) return routineThreadKey(frame.routine_id);
  if (typeof frame.group_id === "string" && frame.group_id) return groupThreadKey(frame.group_id);
  if (typeof frame.agent_id === "string" && frame.agent_id) return frame.agent_id;
  return null;
}
