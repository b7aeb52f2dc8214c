// Every REST call of the page: headers, the bearer token and its refresh, the envelope, the
// time-out, and the one retry after a 401.
import { ApiError } from "./errors.js";
import { isLoginAnswer, type SessionStore } from "./session.js";
import type { Send } from "./transport.js";

export const REQUEST_TIMEOUT_MS = 30_000;
/** A token with less than this left is refreshed before use. */
export const REFRESH_MARGIN_MS = 30_000;
export const REFRESH_PATH = "/api/v1/auth/refresh";

export type QueryValue = string | number | boolean | null | undefined;
export type Query = Record<string, QueryValue>;

export interface CallOptions {
  body?: unknown;
  query?: Query;
  token?: string;
}

export interface PublicApi {
  get<T = unknown>(path: string): Promise<T>;
  post<T = unknown>(path: string, body?: unknown): Promise<T>;
}

export interface AuthedApi {
  get<T = unknown>(path: string, query?: Query): Promise<T>;
  post<T = unknown>(path: string, body?: unknown): Promise<T>;
  put<T = unknown>(path: string, body?: unknown): Promise<T>;
  patch<T = unknown>(path: string, body?: unknown): Promise<T>;
  delete<T = unknown>(path: string, body?: unknown): Promise<T>;
}

export interface Requester {
  call<T = unknown>(method: string, path: string, options?: CallOptions): Promise<T>;
  accessToken(force?: boolean): Promise<string>;
  publicApi: PublicApi;
  api: AuthedApi;
}

export function isRefreshRejected(error: unknown): boolean {
  return (
    error instanceof ApiError &&
    (error.status === 401 || error.code === "INVALID_REFRESH_TOKEN" || error.code === "INVALID_REQUEST_BODY")
  );
}

/** URL parameters from a query object; absent values are left out, the rest sent as text. */
export function encodeQuery(query: Query): string {
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(query)) {
    if (value === undefined) continue;
    params.append(name, String(value));
  }
  return params.toString();
}

function unwrap(payload: unknown, status: number): unknown {
  if (typeof payload === "object" && payload !== null && "success" in payload) {
    const envelope = payload as { success: unknown; data?: unknown; error?: unknown };
    if (envelope.success === true) return envelope.data;
    if (envelope.success === false) {
      const error = envelope.error as { code?: unknown; message?: unknown } | undefined;
      if (error && typeof error.code === "string") {
        return Promise.reject(new ApiError(error.code, typeof error.message === "string" ? error.message : "", status));
      }
    }
  }
  return Promise.reject(ApiError.unknown(status));
}

export interface RequesterOptions {
  send: Send;
  session: SessionStore;
  now?: () => number;
}

export function createRequester({ send, session, now = Date.now }: RequesterOptions): Requester {
  async function call<T>(method: string, path: string, options: CallOptions = {}): Promise<T> {
    const { body, query, token } = options;
    const headers: Record<string, string> = { Accept: "application/json" };
    if (body !== undefined) headers["Content-Type"] = "application/json";
    if (token !== undefined) headers.Authorization = `Bearer ${token}`;
    const search = query ? encodeQuery(query) : "";
    const url = search ? `${path}?${search}` : path;

    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, REQUEST_TIMEOUT_MS);
    try {
      let response;
      try {
        response = await send(url, {
          method,
          headers,
          body: body === undefined ? undefined : JSON.stringify(body),
          signal: controller.signal,
        });
      } catch {
        throw ApiError.network();
      }
      let payload: unknown;
      try {
        payload = await response.json();
      } catch {
        payload = undefined;
      }
      if (timedOut) throw ApiError.network();
      return (await unwrap(payload, response.status)) as T;
    } finally {
      clearTimeout(timer);
    }
  }

  // One refresh in flight per refresh token; every caller that finds the same token waits for it.
  const refreshing = new Map<string, Promise<string>>();

  async function refresh(refreshToken: string): Promise<string> {
    let answer: unknown;
    try {
      answer = await call("POST", REFRESH_PATH, { body: { refresh_token: refreshToken } });
    } catch (error) {
      if (isRefreshRejected(error) && session.get()?.refresh_token === refreshToken) session.end("expired");
      throw error;
    }
    if (!isLoginAnswer(answer)) throw ApiError.unknown(200);
    // A refresh that returns after a sign-out, or after another login was stored, stores nothing.
    if (session.get()?.refresh_token === refreshToken) session.save(answer);
    return answer.access_token;
  }

  async function accessToken(force = false): Promise<string> {
    const login = session.get();
    if (!login) throw ApiError.signedOut();
    if (!force && login.expires_at - now() > REFRESH_MARGIN_MS) return login.access_token;
    const refreshToken = login.refresh_token;
    let flight = refreshing.get(refreshToken);
    if (!flight) {
      const started = refresh(refreshToken);
      flight = started;
      refreshing.set(refreshToken, started);
      const forget = () => {
        if (refreshing.get(refreshToken) === started) refreshing.delete(refreshToken);
      };
      started.then(forget, forget);
    }
    return flight;
  }

  async function authed<T>(method: string, path: string, options: CallOptions): Promise<T> {
    const token = await accessToken();
    try {
      return await call<T>(method, path, { ...options, token });
    } catch (error) {
      if (!(error instanceof ApiError) || error.status !== 401 || session.get() === null) throw error;
      const fresh = await accessToken(true);
      return call<T>(method, path, { ...options, token: fresh });
    }
  }

  const withBody = (body: unknown): CallOptions => (body === undefined ? {} : { body });

  return {
    call,
    accessToken,
    publicApi: {
      get: (path) => call("GET", path),
      post: (path, body) => call("POST", path, withBody(body)),
    },
    api: {
      get: (path, query) => authed("GET", path, query ? { query } : {}),
      post: (path, body) => authed("POST", path, withBody(body)),
      put: (path, body) => authed("PUT", path, withBody(body)),
      patch: (path, body) => authed("PATCH", path, withBody(body)),
      delete: (path, body) => authed("DELETE", path, withBody(body)),
    },
  };
}
