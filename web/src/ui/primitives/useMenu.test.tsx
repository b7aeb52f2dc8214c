import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Menu as MenuBox, menuTrigger } from "./Menu";
import { menuPosition, useMenu } from "./useMenu";

afterEach(cleanup);

function Menu({ items, onPick = () => undefined }: { items: Array<{ label: string; disabled?: boolean; checked?: boolean }>; onPick?: (label: string) => void }) {
  const menu = useMenu({ placement: "below" });
  return (
    <>
      <button ref={(el) => void (menu.triggerRef.current = el)} onClick={menu.toggle}>
        Sort
      </button>
      <button>Elsewhere</button>
      {menu.open ? (
        <div role="menu" ref={(el) => void (menu.menuRef.current = el)} style={menu.style} onKeyDown={menu.onKeyDown}>
          {items.map((item) => (
            <button
              key={item.label}
              role={item.checked === undefined ? "menuitem" : "menuitemradio"}
              aria-checked={item.checked}
              aria-disabled={item.disabled ? "true" : undefined}
              onClick={() => menu.choose(() => onPick(item.label))}
            >
              {item.label}
            </button>
          ))}
        </div>
      ) : null}
    </>
  );
}

const focused = () => (document.activeElement as HTMLElement | null)?.textContent;

describe("useMenu", () => {
  it("moves through enabled items with wrapping, Home and End", async () => {
    const user = userEvent.setup();
    render(<Menu items={[{ label: "Name", disabled: true }, { label: "Newest" }, { label: "Oldest" }, { label: "Size" }]} />);
    await user.click(screen.getByText("Sort"));
    expect(focused()).toBe("Newest");
    await user.keyboard("{ArrowDown}");
    expect(focused()).toBe("Oldest");
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(focused()).toBe("Newest");
    await user.keyboard("{ArrowUp}");
    expect(focused()).toBe("Size");
    await user.keyboard("{Home}");
    expect(focused()).toBe("Newest");
    await user.keyboard("{End}");
    expect(focused()).toBe("Size");
  });

  it("focuses the checked item first", async () => {
    const user = userEvent.setup();
    render(<Menu items={[{ label: "A", checked: false }, { label: "B", checked: true }]} />);
    await user.click(screen.getByText("Sort"));
    expect(focused()).toBe("B");
  });

  it("takes no focus into a menu whose items are all disabled", async () => {
    const user = userEvent.setup();
    render(<Menu items={[{ label: "A", disabled: true }, { label: "B", disabled: true }]} />);
    await user.click(screen.getByText("Sort"));
    expect(focused()).toBe("Sort");
    fireEvent.keyDown(screen.getByRole("menu"), { key: "ArrowDown" });
    expect(focused()).toBe("Sort");
  });

  it("closes on Escape with the focus back on the trigger", async () => {
    const user = userEvent.setup();
    render(<Menu items={[{ label: "A" }]} />);
    await user.click(screen.getByText("Sort"));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(focused()).toBe("Sort");
  });

  it("closes on Tab and on a press outside without taking the focus", async () => {
    const user = userEvent.setup();
    render(<Menu items={[{ label: "A" }]} />);
    await user.click(screen.getByText("Sort"));
    await user.keyboard("{Tab}");
    expect(screen.queryByRole("menu")).toBeNull();
    await user.click(screen.getByText("Sort"));
    fireEvent.mouseDown(screen.getByText("Elsewhere"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("runs the chosen action after closing", async () => {
    const user = userEvent.setup();
    const onPick = vi.fn();
    render(<Menu items={[{ label: "A" }]} onPick={onPick} />);
    await user.click(screen.getByText("Sort"));
    await user.click(screen.getByText("A"));
    expect(onPick).toHaveBeenCalledWith("A");
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("menuPosition", () => {
  const box = { left: 100, right: 140, top: 200, bottom: 230 };
  const view = { width: 1000, height: 800 };
  it.each([
    ["below", { top: 236, left: 100 }],
    ["below-end", { top: 236, right: 860 }],
    ["above-end", { bottom: 606, right: 860 }],
    ["right-bottom", { bottom: 570, left: 152 }],
    ["right", { top: 200, left: 152 }],
  ] as const)("%s", (placement, expected) => {
    expect(menuPosition(placement, box, view)).toEqual({ position: "fixed", ...expected });
  });
});

describe("the shared menu box", () => {
  function Notes() {
    const menu = useMenu({ placement: "below" });
    return (
      <>
        <button {...menuTrigger(menu)}>Notes</button>
        <MenuBox menu={menu} label="Notes">
          <p>Nothing yet.</p>
        </MenuBox>
      </>
    );
  }

  it("takes the focus itself when it has no item, so Escape still closes it", async () => {
    const user = userEvent.setup();
    render(<Notes />);
    await user.click(screen.getByText("Notes"));
    expect(document.activeElement).toBe(screen.getByRole("menu", { name: "Notes" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(focused()).toBe("Notes");
  });
});
