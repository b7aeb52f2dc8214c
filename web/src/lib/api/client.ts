// The client the page makes once at start-up, and the module-wide values every screen and
// hook reads from it.
import { useSyncExternalStore } from "react";
import { responseCache, type ResponseCache } from "./cache.js";
import { buildSettings, resolveEnvironment, type EnvironmentSettings, type ResolvedEnvironment } from "./environments.js";
import { createApiGroups, type ApiGroups } from "./groups.js";
import { createRequester, type Requester } from "./requester.js";
import { createSessionStore, runSessionResetHooks, type LoginSession, type SessionStore } from "./session.js";
import { LoginStorage, ResponseCacheStorage, type LoginStorageAdapter } from "./storage.js";
import { createSend, type Send } from "./transport.js";

export interface ApiClientOptions {
  send: Send;
  storage: LoginStorageAdapter;
  /** The response cache cleared at each sign-in and sign-out; the page's own by default. */
  cache?: ResponseCache;
  now?: () => number;
}

export type ApiClient = { session: SessionStore } & Requester & ApiGroups;

export function createApiClient({ send, storage, cache = responseCache, now }: ApiClientOptions): ApiClient {
  const session = createSessionStore({
    storage,
    now,
    onReset: () => {
      runSessionResetHooks();
      cache.clearAll();
    },
  });
  const requester = createRequester({ send, session, now });
  return { session, ...requester, ...createApiGroups(requester) };
}

/** The API base and the chat socket address, set by startApiClient. */
export let apiUrl = "";
export let wsUrl = "";
let current: ApiClient | null = null;
let environment: ResolvedEnvironment | null = null;

export interface StartApiClientOptions {
  /** Where the login is kept; local storage by default (the desktop program passes the secret store's). */
  storage?: LoginStorageAdapter;
}

/**
 * Start-up wiring, called once by the main module before anything renders: resolves the
 * build's environment (throwing, so the page does not start, when it is wrong), gives the
 * response cache its storage, and makes the one client. Later calls answer that client and
 * ignore their arguments.
 */
export function startApiClient(
  settings: EnvironmentSettings = buildSettings(),
  { storage = LoginStorage }: StartApiClientOptions = {},
): ApiClient {
  if (current) return current;
  environment = resolveEnvironment(settings);
  apiUrl = environment.apiUrl;
  wsUrl = environment.wsUrl;
  responseCache.setStorage(ResponseCacheStorage);
  current = createApiClient({ send: createSend({ apiUrl }), storage });
  return current;
}

export function apiClient(): ApiClient {
  if (!current) throw new Error("The API client has not been started.");
  return current;
}

export function currentEnvironment(): ResolvedEnvironment {
  if (!environment) throw new Error("The API client has not been started.");
  return environment;
}

/** The current login, re-rendering on every change of the store. */
export function useSession(store: SessionStore = apiClient().session): LoginSession | null {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
