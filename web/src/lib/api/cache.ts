// The page-wide response cache behind useResource: results in memory, in-flight loads shared
// by key, and a few kinds mirrored to local storage so they show at once after a reload.
import type { ResponseCacheStorageAdapter } from "./storage.js";

/** The kinds whose results are also kept in local storage. */
export const PERSISTED_KINDS: readonly string[] = ["workspaces", "agents", "ai-models", "voice-options"];

/** True for keys of the persisted kinds ("agents:" + workspace id, "ai-models", …). */
export function isPersistedKey(key: string): boolean {
  return PERSISTED_KINDS.includes(key.split(":")[0] ?? "");
}

/** A cache key: a kind and its scope words joined by colons ("agents:" + workspace id). */
export function cacheKey(kind: string, ...scope: ReadonlyArray<string | number>): string {
  return scope.length === 0 ? kind : [kind, ...scope].join(":");
}

export class ResponseCache {
  private storage: ResponseCacheStorageAdapter | null = null;
  private readonly memory = new Map<string, unknown>();
  private readonly inFlight = new Map<string, Promise<unknown>>();

  setStorage(adapter: ResponseCacheStorageAdapter | null): void {
    this.storage = adapter;
  }

  read<T = unknown>(key: string, persist = false): T | undefined {
    if (!this.storage) return undefined;
    if (this.memory.has(key)) return this.memory.get(key) as T;
    if (!persist) return undefined;
    let text: string | null;
    try {
      text = this.storage.read(key);
    } catch {
      return undefined;
    }
    if (text === null) return undefined;
    try {
      const value = JSON.parse(text) as T;
      this.memory.set(key, value);
      return value;
    } catch {
      return undefined;
    }
  }

  write(key: string, value: unknown, persist = false): void {
    if (!this.storage) return;
    if (value === undefined) {
      this.memory.delete(key);
      return;
    }
    this.memory.set(key, value);
    if (!persist) return;
    try {
      this.storage.write(key, JSON.stringify(value));
    } catch {
      // Kept in memory only.
    }
  }

  share<T>(key: string, loader: () => Promise<T>): Promise<T> {
    if (!this.storage) return loader();
    const running = this.inFlight.get(key);
    if (running) return running as Promise<T>;
    const started = loader();
    this.inFlight.set(key, started);
    const forget = () => {
      if (this.inFlight.get(key) === started) this.inFlight.delete(key);
    };
    started.then(forget, forget);
    return started;
  }

  clearAll(): void {
    if (!this.storage) return;
    this.memory.clear();
    this.inFlight.clear();
    try {
      this.storage.clear();
    } catch {
      // Nothing persisted that could be cleared.
    }
  }
}

/** The page's one cache; the start-up wiring gives it its storage. */
export const responseCache = new ResponseCache();
