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

  it.each([
    { name: "at the pointer", at: { x: 10, y: 100 }, expected: { left: 10, top: 100 } },
    { name: "moved up near the bottom edge", at: { x: 10, y: 700 }, expected: { left: 10, top: 800 - 3 * 40 - 16 } },
    { name: "moved left near the right edge", at: { x: 1190, y: 100 }, expected: { left: 1200 - 220 - 16, top: 100 } },
    { name: "moved both ways in the corner", at: { x: 1199, y: 799 }, expected: { left: 964, top: 664 } },
    { name: "kept on screen in a tiny window", at: { x: 100, y: 100 }, size: [100, 100], expected: { left: 0, top: 0 } },
  ])("opens $name", ({ at, size = [800, 1200], expected }) => {
    expect(contextMenuPosition(at, 3, size[0]!, size[1]!)).toEqual(expected);
  });

  it("is placed inside the window when opened at its bottom right corner", () => {
    render(<ContextMenu at={{ x: window.innerWidth - 5, y: window.innerHeight - 5 }} label="Corner" actions={[{ label: "One", run: () => {} }, { label: "Two", run: () => {} }]} onClose={() => {}} />);
    const menu = screen.getByRole("menu", { name: "Corner" });
    expect(parseFloat(menu.style.left)).toBe(window.innerWidth - 220 - 16);
    expect(parseFloat(menu.style.top)).toBe(window.innerHeight - 2 * 40 - 16);
  });
});
