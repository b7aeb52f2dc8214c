import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SelectionToolbar, toolbarPosition } from "./SelectionToolbar.js";

afterEach(() => {
  window.getSelection()?.removeAllRanges();
  cleanup();
});

function select(from: Node, to: Node) {
  const range = document.createRange();
  range.setStart(from, 0);
  range.setEnd(to, (to.textContent ?? "").length);
  const selection = window.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

function chat(onAsk = vi.fn(), onEdit = vi.fn()) {
  render(
    <SelectionToolbar onAsk={onAsk} onEdit={onEdit}>
      <div data-chat-role="user" data-chat-id="u1">
        <p>My own words</p>
      </div>
      <div data-chat-role="assistant" data-chat-id="a1">
        <p>The bot's words</p>
      </div>
    </SelectionToolbar>,
  );
  return { onAsk, onEdit };
}

describe("selection toolbar", () => {
  it("offers Ask, Copy and Edit inside one of the user's messages", () => {
    const { onEdit } = chat();
    const text = screen.getByText("My own words").firstChild!;
    select(text, text);
    fireEvent.mouseUp(screen.getByText("My own words"));
    const bar = screen.getByRole("toolbar", { name: "Selected text" });
    expect(bar.textContent).toBe("AskCopyEdit");
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    expect(onEdit).toHaveBeenCalledWith({ id: "u1", role: "user" });
    expect(screen.queryByRole("toolbar")).toBeNull();
  });

  it("offers no Edit for a selection across messages, and asks about it without a source", () => {
    const { onAsk } = chat();
    select(screen.getByText("My own words").firstChild!, screen.getByText("The bot's words").firstChild!);
    fireEvent.mouseUp(screen.getByText("The bot's words"));
    expect(screen.queryByRole("button", { name: "Edit" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Ask" }));
    expect(onAsk).toHaveBeenCalledWith(expect.stringContaining("My own words"), null);
  });

  it("closes on Escape", () => {
    chat();
    const text = screen.getByText("The bot's words").firstChild!;
    select(text, text);
    fireEvent.mouseUp(screen.getByText("The bot's words"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("toolbar")).toBeNull();
  });

  it.each([
    [{ left: 100, top: 300, bottom: 320, width: 200 }, { left: 120, top: 256, below: false }],
    [{ left: 100, top: 40, bottom: 60, width: 200 }, { left: 120, top: 68, below: true }],
    [{ left: 0, top: 300, bottom: 320, width: 10 }, { left: 12, top: 256, below: false }],
    [{ left: 990, top: 300, bottom: 320, width: 10 }, { left: 828, top: 256, below: false }],
  ])("places the bar for %j at %j", (box, expected) => {
    expect(toolbarPosition(box, 160, 1000)).toEqual(expected);
  });
});
