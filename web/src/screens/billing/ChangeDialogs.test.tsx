import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PricePreview } from "../../lib/api/records.js";
import { PRICE_PREVIEW_DELAY_MS, seatsButton, usePricePreview } from "./ChangeDialogs.js";

// Noon of a local day: it reads as that day in every time zone the tests run in.
const localNoon = (year: number, month: number, day: number) => new Date(year, month - 1, day, 12).toISOString();

const preview = (charge: number): PricePreview => ({ effective: "now", charge_now: charge, next_bill_amount: 6000, currency: "USD", next_billing_date: null });

describe("usePricePreview", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("asks once the choice has settled, and drops an answer for an earlier choice", async () => {
    const answers = new Map<string, (p: PricePreview) => void>();
    const loader = vi.fn((key: string) => new Promise<PricePreview>((done) => answers.set(key, done)));
    const { result, rerender } = renderHook(({ key }) => usePricePreview(key, () => loader(key!)), { initialProps: { key: "a" as string | null } });
    expect(result.current.loading).toBe(true);
    act(() => void vi.advanceTimersByTime(PRICE_PREVIEW_DELAY_MS - 1));
    rerender({ key: "b" });
    act(() => void vi.advanceTimersByTime(PRICE_PREVIEW_DELAY_MS));
    expect(loader.mock.calls).toEqual([["b"]]);
    rerender({ key: "c" });
    act(() => void vi.advanceTimersByTime(PRICE_PREVIEW_DELAY_MS));
    await act(async () => answers.get("b")!(preview(100)));
    expect(result.current).toEqual({ preview: undefined, error: undefined, loading: true });
    await act(async () => answers.get("c")!(preview(300)));
    expect(result.current.preview?.charge_now).toBe(300);
    rerender({ key: null });
    expect(result.current).toEqual({ preview: undefined, error: undefined, loading: false });
  });

  it("keeps the failure's sentence for its own choice", async () => {
    const { result } = renderHook(() => usePricePreview("a", () => Promise.reject(new Error("boom"))));
    await act(async () => void vi.advanceTimersByTime(PRICE_PREVIEW_DELAY_MS));
    expect(result.current.loading).toBe(false);
    expect(result.current.error).toBeTruthy();
  });
});

describe("the seat dialog's button", () => {
  it.each([
    ["unchanged", 3, undefined, false, { label: "No change", disabled: true }],
    ["more, before the price", 5, undefined, false, { label: "Add 2 seats", disabled: true }],
    ["more, priced", 4, preview(1500), false, { label: "Pay $15 and add 1 seat", disabled: false }],
    ["more, the price failed", 4, undefined, true, { label: "Add 1 seat", disabled: true }],
    ["fewer, before the price", 1, undefined, false, { label: "Go to 1 seat on January 20, 2027", disabled: false }],
    ["fewer, the price failed", 2, undefined, true, { label: "Go to 2 seats on January 20, 2027", disabled: true }],
  ])("%s", (_name, value, priced, failed, expected) => {
    expect(seatsButton(3, value, priced, failed, localNoon(2027, 1, 20), false)).toEqual(expected);
  });

  it("busy wins, and fewer seats without a period end name no date", () => {
    expect(seatsButton(3, 5, preview(1), false, null, true)).toEqual({ label: "Working…", disabled: true });
    expect(seatsButton(3, 2, undefined, false, null, false).label).toBe("Go to 2 seats");
  });
});
