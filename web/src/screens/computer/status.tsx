// What the page shows of the computer outside the computer's own screens: `useComputer`, the
// status hook through which the rest of the page follows the computer, and the live dot. Kept
// apart from the screens so the page can start without them.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiClient, ApiError, type ComputerStatus } from "../../lib/api/index.js";
import { createPoller, rememberComputerHost } from "../../lib/computer/index.js";
import { cx } from "../../ui/primitives/index.js";
import "./liveDot.css";

const HOOK_POLL_MS = 4000;

export type ComputerCalls = Pick<ReturnType<typeof apiClient>["computerApi"], "status" | "open" | "stop" | "openTab" | "closeTab">;
export const pageCalls = (): ComputerCalls => apiClient().computerApi;

/** The workspace computer's status, refreshed every 4 s while the page is visible. */
export function useComputer(workspaceId: string | null, calls: () => ComputerCalls = pageCalls) {
  const [status, setStatus] = useState<ComputerStatus | null>(null);
  const [available, setAvailable] = useState(true);
  const poller = useRef<ReturnType<typeof createPoller> | null>(null);
  useEffect(() => {
    setStatus(null);
    setAvailable(true);
    if (!workspaceId) return;
    const polling = createPoller<ComputerStatus | null>({
      // A hidden page skips its turn: nobody sees the answer.
      load: async () => (document.visibilityState === "hidden" ? null : calls().status(workspaceId)),
      onResult: (next) => {
        if (!next) return;
        rememberComputerHost(next.socket_url);
        setStatus(next);
      },
      onError: (error) => {
        if (error instanceof ApiError && error.code === "COMPUTER_UNAVAILABLE") {
          setAvailable(false);
          polling.stop();
        }
      },
      intervalMs: HOOK_POLL_MS,
    });
    poller.current = polling;
    polling.start();
    return () => polling.stop();
  }, [workspaceId, calls]);
  const refresh = useCallback(async () => poller.current?.refresh(), []);
  return { status, available, refresh };
}

/** The dot beside something a bot is working on now (green, pulsing) or holding (amber). */
export function LiveDot({ tone = "live" }: { tone?: "live" | "held" }) {
  return <span className={cx("vk-live-dot", tone === "held" && "vk-live-dot-held")} aria-hidden="true" />;
}
