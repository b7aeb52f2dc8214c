import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePaymentWait } from "./open.js";
import { BILLING_POLL_MS, PENDING_PAYMENT_WAIT_MS } from "./rules.js";

beforeEach(() => void vi.useFakeTimers({ now: new Date("2026-03-02T10:00:00Z") }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("waiting for a payment", () => {
  it("keeps reloading after reloads that fail, and still stops at the longest wait", () => {
    // Every reload fails: what the page watches never changes.
    const watched = { summary: "the one the wait started with" };
    const reload = vi.fn();
    const { result } = renderHook(() =>
      usePaymentWait<{ since: number }>(watched, { reload, settled: () => false, onSettled: vi.fn(), onFailed: vi.fn() }),
    );
    act(() => result.current[1]({ since: Date.now() }));
    act(() => void vi.advanceTimersByTime(BILLING_POLL_MS));
    expect(reload).toHaveBeenCalledTimes(1);
    act(() => void vi.advanceTimersByTime(BILLING_POLL_MS));
    expect(reload).toHaveBeenCalledTimes(2);
    expect(result.current[0]).not.toBeNull();
    act(() => void vi.advanceTimersByTime(PENDING_PAYMENT_WAIT_MS - 2 * BILLING_POLL_MS - 1));
    expect(result.current[0]).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current[0]).toBeNull();
    const reloads = reload.mock.calls.length;
    act(() => void vi.advanceTimersByTime(10 * BILLING_POLL_MS));
    expect(reload).toHaveBeenCalledTimes(reloads);
  });
});
