import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { playUiSound } from "../../lib/sounds/uiSounds";

export type MenuPlacement = "below" | "below-end" | "above-end" | "right-bottom" | "right";

type Box = { left: number; right: number; top: number; bottom: number };

/** The fixed position of a menu for its trigger's box. */
export function menuPosition(placement: MenuPlacement, box: Box, view: { width: number; height: number }): CSSProperties {
  switch (placement) {
    case "below":
      return { position: "fixed", top: box.bottom + 6, left: box.left };
    case "below-end":
      return { position: "fixed", top: box.bottom + 6, right: view.width - box.right };
    case "above-end":
      return { position: "fixed", bottom: view.height - box.top + 6, right: view.width - box.right };
    case "right-bottom":
      return { position: "fixed", bottom: view.height - box.bottom, left: box.right + 12 };
    case "right":
      return { position: "fixed", top: box.top, left: box.right + 12 };
  }
}

function enabledItems(menu: HTMLElement | null): HTMLElement[] {
  if (!menu) return [];
  return [...menu.querySelectorAll<HTMLElement>('[role^="menuitem"]')].filter(
    (item) => item.getAttribute("aria-disabled") !== "true",
  );
}

export interface MenuOptions {
  placement?: MenuPlacement;
  focusItem?: boolean;
}

/** The behaviour every pop-up menu shares: placement, focus, keys and closing. */
export function useMenu({ placement = "right", focusItem = true }: MenuOptions = {}) {
  const [open, setOpen] = useState(false);
  const [style, setStyle] = useState<CSSProperties>({ position: "fixed" });
  const triggerRef = useRef<HTMLElement | null>(null);
  const menuRef = useRef<HTMLElement | null>(null);

  const close = useCallback((returnFocus = true) => {
    setOpen(false);
    if (returnFocus) triggerRef.current?.focus();
  }, []);

  const toggle = useCallback(() => setOpen((was) => !was), []);

  useLayoutEffect(() => {
    if (!open) return;
    const box = triggerRef.current?.getBoundingClientRect();
    if (box) setStyle(menuPosition(placement, box, { width: window.innerWidth, height: window.innerHeight }));
    playUiSound("rise");
    if (focusItem) {
      const items = enabledItems(menuRef.current);
      const checked = items.find((item) => item.getAttribute("aria-checked") === "true");
      // A menu with nothing to choose (an empty list) takes the focus itself, so that Escape
      // and Tab still reach it.
      (checked ?? items[0] ?? menuRef.current)?.focus();
    }
  }, [open, placement, focusItem]);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (menuRef.current?.contains(target) || triggerRef.current?.contains(target))) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, [open]);

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      const items = enabledItems(menuRef.current);
      const at = items.indexOf(document.activeElement as HTMLElement);
      const go = (index: number) => {
        event.preventDefault();
        items[index]?.focus();
      };
      switch (event.key) {
        case "ArrowDown":
          if (items.length) go(at < 0 ? 0 : (at + 1) % items.length);
          else event.preventDefault();
          break;
        case "ArrowUp":
          if (items.length) go(at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length);
          else event.preventDefault();
          break;
        case "Home":
          if (items.length) go(0);
          break;
        case "End":
          if (items.length) go(items.length - 1);
          break;
        case "Escape":
          event.preventDefault();
          event.stopPropagation();
          close(true);
          break;
        case "Tab":
          close(false);
          break;
      }
    },
    [close],
  );

  const choose = useCallback(
    (action: () => void) => {
      close(false);
      action();
    },
    [close],
  );

  return { open, toggle, close, triggerRef, menuRef, style, onKeyDown, choose };
}
