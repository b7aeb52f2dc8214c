import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContextMenu, contextMenuPosition } from "./ContextMenu";

afterEach(cleanup);

const focused = () => (document.activeElement as HTMLElement | null)?.textContent;

function open(onClose = vi.fn(), run = vi.fn()) {
  render(
    <>
      <button>Outside</button>
      <ContextMenu
        at={{ x: 40, y: 50 }}
        label="Juno actions"
        actions={[{ label: "Pin to top", run }, { label: "Rename", separated: true, run: () => {} }, { label: "Delete", danger: true, run: () => {} }]}
        onClose={onClose}
      />
    </>,
  );
  return { onClose, run, menu: screen.getByRole("menu", { name: "Juno actions" }) };
}

describe("ContextMenu", () => {
  it("focuses its first item on open and wraps with the arrows; items are out of the Tab order", () => {
    const { menu } = open();
    expect(focused()).toBe("Pin to top");
    fireEvent.keyDown(menu, { key: "ArrowUp" });
    expect(focused()).toBe("Delete");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(focused()).toBe("Pin to top");
    expect(screen.getAllByRole("menuitem").every((item) => item.tabIndex === -1)).toBe(true);
  });

  it.each([
    ["Escape in the menu", () => fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" })],
    ["Escape elsewhere in the window", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("Outside"))],
  ])("closes on %s", (_, act) => {
    const { onClose } = open();
    act();
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("closes, then runs the chosen action once", () => {
    const { onClose, run } = open();
    fireEvent.click(screen.getByRole("menuitem", { name: "Pin to top" }));
    expect(run).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("opens at the pointer and stays above the window's bottom", () => {
    expect(contextMenuPosition({ x: 10, y: 100 }, 3, 800)).toEqual({ left: 10, top: 100 });
    expect(contextMenuPosition({ x: 10, y: 700 }, 3, 800)).toEqual({ left: 10, top: 800 - 120 - 16 });
  });
});
