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

  // A finished request, answered or failed, is no longer shared: a component that loads the key
  // afterwards asks the service again and shows what it answers now.
  const finished: Array<[string, () => Promise<string[]>]> = [
    ["answered", async () => ["Ada"]],
    ["failed", () => Promise.reject(new Error("down"))],
  ];
  it.each(finished)("a later load of a key whose request %s reads fresh data", async (_name, firstLoad) => {
    const cache = cacheWith();
    const first = render(<Names load={firstLoad} cache={cache} />);
    await waitFor(() => expect(screen.queryByText("loading")).toBeNull());
    first.unmount();
    const again = vi.fn(async () => ["Grace"]);
    render(<Names load={again} cache={cache} />);
    await screen.findByText("Grace");
    expect(again).toHaveBeenCalledTimes(1);
  });

  it("signing in drops the previous user's loads still in flight; their answers never reach the next user", async () => {
    const cache = cacheWith();
    const { send } = scriptedSend(() => ok({}));
    const client = createApiClient({ send, storage: memoryLogin(), cache });
    const previous = deferred<string[]>();
    const before = render(<Names load={() => previous.promise} cache={cache} />);
    before.unmount();

    client.session.save(loginAnswer("next"));
    const next = deferred<string[]>();
    const load = vi.fn(() => next.promise);
    render(<Names load={load} cache={cache} />);
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => previous.resolve(["Previous user's bot"]));
    expect(screen.getByText("loading")).toBeTruthy();
    await act(async () => next.resolve(["Next user's bot"]));
    expect(screen.getByText("Next user's bot")).toBeTruthy();
    expect(cache.read("agents:o1")).toEqual(["Next user's bot"]);
  });

  it("after a key change a slow answer for the old key never leaves loading stuck", async () => {
    const cache = cacheWith();
    const answers = { a: deferred<string>(), b: deferred<string>() };
    const { result, rerender } = renderHook(({ key }: { key: "a" | "b" }) => useResource(key, () => answers[key].promise, { cache }), {
      initialProps: { key: "a" as "a" | "b" },
    });
    rerender({ key: "b" });
    await act(async () => answers.b.resolve("for b"));
    expect(result.current).toMatchObject({ data: "for b", loading: false });
    await act(async () => answers.a.resolve("for a"));
    expect(result.current).toMatchObject({ data: "for b", loading: false });
    expect(cache.read("a")).toBeUndefined();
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
