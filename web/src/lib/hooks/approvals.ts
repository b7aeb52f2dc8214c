// Every open request of the workspace's bots, polled and kept current by the chat hub's
// answered events; answers go out through the hub and are watched until the service confirms
// them, so a refused or lost answer brings its request back with the reason.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ApprovalItem } from "../api/records.js";
import type { ResponseCache } from "../api/cache.js";
import { ApiError } from "../api/errors.js";
import { errorMessage } from "../api/texts.js";
import { useResource } from "../api/useResource.js";
import { ApprovalMemory, approvalThreadKey, type PendingApproval } from "../approvals/approvals.js";
import type { InputReply } from "../chat/socket.js";
import { pageChatHub } from "./pageHub.js";

export const APPROVALS_POLL_MS = 10_000;
/** How often unconfirmed answers are checked while some are waiting. */
const CONFIRM_CHECK_MS = 5_000;

export interface ApprovalsState {
  list: PendingApproval[];
  loaded: boolean;
  /** Only while nothing has loaded. */
  error: unknown;
  reload(): void;
  answer(approval: PendingApproval, choice: string): void;
  answerInput(approval: PendingApproval, answers: InputReply | null): void;
}

export interface ApprovalsOptions {
  now?: () => number;
  /** For tests; the page uses its one cache. */
  cache?: ResponseCache;
}

export function useApprovals(load: () => Promise<ApprovalItem[]>, botIds: readonly string[], { now = Date.now, cache }: ApprovalsOptions = {}): ApprovalsState {
  const resource = useResource<ApprovalItem[]>("chat-approvals", load, cache ? { cache } : {});
  const { data, setData, reload } = resource;
  const memory = useRef<ApprovalMemory | null>(null);
  memory.current ??= new ApprovalMemory();
  // Bumped whenever the memory changes in a way the list shows.
  const [version, setVersion] = useState(0);
  const bump = useCallback(() => setVersion((v) => v + 1), []);

  // Polling, skipped while the window is hidden, and a reload on focus.
  useEffect(() => {
    const timer = setInterval(() => {
      if (document.visibilityState !== "hidden") reload();
    }, APPROVALS_POLL_MS);
    const onFocus = () => reload();
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [reload]);

  useEffect(() => {
    const hub = pageChatHub();
    const stopAnswered = hub.answered((turnId, callId) => {
      memory.current!.recordAnswered(turnId, callId, now());
      setData((items) => items?.filter((item) => !(item.turn_id === turnId && item.call_id === callId)));
      bump();
    });
    const stopOutcomes = hub.answerOutcomes((frame) => {
      const turnId = String(frame.turn_id);
      const callId = typeof frame.call_id === "string" ? frame.call_id : undefined;
      if (frame.type === "answered") {
        if (callId) memory.current!.confirmed(turnId, callId);
        return;
      }
      const error = new ApiError(String(frame.code ?? ""), String(frame.message ?? ""));
      if (memory.current!.refused(turnId, callId, errorMessage(error), now())) bump();
    });
    return () => {
      stopAnswered();
      stopOutcomes();
    };
  }, [setData, bump, now]);

  // Unconfirmed answers come back after a while; checked only while some wait.
  const waiting = memory.current.waitingForConfirmation > 0;
  useEffect(() => {
    if (!waiting) return;
    const timer = setInterval(() => {
      if (memory.current!.checkOverdue(now(), pageChatHub().status().connected)) bump();
    }, CONFIRM_CHECK_MS);
    return () => clearInterval(timer);
  }, [waiting, version, bump, now]);

  const bots = useMemo(() => new Set(botIds), [botIds]);
  const list = useMemo(
    () => memory.current!.list(data ?? [], bots, now()),
    // The memory is mutable; `version` says when it changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [data, bots, version, now],
  );

  const sent = useCallback(
    (approval: PendingApproval) => {
      memory.current!.answerSent(approval, now());
      // Every loaded request of the same turn goes until the next load.
      setData((items) => items?.filter((item) => item.turn_id !== approval.id));
      bump();
    },
    [setData, bump, now],
  );

  const answer = useCallback(
    (approval: PendingApproval, choice: string) => {
      sent(approval);
      pageChatHub().answer(approvalThreadKey(approval), approval.id, approval.callId, choice);
    },
    [sent],
  );

  const answerInput = useCallback(
    (approval: PendingApproval, reply: InputReply | null) => {
      sent(approval);
      pageChatHub().answerInput(approvalThreadKey(approval), approval.id, approval.callId, reply);
    },
    [sent],
  );

  return {
    list,
    loaded: data !== undefined,
    error: data === undefined ? resource.error : undefined,
    reload,
    answer,
    answerInput,
  };
}
