import { useEffect, useLayoutEffect, useRef } from "react";
import { cx } from "./basic";
import { Menu } from "./Menu";
import { useMenu } from "./useMenu";

/** One entry of a context menu; labels are unique within a menu. */
export interface MenuAction {
  label: string;
  run: () => void;
  /** Draws a divider line above the item. */
  separated?: boolean;
  /** Drawn in the stuck colour. */
  danger?: boolean;
}

const ITEM_HEIGHT = 40;
const EDGE = 16;
const WIDTH = 220;

/**
 * Where a context menu of `count` items opens for a pointer position: at the pointer, moved left
 * and up as far as needed to stay inside the window, and never past its top or left edge.
 */
export function contextMenuPosition(at: { x: number; y: number }, count: number, windowHeight: number, windowWidth = Infinity) {
  return {
    left: Math.max(0, Math.min(at.x, windowWidth - WIDTH - EDGE)),
    top: Math.max(0, Math.min(at.y, windowHeight - ITEM_HEIGHT * count - EDGE)),
  };
}

/**
 * A menu opened at the pointer (a right click). It is a `useMenu` menu without a trigger: it
 * opens as it mounts, takes the focus on its first item, follows the arrow keys, and calls
 * onClose when it closes for any reason (Escape, a press outside, Tab, a chosen action).
 */
export function ContextMenu({ at, label, actions, onClose }: { at: { x: number; y: number }; label: string; actions: readonly MenuAction[]; onClose: () => void }) {
  const menu = useMenu();
  const { open, toggle, close } = menu;
  const wasOpen = useRef(false);

  useLayoutEffect(() => {
    toggle();
    // Opens once, as it mounts; the owner unmounts it to close it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (open) wasOpen.current = true;
    else if (wasOpen.current) onClose();
  }, [open, onClose]);

  // Escape anywhere in the window closes it, also while the focus is elsewhere.
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, close]);

  return (
    <Menu menu={menu} label={label} width={WIDTH} style={contextMenuPosition(at, actions.length, window.innerHeight, window.innerWidth)}>
      {actions.map((action) => (
        <button
          key={action.label}
          type="button"
          role="menuitem"
          tabIndex={-1}
          className={cx("vk-menu-item", action.separated && "vk-menu-item-separated", action.danger && "vk-menu-item-danger")}
          onClick={() => menu.choose(action.run)}
        >
          {action.label}
        </button>
      ))}
    </Menu>
  );
}
