import type { CSSProperties, ReactNode } from "react";
import { cx } from "./basic";
import type { useMenu } from "./useMenu";

export type MenuState = ReturnType<typeof useMenu>;

/** Binds a trigger element to a menu's state: the reference, the toggle and the popup flags. */
export function menuTrigger(menu: MenuState) {
  return {
    ref: (el: HTMLElement | null) => void (menu.triggerRef.current = el),
    "aria-haspopup": "menu" as const,
    "aria-expanded": menu.open,
    onClick: menu.toggle,
  };
}

/** The pop-up box of a `useMenu` menu in the shared look, shown while the menu is open. */
export function Menu({ menu, label, width, className, style, children }: { menu: MenuState; label: string; width?: number; className?: string; style?: CSSProperties; children: ReactNode }) {
  if (!menu.open) return null;
  return (
    <div
      ref={(el) => void (menu.menuRef.current = el)}
      role="menu"
      aria-label={label}
      tabIndex={-1}
      className={cx("vk-menu", className)}
      style={{ ...menu.style, ...(width ? { width } : {}), ...style }}
      onKeyDown={menu.onKeyDown}
    >
      {children}
    </div>
  );
}
