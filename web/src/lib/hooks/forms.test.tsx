import { act, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.js";
import type { LoginAnswer, Meeting, UsageSummary } from "../api/index.js";
import { useSignupVerification, usePasswordReset } from "./account.js";
import { CategoryFilter } from "./CategoryFilter.js";
import { meetingStatusText, useMeetings, useUsage } from "./usage.js";

const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const sent = { email: "a@b.test", expires_in_seconds: 600 };

describe("timed forms", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function signup() {
    const api = {
      verifyCode: vi.fn(async () => ({ access_token: "x" }) as LoginAnswer),
      resendCode: vi.fn(async () => ({ email: sent.email, expires_in_seconds: 300 })),
    };
    return { api, hook: renderHook(() => useSignupVerification(api, sent, "Check your inbox.")) };
  }

  it("counts the code down from 595 and allows a new code only after 30 seconds", async () => {
    const { api, hook } = signup();
    expect(hook.result.current.expiresIn).toBe(595);
    expect(hook.result.current.notice).toBe("Check your inbox.");
    await wait(29_000);
    await act(() => hook.result.current.sendNew());
    expect(api.resendCode).not.toHaveBeenCalled();
    await wait(1_000);
    await act(() => hook.result.current.sendNew());
    expect(api.resendCode).toHaveBeenCalledWith({ email: sent.email });
    expect(hook.result.current.notice).toBe("We sent you a new code.");
    expect(hook.result.current.expiresIn).toBe(295);
    expect(hook.result.current.resendIn).toBe(30);
  });

  it("after the code expired the new code's notice says so", async () => {
    const { hook } = signup();
    await wait(595_000);
    expect(hook.result.current.expired).toBe(true);
    await act(() => hook.result.current.sendNew());
    expect(hook.result.current.notice).toBe("That code expired, so we sent you a new one.");
    expect(hook.result.current.expired).toBe(false);
  });

  it("verifies only an 8-character code and keeps the problem until the code changes", async () => {
    const { api, hook } = signup();
    expect(await hook.result.current.verify("1234567")).toBeNull();
    expect(api.verifyCode).not.toHaveBeenCalled();
    api.verifyCode.mockRejectedValueOnce(new ApiError("VERIFICATION_FAILED", "invalid verification code", 400));
    await act(async () => void (await hook.result.current.verify("ABCDEFGH")));
    expect(hook.result.current.problem).toBe("invalid-code");
    expect(hook.result.current.busy).toBe(false);
    act(() => hook.result.current.setCode("ABCDEFGX"));
    expect(hook.result.current.problem).toBeNull();
    let answer: unknown;
    await act(async () => void (answer = await hook.result.current.verify()));
    expect(answer).toEqual({ access_token: "x" });
    expect(hook.result.current.busy).toBe(true);
  });

  it("the reset form is ready with a full code and a valid password, and keeps busy on success", async () => {
    const api = { forgotPassword: vi.fn(), resetPassword: vi.fn(async () => null) };
    const { result } = renderHook(() => usePasswordReset(api, sent));
    expect(result.current.lifetime).toBe(600);
    act(() => result.current.setCode("ABCDEFGH"));
    act(() => result.current.setPassword("short"));
    expect(result.current.ready).toBe(false);
    act(() => result.current.setPassword("x".repeat(73)));
    expect(result.current.tooLong).toBe(true);
    act(() => result.current.setPassword("long enough"));
    expect(result.current.ready).toBe(true);
    let ok = false;
    await act(async () => void (ok = await result.current.submit()));
    expect(ok).toBe(true);
    expect(api.resetPassword).toHaveBeenCalledWith({ email: sent.email, code: "ABCDEFGH", new_password: "long enough" });
    expect(result.current.busy).toBe(true);
  });

  it("meetings reload every 10 seconds while one is active", async () => {
    let status: Meeting["status"] = "in_call";
    const list = vi.fn(async () => [{ id: "m", agent_id: "b", status, detail: null } as Meeting]);
    const { result } = renderHook(() => useMeetings({ list, join: vi.fn(), leave: vi.fn() }, "org"));
    await wait(0);
    expect(result.current.forAgent("b")?.id).toBe("m");
    await wait(10_000);
    expect(list).toHaveBeenCalledTimes(2);
    status = "ended";
    await wait(10_000);
    expect(list).toHaveBeenCalledTimes(3);
    expect(result.current.meetings).toEqual([]);
    await wait(30_000);
    expect(list).toHaveBeenCalledTimes(3);
  });
});

describe("usage", () => {
  it("a saved settings answer stands for the summary; a failure shows its sentence", async () => {
    const first = { percent_used: 10 } as UsageSummary;
    const api = {
      summary: vi.fn(async () => first),
      updateSettings: vi.fn(async () => ({ percent_used: 20 }) as UsageSummary),
    };
    const billing = { topUp: vi.fn(() => Promise.reject(new ApiError("NETWORK", "x"))) };
    const { result } = renderHook(() => useUsage(api, billing, "org"));
    await act(async () => {});
    expect(result.current.summary).toBe(first);
    await act(async () => void (await result.current.saveSettings({ cap: 1 })));
    expect(result.current.summary?.percent_used).toBe(20);
    let url: string | null = "x";
    await act(async () => void (url = await result.current.topUp("p1")));
    expect(url).toBeNull();
    expect(result.current.error).toBe("Can't reach Vesko. Check your connection and try again.");
  });
});

describe("meetingStatusText", () => {
  it.each<[Meeting["status"], string | null, string]>([
    ["starting", null, "Getting ready to join"],
    ["joining", null, "Joining the call"],
    ["lobby", null, "Waiting to be let in"],
    ["lobby", "Host will admit you", "Host will admit you"],
    ["in_call", null, "In a meeting"],
    ["ending", null, "Writing the summary"],
    ["ended", null, "Meeting over"],
    ["failed", null, "Couldn't join"],
    ["failed", "Link expired", "Link expired"],
  ])("%s (%s)", (status, detail, text) => {
    expect(meetingStatusText({ status, detail })).toBe(text);
  });
});

describe("CategoryFilter", () => {
  it("renders nothing without categories", async () => {
    const { container } = render(<CategoryFilter value="" onChange={() => {}} api={{ categories: async () => [] }} />);
    await act(async () => {});
    expect(container.innerHTML).toBe("");
  });

  it("offers All and each category, pressed when selected", async () => {
    const onChange = vi.fn();
    render(<CategoryFilter value="sales" onChange={onChange} api={{ categories: async () => [{ key: "sales", name: "Sales" }, { key: "ops", name: "Operations" }] }} />);
    const ops = await screen.findByRole("button", { name: "Operations" });
    expect(screen.getByRole("group", { name: "Filter by category" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sales" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "All" }).getAttribute("aria-pressed")).toBe("false");
    await userEvent.click(ops);
    expect(onChange).toHaveBeenCalledWith("ops");
  });
});
