// Adapters over the browser's local storage. Each may throw when storage is unavailable
// (private windows, a full quota); their callers swallow that and keep working in memory.

export const LOGIN_KEY = "vesko.session";
export const CACHE_PREFIX = "vesko.cache:";

export interface KeyValueStorage {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface LoginStorageAdapter {
  read(): string | null | Promise<string | null>;
  write(text: string): void;
  remove(): void;
}

export interface ResponseCacheStorageAdapter {
  read(key: string): string | null;
  write(key: string, text: string): void;
  clear(): void;
}

/** Removes every key that begins with `prefix`, walking backwards so no key is skipped. */
export function removeKeysWithPrefix(store: KeyValueStorage, prefix: string): void {
  for (let index = store.length - 1; index >= 0; index -= 1) {
    const key = store.key(index);
    if (key !== null && key.startsWith(prefix)) store.removeItem(key);
  }
}

// Looked up on each use, so that importing this module touches no browser global.
export function local(): KeyValueStorage {
  const storage = (globalThis as { localStorage?: KeyValueStorage }).localStorage;
  if (!storage) throw new Error("Local storage is not available.");
  return storage;
}

export function createLoginStorage(storage: () => KeyValueStorage = local): LoginStorageAdapter {
  return {
    read: () => storage().getItem(LOGIN_KEY),
    write: (text) => storage().setItem(LOGIN_KEY, text),
    remove: () => storage().removeItem(LOGIN_KEY),
  };
}

export function createResponseCacheStorage(
  storage: () => KeyValueStorage = local,
): ResponseCacheStorageAdapter {
  return {
    read: (key) => storage().getItem(CACHE_PREFIX + key),
    write: (key, text) => storage().setItem(CACHE_PREFIX + key, text),
    clear: () => removeKeysWithPrefix(storage(), CACHE_PREFIX),
  };
}

export const LoginStorage: LoginStorageAdapter = createLoginStorage();
export const ResponseCacheStorage: ResponseCacheStorageAdapter = createResponseCacheStorage();
