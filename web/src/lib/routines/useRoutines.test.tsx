import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import type { Routine } from "../api/records";
import { routineOf, useFakeChatHub } from "./testing";
import { useRoutines } from "./useRoutines";

const routine = (id: string, name: string, extra: Partial<Routine> = {}) => routineOf({ id, name, ...extra });

const sockets = useFakeChatHub();
const settle = () => act(async () => {});

describe("useRoutines", () => {
  it("keeps the service's order, then follows the workspace's routine events in name order", async () => {
    const calls = { list: vi.fn(async () => [routine("2", "Zed"), routine("1", "Alpha")]), update: vi.fn() };
    const { result } = renderHook(() => useRoutines("org-1", { calls }));
    await settle();
    expect(result.current.routines.map((r) => r.name)).toEqual(["Zed", "Alpha"]);
    const ws = sockets().latest;
    ws.open();
    await settle();
    act(() => ws.receive({ type: "routines_changed", org_id: "org-1", routine: routine("3", "Middle") }));
    expect(result.current.routines.map((r) => r.name)).toEqual(["Alpha", "Middle", "Zed"]);
    act(() => ws.receive({ type: "routines_changed", org_id: "org-1", routine: routine("2", "Beta") }));
    act(() => ws.receive({ type: "routines_changed", org_id: "org-1", routine_id: "1" }));
    act(() => ws.receive({ type: "routines_changed", org_id: "org-2", routine: routine("9", "Elsewhere") }));
    expect(result.current.routines.map((r) => r.name)).toEqual(["Beta", "Middle"]);
  });

  it("switches at once and takes the answer; a refusal puts the old record back and is passed on", async () => {
    const paused = routine("1", "Alpha", { enabled: false, paused_reason: "failures" });
    let answer: (value: Routine) => void = () => {};
    let refuse: (error: unknown) => void = () => {};
    const update = vi.fn(() => new Promise<Routine>((resolve, reject) => ((answer = resolve), (refuse = reject))));
    const { result } = renderHook(() => useRoutines("org-1", { calls: { list: async () => [paused], update }, live: false }));
    await settle();

    let switching!: Promise<Routine>;
    act(() => void (switching = result.current.setEnabled(paused, true)));
    expect(result.current.routines[0]).toMatchObject({ enabled: true, paused_reason: null });
    expect(update).toHaveBeenCalledWith("1", { enabled: true });
    await act(async () => answer(routine("1", "Alpha", { next_run_at: "2025-01-02T09:00:00Z" })));
    await switching;
    expect(result.current.routines[0]!.next_run_at).toBe("2025-01-02T09:00:00Z");

    const on = result.current.routines[0]!;
    let failed: unknown;
    act(() => void result.current.setEnabled(on, false).catch((error) => (failed = error)));
    expect(result.current.routines[0]!.enabled).toBe(false);
    await act(async () => refuse(new ApiError("FORBIDDEN", "no", 403)));
    expect(result.current.routines[0]!.enabled).toBe(true);
    expect(failed).toBeInstanceOf(ApiError);
  });
});
