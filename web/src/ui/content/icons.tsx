// The callout glyphs and copy mark the content views draw, in the design system's icon frame.
// Marks the design system's `Icon` already has (check, expand, close) are drawn with it instead.

import type { ReactNode } from "react";
import { IconFrame } from "../Icon";

function Glyph({ size = 15, children }: { size?: number; children: ReactNode }) {
  return <IconFrame size={size}>{children}</IconFrame>;
}

export const InfoIcon = () => (
  <Glyph><circle cx="12" cy="12" r="9" /><path d="M12 11v5M12 8h.01" /></Glyph>
);
export const BulbIcon = () => (
  <Glyph><path d="M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3z" /></Glyph>
);
export const BubbleIcon = () => (
  <Glyph><path d="M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z" /><path d="M12 8v4M12 15h.01" /></Glyph>
);
export const TriangleIcon = () => (
  <Glyph><path d="M10.3 3.9 2.4 18a2 2 0 0 0 1.7 3h15.8a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z" /><path d="M12 9v4M12 17h.01" /></Glyph>
);
export const OctagonIcon = () => (
  <Glyph><path d="M7.9 2h8.2L22 7.9v8.2L16.1 22H7.9L2 16.1V7.9z" /><path d="M12 8v4M12 16h.01" /></Glyph>
);
export const CopyIcon = () => (
  <Glyph size={14}><rect x="9" y="9" width="12" height="12" rx="2" /><path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1" /></Glyph>
);
