import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { UserNotification } from "../../lib/api/records.js";
import type { PaletteCommand } from "../../lib/notifications/index.js";
import { CommandPalette } from "./CommandPalette.js";
import { NotificationsMenu, NotificationToasts } from "./Notifications.js";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const command = (id: string, group: PaletteCommand["group"], label: string, run = vi.fn()): PaletteCommand => ({ id, group, label, run });

describe("CommandPalette", () => {
  it("moves with the arrows without passing the ends, runs with Enter and closes", () => {
    const second = vi.fn();
    const onClose = vi.fn();
    const commands = [command("a", "Actions", "First"), command("b", "Go to", "Second", second), command("c", "Go to", "Third")];
    render(<CommandPalette commands={commands} paused onClose={onClose} />);
    const search = screen.getByLabelText("Search or run a command");
    expect(document.activeElement).toBe(search);
    expect(screen.getByText("Every bot is paused. Nothing will run until you resume.")).toBeTruthy();
    expect(screen.getAllByText("Go to")).toHaveLength(1);
    fireEvent.keyDown(search, { key: "ArrowUp" });
    fireEvent.keyDown(search, { key: "ArrowDown" });
    expect(screen.getByRole("option", { selected: true }).textContent).toContain("Second");
    fireEvent.keyDown(search, { key: "Enter" });
    expect(second).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("scrolls the active row into view as the keys move it, and closes on Escape", () => {
    const scrolled: string[] = [];
    // The test document has no layout, so it has no scrolling of its own either.
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.textContent ?? "");
    };
    const onClose = vi.fn();
    const commands = Array.from({ length: 30 }, (_, i) => command(`c${i}`, "Go to", `Row ${i}`));
    render(<CommandPalette commands={commands} paused={false} onClose={onClose} />);
    const search = screen.getByLabelText("Search or run a command");
    for (let i = 0; i < 12; i += 1) fireEvent.keyDown(search, { key: "ArrowDown" });
    expect(scrolled.at(-1)).toContain("Row 12");
    fireEvent.keyDown(search, { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  it("says when nothing matches, and typing makes the first row active again", () => {
    render(<CommandPalette commands={[command("a", "Actions", "Alpha"), command("b", "Actions", "Beta")]} paused={false} onClose={() => {}} />);
    const search = screen.getByLabelText("Search or run a command");
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.change(search, { target: { value: "a" } });
    expect(screen.getByRole("option", { selected: true }).textContent).toContain("Alpha");
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("Nothing matches “zzz”.")).toBeTruthy();
  });
});

const note = (id: string, over: Partial<UserNotification> = {}): UserNotification => ({
  id, kind: "approval", title: `Title ${id}`, body: "Body", agent_id: null, org_id: null, data: {}, read_at: null, created_at: "2026-01-01T10:00:00Z", ...over,
});

describe("notifications", () => {
  it("labels the bell with the unread count and caps the badge at 99", () => {
    render(<NotificationsMenu notifications={[]} unread={150} loaded error={undefined} hasMore={false} loadingMore={false} loadMore={() => {}} markAllRead={() => {}} onOpen={() => {}} />);
    const bell = screen.getByRole("button", { name: "Notifications, 150 unread" });
    expect(bell.textContent).toContain("99");
    fireEvent.click(bell);
    expect(screen.getByText("Nothing yet. You'll hear here when a bot needs you, gets stuck or sends its summary.")).toBeTruthy();
  });

  it("shows the load failure, and opens an item closing the menu", () => {
    const onOpen = vi.fn();
    const { rerender } = render(<NotificationsMenu notifications={[]} unread={0} loaded={false} error={new Error("x")} hasMore={false} loadingMore={false} loadMore={() => {}} markAllRead={() => {}} onOpen={onOpen} />);
    fireEvent.click(screen.getByRole("button", { name: "Notifications" }));
    expect(screen.getByText("Couldn't load notifications.")).toBeTruthy();
    rerender(<NotificationsMenu notifications={[note("1")]} unread={1} loaded error={undefined} hasMore loadingMore loadMore={() => {}} markAllRead={() => {}} onOpen={onOpen} />);
    expect((screen.getByRole("button", { name: "Loading…" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByLabelText("Unread")).toBeTruthy();
    fireEvent.click(screen.getByRole("menuitem", { name: /Title 1/ }));
    expect(onOpen).toHaveBeenCalledWith(expect.objectContaining({ id: "1" }));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("removes a toast 6,000 ms after it appeared", () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<NotificationToasts toasts={[note("1")]} onOpen={() => {}} onDismiss={onDismiss} />);
    act(() => vi.advanceTimersByTime(5_999));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledWith("1");
  });
});
