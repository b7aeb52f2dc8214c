// Where the computer's sockets and raw file transfers go, and the rule that keeps the access
// token away from hosts that could read it in transit.

/** The outcome of checking a status's `socket_url`. */
export type ComputerHostCheck =
  | { ok: true; host: string }
  | { ok: false; problem: string };

/**
 * Whether a parsed URL's host is this machine: the name localhost, an IPv4 address of
 * 127.0.0.0/8 or the IPv6 address ::1. The URL parser has already written the host in its
 * normal form (lower case, "127.1" as "127.0.0.1", "[0:0::1]" as "[::1]").
 */
export function isLoopbackHost(url: URL): boolean {
  const name = url.hostname;
  return name === "localhost" || name === "[::1]" || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(name);
}

/**
 * Checks the host a computer status names. The page sends the access token to this host (in
 * the socket query and as a bearer header), so only an encrypted host is accepted: https or
 * wss, and plain http or ws only in the local environment and only to this machine (where
 * nothing travels over a network). The host is kept as an http(s) origin: scheme and host
 * only, no path, query or user name.
 */
export function checkComputerHost(socketUrl: string, local: boolean): ComputerHostCheck {
  let url: URL;
  try {
    url = new URL(socketUrl.trim());
  } catch {
    return { ok: false, problem: `The computer's address "${socketUrl}" is not a web address.` };
  }
  const secure = url.protocol === "https:" || url.protocol === "wss:";
  const plain = url.protocol === "http:" || url.protocol === "ws:";
  if (secure) return { ok: true, host: `https://${url.host}` };
  if (plain && local && isLoopbackHost(url)) return { ok: true, host: `http://${url.host}` };
  const where = `${url.protocol}//${url.host}`;
  return {
    ok: false,
    problem: plain
      ? `The computer's address ${where} is not encrypted, so your login is not sent to it.`
      : `The computer's address ${where} is not a web address the page can reach.`,
  };
}

/** What the page knows of the computer host: none yet, an accepted host, or a refused one. */
export interface ComputerHostState {
  host: string | null;
  /** The sentence to show when the last status named a host that was refused. */
  problem: string | null;
}

export interface ComputerHostStore {
  /** Called with every status read; a status without socket_url clears the host. */
  remember(socketUrl: string | null | undefined): void;
  get(): ComputerHostState;
}

export function createComputerHostStore(isLocal: () => boolean): ComputerHostStore {
  let state: ComputerHostState = { host: null, problem: null };
  return {
    remember(socketUrl) {
      if (socketUrl === null || socketUrl === undefined || socketUrl.trim() === "") {
        state = { host: null, problem: null };
        return;
      }
      const check = checkComputerHost(socketUrl, isLocal());
      state = check.ok ? { host: check.host, problem: null } : { host: null, problem: check.problem };
    },
    get: () => state,
  };
}

/** Raised in place of a request or socket when the computer host was refused. */
export class ComputerHostError extends Error {
  override readonly name = "ComputerHostError";
}

/**
 * The base address for the computer's sockets and file transfers: the computer host, else the
 * API base, else the page's own origin. A refused host raises its sentence rather than falling
 * back, so nothing silently goes to a host the status did not name.
 */
export function computerBase(state: ComputerHostState, apiUrl: string, pageOrigin: string): string {
  if (state.problem !== null) throw new ComputerHostError(state.problem);
  return state.host ?? (apiUrl || pageOrigin);
}

/**
 * The socket address for `path` on `base`: the scheme's leading "http" becomes "ws" (so https
 * gives wss), and the token is added URL-encoded, after "&" when the path has a query already.
 */
export function computerSocketUrl(base: string, path: string, token: string): string {
  const joiner = path.includes("?") ? "&" : "?";
  return `${base.replace(/^http/, "ws")}${path}${joiner}access_token=${encodeURIComponent(token)}`;
}
