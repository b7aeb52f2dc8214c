// For the routine tests: a routine and a run with the fields a test cares about, and a chat hub
// on fake sockets.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import type { Routine, RoutineRun } from "../api/records";
import { runSessionResetHooks } from "../api/session";
import { socketFactory } from "../chat/fakeSocket";
import { ChatHub } from "../chat/hub";
import { replacePageChatHub } from "../hooks/pageHub";

export const routineOf = (extra: Partial<Routine> = {}): Routine => ({
  id: "r1",
  agent_id: "bot-mira",
  name: "Round-up",
  instructions: "Round up",
  schedule: { frequency: "daily", time: "09:00" },
  timezone: "UTC",
  notify_when_done: true,
  enabled: true,
  paused_reason: null,
  next_run_at: null,
  last_run: null,
  created_at: "2025-01-01T00:00:00Z",
  created_by: "u",
  ...extra,
});

export const runOf = (id: string, extra: Partial<RoutineRun> = {}): RoutineRun => ({
  id,
  status: "done",
  created_at: "2025-01-01T10:00:00Z",
  started_at: null,
  finished_at: null,
  trigger: "schedule",
  turn_id: null,
  ...extra,
});

/**
 * Gives each test of the file a chat hub of its own on fake sockets (the hooks' hub), and drops
 * it with the session's caches afterwards. Returns the socket factory of the current test.
 */
export function useFakeChatHub(): () => ReturnType<typeof socketFactory> {
  let factory = socketFactory();
  beforeEach(() => {
    factory = socketFactory();
    replacePageChatHub(new ChatHub({ url: "ws://test", getToken: async () => "tok", createSocket: factory.create }));
  });
  afterEach(() => {
    cleanup();
    replacePageChatHub(null);
    runSessionResetHooks();
  });
  return () => factory;
}
