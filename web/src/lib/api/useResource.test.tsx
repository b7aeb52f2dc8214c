import { act, cleanup, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ResponseCache } from "./cache.js";
import { createApiClient } from "./client.js";
import type { ResponseCacheStorageAdapter } from "./storage.js";
import { deferred, loginAnswer, memoryLogin, ok, scriptedSend } from "./testing.js";
import { useResource } from "./useResource.js";

function persistedStorage(): ResponseCacheStorageAdapter & { entries: Map<string, string> } {
  const entries = new Map<string, string>();
  return {
    entries,
    read: (key) => entries.get(key) ?? null,
    write: (key, text) => void entries.set(key, text),
    clear: () => entries.clear(),
  };
}

function cacheWith(storage = persistedStorage()) {
  const cache = new ResponseCache();
  cache.setStorage(storage);
  return cache;
}

function Names({ load, cache, persist }: { load: () => Promise<string[]>; cache: ResponseCache; persist?: boolean }) {
  const { data, loading, error } = useResource("agents:o1", load, { cache, persist: persist ?? false });
  if (error) return <p>failed</p>;
  if (!data) return <p>{loading ? "loading" : "nothing"}</p>;
  return <p>{`${data.join(",")}${loading ? " (refreshing)" : ""}`}</p>;
}

afterEach(cleanup);

describe("useResource", () => {
  it("two consumers of one key make one request", async () => {
    const cache = cacheWith();
    const answer = deferred<string[]>();
    const load = vi.fn(() => answer.promise);
    render(
      <>
        <Names load={load} cache={cache} />
        <Names load={load} cache={cache} />
      </>,
    );
    expect(screen.getAllByText("loading")).toHaveLength(2);
    await act(async () => answer.resolve(["Ada", "Grace"]));
    expect(screen.getAllByText("Ada,Grace")).toHaveLength(2);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("a persisted kind shows at once after a reload of the page, while a fresh copy loads", async () => {
    const storage = persistedStorage();
    const first = cacheWith(storage);
    const { unmount } = render(<Names load={async () => ["Ada"]} cache={first} persist />);
    await screen.findByText("Ada");
    unmount();

    // A new cache over the same storage is what a reloaded page starts with.
    const answer = deferred<string[]>();
    render(<Names load={() => answer.promise} cache={cacheWith(storage)} persist />);
    expect(screen.getByText("Ada (refreshing)")).toBeTruthy();
    await act(async () => answer.resolve(["Ada", "Linus"]));
    expect(screen.getByText("Ada,Linus")).toBeTruthy();
  });

  it("a kind kept in memory only is gone after a reload", async () => {
    const storage = persistedStorage();
    const { unmount } = render(<Names load={async () => ["Ada"]} cache={cacheWith(storage)} />);
    await screen.findByText("Ada");
    unmount();
    render(<Names load={() => new Promise(() => {})} cache={cacheWith(storage)} />);
    expect(screen.getByText("loading")).toBeTruthy();
  });

  it("everything is cleared at sign-in", async () => {
    const storage = persistedStorage();
    const cache = cacheWith(storage);
    const { send } = scriptedSend(() => ok({}));
    const client = createApiClient({ send, storage: memoryLogin(), cache });
    const view = render(<Names load={async () => ["Ada"]} cache={cache} persist />);
    await screen.findByText("Ada");
    view.unmount();
    expect(storage.entries.size).toBe(1);

    client.session.save(loginAnswer("a"));
    expect(storage.entries.size).toBe(0);
    expect(cache.read("agents:o1", true)).toBeUndefined();
    render(<Names load={() => new Promise(() => {})} cache={cache} persist />);
    expect(screen.getByText("loading")).toBeTruthy();
  });

  it("a failed refresh keeps the data; reload asks afresh, not through a shared request", async () => {
    const cache = cacheWith();
    cache.write("k", "old");
    const shared = deferred<string>();
    // Another component's request for the same key, still in flight.
    void cache.share("k", () => shared.promise);
    let answer: () => Promise<string> = () => Promise.reject(new Error("down"));
    const { result } = renderHook(() => useResource<string>("k", () => answer(), { cache }));
    expect(result.current).toMatchObject({ data: "old", loading: true });
    await act(async () => shared.reject(new Error("down")));
    expect(result.current).toMatchObject({ data: "old", loading: false });
    expect(result.current.error).toBeInstanceOf(Error);

    answer = async () => "new";
    void cache.share("k", () => new Promise(() => {}));
    act(() => result.current.reload());
    await waitFor(() => expect(result.current).toMatchObject({ data: "new", loading: false, error: undefined }));
  });

  it("a null key loads nothing; a new key shows its own cached data, never the old key's", async () => {
    const cache = cacheWith();
    cache.write("a", "cached a");
    const load = vi.fn(() => new Promise<string>(() => {}));
    const { result, rerender } = renderHook(({ key }: { key: string | null }) => useResource(key, load, { cache }), {
      initialProps: { key: null as string | null },
    });
    expect(result.current).toMatchObject({ data: undefined, loading: false });
    expect(load).not.toHaveBeenCalled();
    rerender({ key: "a" });
    expect(result.current).toMatchObject({ data: "cached a", loading: true });
    rerender({ key: "b" });
    expect(result.current).toMatchObject({ data: undefined, loading: true });
  });

  it("setData changes the data and the cache", async () => {
    const cache = cacheWith();
    const { result } = renderHook(() => useResource<string[]>("list", async () => ["a"], { cache }));
    await waitFor(() => expect(result.current.data).toEqual(["a"]));
    act(() => result.current.setData((items) => [...(items ?? []), "b"]));
    expect(result.current.data).toEqual(["a", "b"]);
    expect(cache.read("list")).toEqual(["a", "b"]);
  });
});
