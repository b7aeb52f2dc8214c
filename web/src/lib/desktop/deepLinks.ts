// Incoming `vesko:` links (payment returns, app connections, chat-account links), turned into
// window events that the screens subscribe to.
import { invoke, isInShell, listenToShell } from "./bridge.js";

export interface BillingReturn {
  status: string;
}
export interface McpConnected {
  status: string;
  server: string;
}
export type IntegrationsLink = { kind: "link"; code: string } | { kind: "connected"; status: string; provider: string };

export const BILLING_RETURN_EVENT = "vesko:billing-return";
export const MCP_CONNECTED_EVENT = "vesko:mcp-connected";
export const INTEGRATIONS_LINK_EVENT = "vesko:integrations-link";

export type DeepLinkRecord =
  | { event: typeof BILLING_RETURN_EVENT; detail: BillingReturn }
  | { event: typeof MCP_CONNECTED_EVENT; detail: McpConnected }
  | { event: typeof INTEGRATIONS_LINK_EVENT; detail: IntegrationsLink };

function vesko(text: string): URL | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return url.protocol === "vesko:" ? url : null;
}

/** The host of a `vesko:` link; non-special schemes keep it in the host, older parsers in the path. */
function hostAndPath(url: URL): { host: string; path: string } {
  if (url.host) return { host: url.host.toLowerCase(), path: url.pathname };
  const match = /^\/*([^/?#]*)(\/[^?#]*)?/.exec(url.pathname);
  return { host: (match?.[1] ?? "").toLowerCase(), path: match?.[2] ?? "" };
}

/** What one link means, or nothing when it is not one of ours. */
export function parseDeepLink(text: string): DeepLinkRecord | null {
  const url = vesko(text);
  if (!url) return null;
  const { host, path } = hostAndPath(url);
  const query = (name: string) => url.searchParams.get(name) ?? "";
  switch (host) {
    case "billing":
      return { event: BILLING_RETURN_EVENT, detail: { status: query("status").toLowerCase() } };
    case "mcp":
      return { event: MCP_CONNECTED_EVENT, detail: { status: query("status").toLowerCase(), server: query("server") } };
    case "integrations": {
      if (path === "/link") {
        const code = query("code").toUpperCase().replace(/[^A-Z0-9-]/g, "");
        return code ? { event: INTEGRATIONS_LINK_EVENT, detail: { kind: "link", code } } : null;
      }
      return {
        event: INTEGRATIONS_LINK_EVENT,
        detail: { kind: "connected", status: query("status").toLowerCase(), provider: query("provider").toLowerCase() },
      };
    }
    default:
      return null;
  }
}

let pendingIntegrations: IntegrationsLink | null = null;

/** Reads a list of links, raising each one's window event; gives the records it found. */
export function readDeepLink(urls: readonly (string | null | undefined)[] | null | undefined): DeepLinkRecord[] {
  const found: DeepLinkRecord[] = [];
  for (const text of urls ?? []) {
    const record = parseDeepLink(typeof text === "string" ? text : "");
    if (!record) continue;
    found.push(record);
    if (record.event === INTEGRATIONS_LINK_EVENT) pendingIntegrations = record.detail;
    window.dispatchEvent(new CustomEvent(record.event, { detail: record.detail }));
  }
  return found;
}

export function takePendingIntegrationsLink(): IntegrationsLink | null {
  const link = pendingIntegrations;
  pendingIntegrations = null;
  return link;
}

function subscribe<T>(event: string, handler: (detail: T) => void): () => void {
  const listener = (e: Event) => handler((e as CustomEvent<T>).detail);
  window.addEventListener(event, listener);
  return () => window.removeEventListener(event, listener);
}

export const onBillingReturn = (handler: (detail: BillingReturn) => void) => subscribe(BILLING_RETURN_EVENT, handler);
export const onMcpConnected = (handler: (detail: McpConnected) => void) => subscribe(MCP_CONNECTED_EVENT, handler);
export const onIntegrationsLink = (handler: (detail: IntegrationsLink) => void) => subscribe(INTEGRATIONS_LINK_EVENT, handler);

// The links the program was started with stay the same across reloads of the page (after a
// web-bundle update or a rollback), so the ones already acted on are remembered for this
// window's session and not acted on again.
const HANDLED_KEY = "vesko.startLinksHandled";

function handledStartLinks(): string[] {
  try {
    const value: unknown = JSON.parse(sessionStorage.getItem(HANDLED_KEY) ?? "[]");
    return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
  } catch {
    return [];
  }
}

function rememberStartLinks(urls: readonly string[]): void {
  try {
    sessionStorage.setItem(HANDLED_KEY, JSON.stringify(urls));
  } catch {
    // Without session storage a reload may act on the start link again; nothing is lost.
  }
}

function asLinkList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((item): item is string => typeof item === "string");
}

/** Starts listening for incoming links; gives the function that stops. */
export function listenForLinks(): () => void {
  if (!isInShell()) return () => {};
  let stopped = false;
  let stop: (() => void) | null = null;
  invoke("plugin:deep-link|get_current").then(
    (current) => {
      if (stopped) return;
      const urls = asLinkList(current);
      const handled = new Set(handledStartLinks());
      const fresh = urls.filter((url) => !handled.has(url));
      if (fresh.length > 0) {
        rememberStartLinks([...handled, ...fresh]);
        readDeepLink(fresh);
      }
    },
    () => {},
  );
  void listenToShell("deep-link://new-url", (payload) => {
    if (!stopped) readDeepLink(asLinkList(payload));
  }).then((unlisten) => {
    if (stopped) unlisten();
    else stop = unlisten;
  });
  return () => {
    stopped = true;
    stop?.();
  };
}
