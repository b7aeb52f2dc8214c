// Cached loading of one API result by key, with the four data-view states: loading, error,
// empty and data. Cached data shows at once while a fresh copy loads behind it.
import { useCallback, useEffect, useRef, useState } from "react";
import { responseCache, type ResponseCache } from "./cache.js";

export interface ResourceOptions {
  persist?: boolean;
  /** For tests; the page uses its one cache. */
  cache?: ResponseCache;
}

export interface Resource<T> {
  data: T | undefined;
  error: unknown;
  loading: boolean;
  reload(): void;
  setData(update: (previous: T | undefined) => T | undefined): void;
}

interface State<T> {
  key: string | null;
  data: T | undefined;
  error: unknown;
  loading: boolean;
}

export function useResource<T>(
  key: string | null,
  loader: () => Promise<T>,
  { persist = false, cache = responseCache }: ResourceOptions = {},
): Resource<T> {
  const loaderRef = useRef(loader);
  useEffect(() => {
    loaderRef.current = loader;
  });
  // Once reload() has been called, this hook always loads directly, bypassing the shared
  // in-flight request, so a reload is never answered by an older load.
  const direct = useRef(false);
  const [reloads, setReloads] = useState(0);
  const [state, setState] = useState<State<T>>(() => ({
    key,
    data: key === null ? undefined : cache.read<T>(key, persist),
    error: undefined,
    loading: key !== null,
  }));

  useEffect(() => {
    if (key === null) {
      setState({ key, data: undefined, error: undefined, loading: false });
      return;
    }
    let current = true;
    setState((previous) =>
      previous.key === key
        ? { ...previous, error: undefined, loading: true }
        : { key, data: cache.read<T>(key, persist), error: undefined, loading: true },
    );
    const load = direct.current ? loaderRef.current() : cache.share(key, () => loaderRef.current());
    load.then(
      (result) => {
        if (!current) return;
        cache.write(key, result, persist);
        setState({ key, data: result, error: undefined, loading: false });
      },
      (error: unknown) => {
        if (!current) return;
        setState((previous) => ({
          key,
          data: previous.key === key ? previous.data : undefined,
          error,
          loading: false,
        }));
      },
    );
    return () => {
      current = false;
    };
  }, [key, persist, reloads, cache]);

  const reload = useCallback(() => {
    direct.current = true;
    setReloads((count) => count + 1);
  }, []);

  const setData = useCallback(
    (update: (previous: T | undefined) => T | undefined) => {
      setState((previous) => {
        const data = update(previous.data);
        if (previous.key !== null) cache.write(previous.key, data, persist);
        return { ...previous, data };
      });
    },
    [cache, persist],
  );

  const own = state.key === key;
  return {
    data: own ? state.data : key === null ? undefined : cache.read<T>(key, persist),
    error: own ? state.error : undefined,
    loading: key !== null && (!own || state.loading),
    reload,
    setData,
  };
}
