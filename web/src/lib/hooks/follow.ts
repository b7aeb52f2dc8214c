// Following a workspace on the chat hub from a hook, with handlers that may change per render.

import { useEffect, useRef } from "react";
import type { WorkspaceHandlers } from "../chat/hub.js";
import { pageChatHub } from "./pageHub.js";

/** Follows `org` while it is given and `live` is on; the latest handlers are always called. */
export function useWorkspaceFollow(org: string | null | undefined, live: boolean, handlers: WorkspaceHandlers): void {
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });
  useEffect(() => {
    if (!org || !live) return;
    return pageChatHub().follow(org, {
      onAgentsChanged: (frame) => latest.current.onAgentsChanged?.(frame),
      onRoutinesChanged: (frame) => latest.current.onRoutinesChanged?.(frame),
      onPagesChanged: (frame) => latest.current.onPagesChanged?.(frame),
      onGroupsChanged: (frame) => latest.current.onGroupsChanged?.(frame),
      onDepartmentsChanged: (frame) => latest.current.onDepartmentsChanged?.(frame),
      onPinsChanged: (frame) => latest.current.onPinsChanged?.(frame),
      onResync: () => latest.current.onResync?.(),
      onError: (frame) => latest.current.onError?.(frame),
    });
  }, [org, live]);
}
