import { useLayoutEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { playUiSound } from "../../lib/sounds/uiSounds";
import { Icon, type IconName } from "../Icon";
import { cx } from "./basic";

const GAP = 10;
const EDGE = 8;

export interface TooltipPlacement {
  left: number;
  top: number;
}

/**
 * Where a tooltip of `tip` size goes for an anchor box: 10 px right of the anchor, centred on it
 * vertically; near a window edge it moves to the anchor's left side or slides back inside.
 */
export function placeTooltip(
  anchor: { left: number; right: number; top: number; bottom: number },
  tip: { width: number; height: number },
  view: { width: number; height: number },
): TooltipPlacement {
  let left = anchor.right + GAP;
  if (left + tip.width > view.width - EDGE) {
    const before = anchor.left - GAP - tip.width;
    left = before >= EDGE ? before : view.width - EDGE - tip.width;
  }
  left = Math.max(EDGE, left);
  const centre = (anchor.top + anchor.bottom) / 2;
  const top = Math.min(Math.max(EDGE, centre - tip.height / 2), Math.max(EDGE, view.height - EDGE - tip.height));
  return { left, top };
}

type Anchor = { left: number; right: number; top: number; bottom: number };

export function Tooltip({ label, disabled = false, children }: { label: string; disabled?: boolean; children: ReactElement }) {
  const [anchor, setAnchor] = useState<Anchor | null>(null);
  const [place, setPlace] = useState<TooltipPlacement | null>(null);
  const wrapper = useRef<HTMLSpanElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const open = anchor !== null && !disabled;

  const show = () => {
    const child = wrapper.current?.firstElementChild ?? wrapper.current;
    if (!child || disabled) return;
    const box = child.getBoundingClientRect();
    if (anchor === null) playUiSound("rise");
    setAnchor({ left: box.left, right: box.right, top: box.top, bottom: box.bottom });
  };
  const hide = () => {
    setAnchor(null);
    setPlace(null);
  };

  useLayoutEffect(() => {
    if (!open || !tip.current) return;
    const size = tip.current.getBoundingClientRect();
    setPlace(placeTooltip(anchor, { width: size.width, height: size.height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [open, anchor]);

  return (
    <span
      ref={wrapper}
      className="vk-tooltip-anchor"
      data-own-hover-sound=""
      onMouseEnter={show}
      onFocus={show}
      onMouseLeave={hide}
      onBlur={hide}
      onMouseDown={hide}
    >
      {children}
      {open
        ? createPortal(
            <div
              ref={tip}
              role="tooltip"
              className="vk-tooltip"
              style={place ? { left: place.left, top: place.top } : { left: anchor.right + GAP, top: anchor.top, visibility: "hidden" }}
            >
              {label}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}

/** A rail button with its tooltip; `badge` sits over its corner. */
export function RailButton({
  icon,
  label,
  active = false,
  onClick,
  iconSize = 18,
  badge,
}: {
  icon: IconName;
  label: string;
  active?: boolean;
  onClick?: () => void;
  iconSize?: number;
  badge?: ReactNode;
}) {
  return (
    <Tooltip label={label}>
      <button type="button" aria-label={label} aria-current={active ? "page" : undefined} className={cx("vk-rail-button", active && "vk-rail-button-active")} onClick={onClick}>
        <Icon name={icon} size={iconSize} />
        {badge}
      </button>
    </Tooltip>
  );
}
