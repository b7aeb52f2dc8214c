// The user's login: kept in memory, mirrored to local storage, ended on sign-out or when the
// service refuses to refresh it.
import type { LoginStorageAdapter } from "./storage.js";

export interface LoginUser {
  id: string;
  email: string;
  created_at?: string;
  first_name?: string | null;
  last_name?: string | null;
  [field: string]: unknown;
}

/** The service's login answer as it came. */
export interface LoginAnswer {
  access_token: string;
  refresh_token: string;
  /** Seconds. */
  expires_in: number;
  user: LoginUser;
  [field: string]: unknown;
}

export interface LoginSession extends LoginAnswer {
  /** Milliseconds since the epoch; 0 when a stored copy lacked it. */
  expires_at: number;
}

export type EndReason = "signed-out" | "expired";

/**
 * Reads the stored copy. Anything but a JSON object counts as no login, so that a damaged or
 * foreign value ("null", "42", an array) cannot pose as one.
 */
export function parseStoredLogin(text: string | null | undefined): LoginSession | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const login = value as Partial<LoginSession>;
  const expiresAt = typeof login.expires_at === "number" && Number.isFinite(login.expires_at) ? login.expires_at : 0;
  return { ...(login as LoginSession), expires_at: expiresAt };
}

/** The stored form of a login answer: the answer with the time it runs out. */
export function storedLoginText(answer: LoginAnswer, now: number): string {
  return JSON.stringify({ ...answer, expires_at: now + answer.expires_in * 1000 });
}

export function isLoginAnswer(value: unknown): value is LoginAnswer {
  if (typeof value !== "object" || value === null) return false;
  const answer = value as Partial<LoginAnswer>;
  return (
    typeof answer.access_token === "string" &&
    typeof answer.refresh_token === "string" &&
    typeof answer.expires_in === "number"
  );
}

/**
 * Trades a stored login for a new one through the refresh route, so the old tokens stop
 * working: used when a login leaves a store that may keep its old bytes readable. Gives the
 * stored text of the new login, or null when there is no refresh token or the service gave no
 * new login (whatever the reason); the old login then stays as it was.
 */
export async function renewStoredLogin(
  text: string,
  refresh: (refreshToken: string) => Promise<unknown>,
  now: () => number = Date.now,
): Promise<string | null> {
  const login = parseStoredLogin(text);
  if (!login || typeof login.refresh_token !== "string" || login.refresh_token === "") return null;
  let answer: unknown;
  try {
    answer = await refresh(login.refresh_token);
  } catch {
    return null;
  }
  return isLoginAnswer(answer) ? storedLoginText(answer, now()) : null;
}

export interface SessionStore {
  get(): LoginSession | null;
  loaded(): boolean;
  readonly ready: Promise<void>;
  getEnd(): EndReason | null;
  save(login: LoginAnswer): void;
  end(reason: EndReason): void;
  subscribe(listener: () => void): () => void;
}

export interface SessionStoreOptions {
  storage: LoginStorageAdapter;
  /** Clears what belongs to one login: the chat threads and the response cache. */
  onReset?: () => void;
  now?: () => number;
}

export function createSessionStore({ storage, onReset = () => {}, now = Date.now }: SessionStoreOptions): SessionStore {
  let login: LoginSession | null = null;
  let endReason: EndReason | null = null;
  let isLoaded = false;
  // A save or an end before the first read finished wins over what the read finds.
  let changedBeforeLoad = false;
  const listeners = new Set<() => void>();

  const notify = () => {
    for (const listener of [...listeners]) listener();
  };

  const finishRead = (text: string | null) => {
    if (!changedBeforeLoad) login = parseStoredLogin(text);
    isLoaded = true;
    notify();
  };

  let pending: string | null | Promise<string | null>;
  try {
    pending = storage.read();
  } catch {
    pending = null;
  }
  const ready: Promise<void> =
    pending instanceof Promise
      ? pending.then(
          (text) => finishRead(text),
          () => finishRead(null),
        )
      : (finishRead(pending), Promise.resolve());

  return {
    get: () => login,
    loaded: () => isLoaded,
    ready,
    getEnd: () => endReason,
    save(answer) {
      if (!isLoaded) changedBeforeLoad = true;
      if (login === null) onReset();
      login = { ...answer, expires_at: now() + answer.expires_in * 1000 };
      endReason = null;
      try {
        storage.write(JSON.stringify(login));
      } catch {
        // Without storage the login lasts as long as the page.
      }
      notify();
    },
    end(reason) {
      if (login === null && isLoaded) return;
      if (!isLoaded) changedBeforeLoad = true;
      login = null;
      endReason = reason;
      onReset();
      try {
        storage.remove();
      } catch {
        // Nothing stored that could be removed.
      }
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

// Other modules that hold per-login state (the chat hubs) register here; every save over no
// login and every end runs them.
const resetHooks = new Set<() => void>();

export function onSessionReset(hook: () => void): () => void {
  resetHooks.add(hook);
  return () => {
    resetHooks.delete(hook);
  };
}

export function runSessionResetHooks(): void {
  for (const hook of [...resetHooks]) {
    try {
      hook();
    } catch {
      // One failing hook must not keep the others from clearing their state.
    }
  }
}
