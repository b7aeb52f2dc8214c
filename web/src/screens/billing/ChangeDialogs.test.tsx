import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PricePreview, Subscription } from "../../lib/api/records.js";
import { fakeService } from "../apps/testing.js";
import { ChangeSeatsDialog, PRICE_PREVIEW_DELAY_MS, seatsButton, usePricePreview } from "./ChangeDialogs.js";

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

  it("keeps the newer choice's price when the older choice's answer comes after it", async () => {
    const answers = new Map<string, (p: PricePreview) => void>();
    const loader = vi.fn((key: string) => new Promise<PricePreview>((done) => answers.set(key, done)));
    const { result, rerender } = renderHook(({ key }) => usePricePreview(key, () => loader(key)), { initialProps: { key: "a" } });
    act(() => void vi.advanceTimersByTime(PRICE_PREVIEW_DELAY_MS));
    rerender({ key: "b" });
    act(() => void vi.advanceTimersByTime(PRICE_PREVIEW_DELAY_MS));
    expect(loader.mock.calls).toEqual([["a"], ["b"]]);
    await act(async () => answers.get("b")!(preview(200)));
    await act(async () => answers.get("a")!(preview(100)));
    expect(result.current).toEqual({ preview: preview(200), error: undefined, loading: false });
  });

  it("keeps the failure's sentence for its own choice", async () => {
    const { result } = renderHook(() => usePricePreview("a", () => Promise.reject(new Error("boom"))));
    await act(async () => void vi.advanceTimersByTime(PRICE_PREVIEW_DELAY_MS));
    expect(result.current.loading).toBe(false);
    expect(result.current.error).toBeTruthy();
  });
});

describe("the seat dialog's price", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows the price of the seats chosen now, not a late one for an earlier count", async () => {
    const answers = new Map<number, (p: PricePreview) => void>();
    const service = fakeService({
      "POST /organizations/org-1/billing/seats/preview": (body: unknown) =>
        new Promise<PricePreview>((done) => answers.set((body as { seats: number }).seats, done)),
    });
    const subscription = { id: "s1", status: "ACTIVE", plan_id: "team", plan_name: "Team", billing_cycle: "MONTHLY", seats: 3, amount_per_seat: 1000,
      currency: "USD", country: "US", current_period_end: null, cancel_at_period_end: false } as unknown as Subscription;
    try {
      render(<ChangeSeatsDialog workspaceId="org-1" subscription={subscription} seatsUsed={2} onClose={() => {}} onDone={() => {}} />);
      await act(() => vi.advanceTimersByTimeAsync(PRICE_PREVIEW_DELAY_MS));
      fireEvent.click(screen.getByRole("button", { name: "One seat more" }));
      await act(() => vi.advanceTimersByTimeAsync(PRICE_PREVIEW_DELAY_MS));
      expect(service.calls("POST", "/organizations/org-1/billing/seats/preview").map((c) => c.body)).toEqual([{ seats: 4 }, { seats: 5 }]);
      await act(async () => answers.get(4)!(preview(1000)));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.queryByRole("button", { name: /^Pay / })).toBeNull();
      expect(screen.getByRole("button", { name: "Add 2 seats" }).hasAttribute("disabled")).toBe(true);
      await act(async () => answers.get(5)!(preview(2000)));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByRole("button", { name: "Pay $20 and add 2 seats" }).hasAttribute("disabled")).toBe(false);
    } finally {
      service.restore();
    }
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
