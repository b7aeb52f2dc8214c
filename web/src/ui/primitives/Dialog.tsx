import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { cx } from "./basic";
import { isTopDialog, pushDialog, takeDialogRank } from "./dialogStack";

export interface DialogProps {
  label: string;
  onClose: () => void;
  align?: "center" | "top";
  dismissOnBackdrop?: boolean;
  dismissOnEscape?: boolean;
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * A modal box. It takes the focus when it opens and gives it back to whatever had it when it
 * closes; Tab stays inside it. Escape and a press on the backdrop close only the topmost dialog.
 */
export function Dialog({
  label,
  onClose,
  align = "center",
  dismissOnBackdrop = true,
  dismissOnEscape = true,
  className,
  style,
  children,
}: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const [rank] = useState(takeDialogRank);
  const latest = useRef({ onClose, dismissOnEscape });
  latest.current = { onClose, dismissOnEscape };

  // Taken while rendering, so a dialog that opens together with one nested inside it still
  // remembers the element focused before either of them.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  useLayoutEffect(() => {
    const remove = pushDialog(rank);
    if (box.current && isTopDialog(rank) && !box.current.contains(document.activeElement)) box.current.focus();
    return () => {
      remove();
      // Give the focus back only when it is still inside the closing dialog (or lost to the body).
      const active = document.activeElement;
      if (opener && opener.isConnected && (!active || active === document.body || box.current?.contains(active))) {
        opener.focus();
      }
    };
  }, [rank, opener]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !isTopDialog(rank) || !latest.current.dismissOnEscape) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current.onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [rank]);

  const trapTab = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab" || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) {
      event.preventDefault();
      box.current.focus();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === box.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return createPortal(
    <div
      className={cx("vk-backdrop", align === "top" ? "vk-backdrop-top" : "vk-backdrop-center")}
      data-testid="dialog-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && dismissOnBackdrop && isTopDialog(rank)) onClose();
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className={cx("vk-dialog", className)}
        style={style}
        onKeyDown={trapTab}
        onMouseDown={(event) => event.stopPropagation()}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
