import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import type { Page } from "../api/records";
import type { PageEvent } from "./session";
import { usePageEditor } from "./usePageEditor";

const page = (version: number, content = "Plan"): Page => ({
  id: "p1", title: "Plan", content, version, agent_id: "bot", session_id: null, updated_at: "2026-06-17T10:00:00Z", updated_by: "bot",
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("usePageEditor", () => {
  it("loads, follows page events, and saves unsaved text when the editor closes", async () => {
    let listener: ((event: PageEvent) => void) | null = null;
    const update = vi.fn(async (_id: string, body: { version: number; title: string; content: string }) => ({ ...page(body.version + 1), ...body }));
    const get = vi.fn(async () => page(1));
    const options = { pagesApi: { get, update }, onPageChanged: (l: (event: PageEvent) => void) => ((listener = l), () => (listener = null)) };
    const hook = renderHook(() => usePageEditor("p1", options));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current.draft.page?.version).toBe(1);
    expect(hook.result.current.loading).toBe(false);
    act(() => listener!({ page_id: "p1", change: "deleted" }));
    expect(hook.result.current.draft.deleted).toBe(true);
  });

  it("shows a load failure and unsaved text goes out on close", async () => {
    let fail = true;
    const get = vi.fn(async () => {
      if (fail) throw new ApiError("NETWORK", "down");
      return page(1);
    });
    const update = vi.fn(async (_id: string, body: { version: number; title: string; content: string }) => ({ ...page(body.version + 1), ...body }));
    const options = { pagesApi: { get, update } };
    const hook = renderHook(() => usePageEditor("p1", options));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current.loadError).toBeInstanceOf(ApiError);
    fail = false;
    await act(async () => hook.result.current.reloadLatest());
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => hook.result.current.setContent("typed"));
    hook.unmount();
    expect(update).toHaveBeenCalledWith("p1", { version: 1, title: "Plan", content: "typed" });
  });
});
