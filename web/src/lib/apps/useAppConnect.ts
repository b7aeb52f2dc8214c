// Connecting an app account: the sign-in opens in the system browser, and its result comes back
// later as an incoming link (the window event `vesko:mcp-connected`). The hook remembers the one
// connection it started so that the return can be told apart, checked and attached to a bot.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiClient } from "../api/client.js";
import type { McpConnection } from "../api/records.js";
import { errorMessage } from "../api/texts.js";
import { enableAppForBot, findActiveConnection, startAppConnection } from "../desktop/connections.js";
import { onMcpConnected, type McpConnected } from "../desktop/deepLinks.js";
import { connectNotice, type ConnectNoticeValue, type OwnerType } from "./apps.js";
import type { AgentServerChoice, AgentServerRow } from "./servers.js";

/** The app being connected: `key` tells its return apart; without one any return matches. */
export interface ConnectableApp {
  id: string;
  name: string;
  key?: string | null;
}

export interface PendingConnection {
  app: ConnectableApp;
  owner: OwnerType;
  botId: string | null;
}

/** The service calls the hook makes; the page's own client unless a test gives others. */
export interface AppConnectApi {
  startConnection(body: { server_id: string; owner_type: string; org_id: string }): Promise<{ authorize_url: string }>;
  connections(org?: string): Promise<McpConnection[]>;
  agentServers(bot: string): Promise<{ servers: AgentServerRow[] }>;
  setAgentServers(bot: string, body: { servers: AgentServerChoice[] }): Promise<unknown>;
}

export interface AppConnect {
  connect(app: ConnectableApp, owner: OwnerType, botId?: string | null): Promise<void>;
  /** The id of the app whose sign-in is being opened. */
  busy: string | null;
  notice: ConnectNoticeValue | null;
  clearNotice(): void;
}

const defaultApi = (): AppConnectApi => apiClient().mcpApi as unknown as AppConnectApi;

/** Whether a return belongs to the connection that was started. */
export function returnMatches(pending: PendingConnection | null, detail: McpConnected): pending is PendingConnection {
  if (!pending) return false;
  return detail.server === "" || !pending.app.key || detail.server === pending.app.key;
}

export function useAppConnect(
  workspaceId: string | null | undefined,
  onReturn?: (detail: McpConnected) => void,
  api: () => AppConnectApi = defaultApi,
): AppConnect {
  const [busy, setBusy] = useState<string | null>(null);
  const [notice, setNotice] = useState<ConnectNoticeValue | null>(null);
  const pending = useRef<PendingConnection | null>(null);
  const live = useRef({ workspaceId, onReturn, api });
  live.current = { workspaceId, onReturn, api };

  // A connection started in one workspace is not finished in another.
  useEffect(() => {
    pending.current = null;
    setNotice(null);
  }, [workspaceId]);

  const connect = useCallback(async (app: ConnectableApp, owner: OwnerType, botId: string | null = null) => {
    const org = live.current.workspaceId;
    if (!org) return;
    setBusy(app.id);
    setNotice(null);
    try {
      const opened = await startAppConnection(app.id, owner, org, live.current.api());
      if (live.current.workspaceId !== org) return;
      pending.current = { app, owner, botId };
      setNotice(
        opened
          ? { tone: "info", text: `Finish signing in to ${app.name} in your browser. You'll come back here after.` }
          : { tone: "error", text: `Your browser didn't open. Use the link at the bottom of the window to sign in to ${app.name}.` },
      );
    } catch (error) {
      if (live.current.workspaceId === org) setNotice({ tone: "error", text: errorMessage(error) });
    } finally {
      setBusy((now) => (now === app.id ? null : now));
    }
  }, []);

  useEffect(() => {
    let mounted = true;
    const stop = onMcpConnected((detail) => {
      const held = pending.current;
      const { workspaceId: org, api: currentApi } = live.current;
      if (!returnMatches(held, detail)) {
        live.current.onReturn?.(detail);
        return;
      }
      pending.current = null;
      void settle(held, detail, org, currentApi()).then((next) => {
        if (!mounted || live.current.workspaceId !== org) return;
        setNotice(next);
        live.current.onReturn?.(detail);
      });
    });
    return () => {
      mounted = false;
      stop();
    };
  }, []);

  const clearNotice = useCallback(() => setNotice(null), []);
  return { connect, busy, notice, clearNotice };
}

/**
 * The notice for a matched return. A "connected" return is believed only when the service shows
 * an active account of that app and owner; then a bot that asked for it is set to use it.
 */
async function settle(held: PendingConnection, detail: McpConnected, org: string | null | undefined, api: AppConnectApi): Promise<ConnectNoticeValue> {
  const name = held.app.name;
  const told = connectNotice(name, detail.status);
  if (detail.status !== "connected" || !org) return told;
  const attachFailed = (error: unknown): ConnectNoticeValue => ({
    tone: "error",
    text: `${name} is connected, but this bot couldn't be set to use it: ${errorMessage(error)}`,
  });
  let found: McpConnection | undefined;
  try {
    found = findActiveConnection(await api.connections(org), held.app.id, held.owner);
  } catch (error) {
    return held.botId ? attachFailed(error) : told;
  }
  if (!found) return connectNotice(name, "not-found");
  if (!held.botId) return told;
  try {
    await enableAppForBot(held.botId, held.app.id, found.id, api);
  } catch (error) {
    return attachFailed(error);
  }
  return told;
}
