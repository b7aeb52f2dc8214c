// The widths of the dashboard's resizable list columns and when they collapse.

export const COLLAPSED_WIDTH = 68;

export interface PanelLimits {
  min: number;
  max: number;
  collapseBelow: number;
}

export const panelSections = {
  approvals: { min: 300, max: 560, collapseBelow: 200 },
  marketplace: { min: 180, max: 360, collapseBelow: 130 },
  settings: { min: 200, max: 380, collapseBelow: 140 },
} as const satisfies Record<string, PanelLimits>;

export type PanelSection = keyof typeof panelSections;

/** What a reported drag width does to a column: collapse it, or open it at no less than its minimum. */
export function applyPanelWidth(section: PanelSection, reported: number): { collapsed: boolean; width?: number } {
  const limits = panelSections[section];
  if (reported < limits.collapseBelow) return { collapsed: true };
  return { collapsed: false, width: Math.min(limits.max, Math.max(limits.min, reported)) };
}

/** A drag width clamped to a column's range. */
export function clampWidth(width: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, width));
}
