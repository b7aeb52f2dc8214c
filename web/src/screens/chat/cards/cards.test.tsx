import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, DEFAULT_ERROR_TEXT } from "../../../lib/api/index.js";
import type { InputRequest, MemoryCard, PermissionRequest } from "../../../lib/chat/index.js";
import { InputRequestCard } from "./InputRequestCard.js";
import { cardItems, MemorySuggestionCard } from "./MemoryCard.js";
import { paymentAmountLabel, PermissionCard } from "./PermissionCard.js";
import { resetMemoryCards, type MemoryApi } from "./useMemoryCard.js";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const DAY = 86_400_000;

function form(over: Partial<InputRequest> = {}): InputRequest {
  return {
    turnId: "t1",
    callId: "f1",
    title: "A few details",
    fields: [
      { name: "city", label: "City", type: "text" },
      { name: "date", label: "Date", type: "text", required: true },
      { name: "key", label: "Booking key", type: "secret", required: true },
    ],
    expiresAt: Date.now() + 60_000,
    ...over,
  };
}

describe("question form", () => {
  it("stops on an empty required field with the message for going on, and for sending on the last", () => {
    const onSubmit = vi.fn();
    render(<InputRequestCard bot="Otto" request={form()} onSubmit={onSubmit} />);
    expect(screen.getByText("1 of 3")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByRole("alert").textContent).toBe("Fill this in to go on.");
    expect(screen.getByText("2 of 3")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("2 of 3")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: "Friday" } });
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(screen.getByRole("alert").textContent).toBe("Fill this in to send.");
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("sends secrets only under secrets, never in the answers", () => {
    const onSubmit = vi.fn();
    render(<InputRequestCard bot="Otto" request={form()} onSubmit={onSubmit} />);
    expect(screen.getByText(/Passwords go straight to your computer/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: " Friday " } });
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    const secret = screen.getByLabelText("Booking key") as HTMLInputElement;
    expect(secret.type).toBe("password");
    fireEvent.change(secret, { target: { value: "s3cret" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    const reply = onSubmit.mock.calls[0]![0];
    expect(reply).toEqual({ answers: { date: "Friday" }, secrets: { key: "s3cret" } });
    expect(JSON.stringify(reply.answers)).not.toContain("s3cret");
  });

  it("adds the typed Other answer to the picked options of a multiple choice", () => {
    const onSubmit = vi.fn();
    const request = form({ fields: [{ name: "days", label: "Days", type: "choice", multiple: true, options: ["Mon", "Tue"] }] });
    render(<InputRequestCard bot="Otto" request={request} onSubmit={onSubmit} />);
    fireEvent.click(screen.getByRole("checkbox", { name: "Tue" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Other…" }));
    fireEvent.change(screen.getByLabelText("Days: your own answer"), { target: { value: "Sun" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(onSubmit).toHaveBeenCalledWith({ answers: { days: ["Tue", "Sun"] }, secrets: {} });
  });

  it("cancels once when it expires, and not at once when the expiry is weeks away", () => {
    vi.useFakeTimers();
    const onSubmit = vi.fn();
    render(<InputRequestCard bot="Otto" request={form({ expiresAt: Date.now() + 40 * DAY })} onSubmit={onSubmit} />);
    act(() => void vi.advanceTimersByTime(1_000));
    expect(onSubmit).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(25 * DAY));
    expect(onSubmit).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(15 * DAY + 1));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledWith(null);
    act(() => void vi.advanceTimersByTime(DAY));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });
});

describe("permission and payment", () => {
  const request = (choices: string[], server?: string): PermissionRequest => ({ turnId: "t", callId: "c", tool: "x", name: "Mail", server, choices });
  // Always is offered with the always choice, or when the request names no choices at all.
  it.each([
    [["allow_once", "deny"], false],
    [["allow_once", "deny", "later"], false],
    [["deny"], false],
    [["allow_once"], false],
    [[], true],
    [["always"], true],
    [["allow_once", "always"], true],
    [["allow_once", "always", "deny"], true],
  ])("choices %j offer Always allow: %s", (choices, always) => {
    const onAnswer = vi.fn();
    render(<PermissionCard bot="Otto" request={request(choices)} onAnswer={onAnswer} />);
    expect(!!screen.queryByRole("button", { name: "Always allow" })).toBe(always);
    expect(!!screen.queryByText(/is kept for this bot/)).toBe(always);
    if (always) {
      fireEvent.click(screen.getByRole("button", { name: "Always allow" }));
      expect(onAnswer).toHaveBeenCalledWith("always");
    }
  });

  it("names the app in the footnote of an app's request", () => {
    render(<PermissionCard bot="Otto" request={request(["always"], "Gmail")} onAnswer={() => {}} />);
    expect(screen.getByText("“Always allow” lets this bot use everything on Gmail without asking. You can take it back in its profile.")).toBeTruthy();
  });

  it.each([
    [12.5, "usd ", "$12.50"],
    [3, "XX1", "XX1 3.00"],
    ["twelve", "EUR", "EUR twelve"],
    [Number.NaN, "EUR", "EUR NaN"],
  ])("amount %s %j reads %s", (amount, currency, expected) => {
    expect(paymentAmountLabel(amount, currency, "en-US")).toBe(expected);
  });
});

describe("memory cards", () => {
  beforeEach(() => {
    localStorage.clear();
    resetMemoryCards();
  });
  const suggestion: MemoryCard = { kind: "memory_suggestion", call_id: "m1", memory: { id: "s1", content: "Likes tea", agent_id: "bot-1", replaces_id: "old-1" } };

  it("adds a new memory when the one it would replace is gone, and keeps its state when redrawn", async () => {
    const api: MemoryApi = {
      update: vi.fn().mockRejectedValue(new ApiError("NOT_FOUND", "Gone", 404)),
      add: vi.fn().mockResolvedValue({ id: "n1", content: "Likes tea" }),
      forget: vi.fn(),
    };
    const { unmount } = render(<MemorySuggestionCard bot="Otto" card={suggestion} memoryApi={api} />);
    expect(screen.getByText("Otto suggests changing a memory")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    await waitFor(() => expect(screen.getByText("Saved to memory")).toBeTruthy());
    expect(api.update).toHaveBeenCalledWith("old-1", "Likes tea");
    expect(api.add).toHaveBeenCalledWith("bot-1", { content: "Likes tea" });
    unmount();
    render(<MemorySuggestionCard bot="Otto" card={suggestion} memoryApi={api} />);
    expect(screen.getByText("Saved to memory")).toBeTruthy();
  });

  it.each([
    ["a service refusal", new ApiError("NOT_FOUND", "agent not found", 404), "Agent not found."],
    ["a bot that is gone", new ApiError("AGENT_NOT_FOUND", "agent not found", 404), "This bot isn't available anymore."],
    ["a plain failure", new Error("socket hang up"), DEFAULT_ERROR_TEXT],
  ])("shows the error sentence of %s on the card and leaves it open", async (_, failure, sentence) => {
    const api: MemoryApi = { update: vi.fn(), add: vi.fn().mockRejectedValue(failure), forget: vi.fn() };
    const fresh: MemoryCard = { kind: "memory_suggestion", call_id: "m2", memory: { id: "x1", content: "Uses metric", agent_id: "bot-gone" } };
    render(<MemorySuggestionCard bot="Otto" card={fresh} memoryApi={api} />);
    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(sentence));
    expect(screen.getByRole("button", { name: "Update" })).toBeTruthy();
  });

  it("does not offer a dismissed or accepted suggestion again in a new page; an open one stays open", async () => {
    const api: MemoryApi = { update: vi.fn(), add: vi.fn().mockResolvedValue({ id: "n2", content: "Likes maps" }), forget: vi.fn() };
    const card = (id: string, content: string): MemoryCard => ({ kind: "memory_suggestion", call_id: `c-${id}`, memory: { id, content, agent_id: "bot-1" } });
    const cards = () => (
      <>
        <MemorySuggestionCard bot="Otto" card={card("d1", "Likes tea")} memoryApi={api} />
        <MemorySuggestionCard bot="Otto" card={card("a1", "Likes maps")} memoryApi={api} />
        <MemorySuggestionCard bot="Otto" card={card("o1", "Likes jazz")} memoryApi={api} />
      </>
    );
    const first = render(cards());
    const [dismiss] = screen.getAllByRole("button", { name: "Not now" });
    fireEvent.click(dismiss!);
    fireEvent.click(screen.getAllByRole("button", { name: "Update" })[0]!);
    await waitFor(() => expect(screen.getByText("Saved to memory")).toBeTruthy());
    first.unmount();
    // A reload: the page's own memory of the cards is gone, the local storage is not.
    resetMemoryCards();
    render(cards());
    expect(screen.queryByText("Likes tea")).toBeNull();
    expect(screen.getByText("Saved to memory")).toBeTruthy();
    expect(screen.getAllByRole("group", { name: "Memory suggestion" }).map((g) => g.textContent?.includes("Not now"))).toEqual([false, true]);
  });

  it("draws one card per page, the later one", () => {
    const items = cardItems([
      { kind: "page", call_id: "a", page: { id: "p", title: "Old" } },
      { kind: "memory", call_id: "", memory: { id: "m", content: "x" } },
      { kind: "page", call_id: "b", page: { id: "p", title: "New" } },
    ]);
    expect(items.map((i) => i.key)).toEqual(["m", "b"]);
  });
});
