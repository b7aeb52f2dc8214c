import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { cx } from "./basic";
import { applyPanelWidth, clampWidth, COLLAPSED_WIDTH, panelSections, type PanelSection } from "./panelLayout";

export interface ResizeRange {
  min: number;
  max: number;
}

/** Dragging a column's edge: reports widths clamped to the range until the mouse is released. */
export function useResizeDrag(side: "left" | "right", range: ResizeRange, onWidth: (width: number) => void) {
  return useCallback(
    (event: React.MouseEvent<HTMLElement>) => {
      const parent = event.currentTarget.parentElement?.parentElement;
      if (!parent || event.button !== 0) return;
      event.preventDefault();
      const box = parent.getBoundingClientRect();
      const body = document.body.style;
      const before = { cursor: body.cursor, userSelect: body.userSelect };
      body.cursor = "col-resize";
      body.userSelect = "none";
      const onMove = (move: MouseEvent) => {
        const raw = side === "left" ? move.clientX - box.left : box.right - move.clientX;
        onWidth(clampWidth(raw, range.min, range.max));
      };
      const onUp = () => {
        body.cursor = before.cursor;
        body.userSelect = before.userSelect;
        window.removeEventListener("mousemove", onMove);
        window.removeEventListener("mouseup", onUp);
      };
      window.addEventListener("mousemove", onMove);
      window.addEventListener("mouseup", onUp);
    },
    [side, range.min, range.max, onWidth],
  );
}

export function ResizeHandle({ side, onMouseDown }: { side: "left" | "right"; onMouseDown: (event: React.MouseEvent<HTMLElement>) => void }) {
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      title="Drag to resize"
      className={cx("vk-resize-handle", side === "left" ? "vk-resize-handle-right-edge" : "vk-resize-handle-left-edge")}
      onMouseDown={onMouseDown}
    />
  );
}

export interface ResizablePanelProps {
  side: "left" | "right";
  width: number;
  onWidthChange?: (width: number) => void;
  resizable?: ResizeRange;
  tone?: "bg" | "surface";
  as?: "aside" | "div" | "nav" | "section";
  label?: string;
  dragRegion?: boolean;
  className?: string;
  children?: ReactNode;
}

export function ResizablePanel({ side, width, onWidthChange, resizable, tone = "bg", as = "aside", label, dragRegion, className, children }: ResizablePanelProps) {
  const [ownWidth, setOwnWidth] = useState(width);
  const shown = onWidthChange ? width : ownWidth;
  const report = onWidthChange ?? setOwnWidth;
  const onDown = useResizeDrag(side, resizable ?? { min: shown, max: shown }, report);
  const Element = as;
  return (
    <Element
      aria-label={label}
      className={cx("vk-panel", `vk-panel-${side}`, `vk-panel-${tone}`, className)}
      style={{ width: shown }}
      {...(dragRegion ? { "data-drag-region": "" } : {})}
    >
      {children}
      {resizable ? <ResizeHandle side={side} onMouseDown={onDown} /> : null}
    </Element>
  );
}

interface PanelState {
  widths: Partial<Record<PanelSection, number>>;
  collapsed: Partial<Record<PanelSection, boolean>>;
}

interface PanelLayoutValue extends PanelState {
  setWidth: (section: PanelSection, width: number) => void;
  setCollapsed: (section: PanelSection, collapsed: boolean) => void;
}

const PanelLayoutContext = createContext<PanelLayoutValue | null>(null);

/** The dashboard's starting widths of the list columns. */
export const defaultPanelWidths: Partial<Record<PanelSection, number>> = { approvals: 380, marketplace: 220, settings: 240 };

/** Holds each section's list column width and collapsed flag for the dashboard. */
export function PanelLayout({ initialWidths = defaultPanelWidths, children }: { initialWidths?: Partial<Record<PanelSection, number>>; children: ReactNode }) {
  const [state, setState] = useState<PanelState>({ widths: initialWidths, collapsed: {} });
  const value = useMemo<PanelLayoutValue>(
    () => ({
      ...state,
      setWidth: (section, width) => setState((s) => ({ ...s, widths: { ...s.widths, [section]: width } })),
      setCollapsed: (section, collapsed) => setState((s) => ({ ...s, collapsed: { ...s.collapsed, [section]: collapsed } })),
    }),
    [state],
  );
  return <PanelLayoutContext.Provider value={value}>{children}</PanelLayoutContext.Provider>;
}

/** A section's list column settings: collapsed at 68 px, dragged from 68 px to the section's maximum. */
export function usePanelLayout(section: PanelSection, fallbackWidth: number) {
  const layout = useContext(PanelLayoutContext);
  const limits = panelSections[section];
  const collapsed = layout?.collapsed[section] ?? false;
  const stored = layout?.widths[section] ?? fallbackWidth;
  const onWidthChange = useCallback(
    (reported: number) => {
      if (!layout) return;
      const next = applyPanelWidth(section, reported);
      layout.setCollapsed(section, next.collapsed);
      if (next.width !== undefined) layout.setWidth(section, next.width);
    },
    [layout, section],
  );
  const setCollapsed = useCallback((value: boolean) => layout?.setCollapsed(section, value), [layout, section]);
  if (!layout) return { collapsed: false, width: fallbackWidth, resizable: undefined, onWidthChange: undefined, setCollapsed };
  return {
    collapsed,
    width: collapsed ? COLLAPSED_WIDTH : stored,
    resizable: { min: COLLAPSED_WIDTH, max: limits.max },
    onWidthChange,
    setCollapsed,
  };
}
