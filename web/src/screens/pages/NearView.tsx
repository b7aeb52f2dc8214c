// A part of a long page drawn only while it is near the visible part of its scroll area (the
// closest element marked data-scroll-root, else the window) (or
// while it must be, such as the one being edited); elsewhere an empty block of its last drawn
// height stands in, so a page of thousands of lines keeps few elements and typing stays quick.
import { useEffect, useRef, useState, type ReactNode } from "react";

/** How far beyond the visible part things are drawn, so scrolling never shows a gap. */
const MARGIN = "1200px 0px";

export function NearView({ estimate, always = false, first = false, className, children }: { estimate: number; always?: boolean; first?: boolean; className?: string; children: () => ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const height = useRef(estimate);
  // Without the observer (tests) everything is drawn; with it, the first part at once.
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined" || first);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    // Measured against the scroll area itself: the margin reaches past its clipped edges.
    const root = el.closest("[data-scroll-root]");
    const observer = new IntersectionObserver(([entry]) => {
      if (!entry) return;
      if (!entry.isIntersecting && el.offsetHeight > 0) height.current = el.offsetHeight;
      setNear(entry.isIntersecting);
    }, { root, rootMargin: MARGIN });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const drawn = near || always;
  return (
    <div ref={box} className={className} style={drawn ? undefined : { height: height.current }}>
      {drawn ? children() : null}
    </div>
  );
}
