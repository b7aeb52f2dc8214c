// PDF pages drawn by pdf.js (its worker served from our own assets, no string evaluation). Only
// pages near the view hold a canvas; pages that scroll far away give theirs back, so a long
// document at high zoom costs a few pages of pixels, not all of them.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { PDFDocumentProxy, PDFPageProxy, RenderTask } from "pdfjs-dist";
import { fitScale, zoomStep } from "../../lib/files/index.js";
import { loadOnce } from "../content/lazy";
import { Button, cx, IconButton } from "../primitives/index.js";

export const PDF_MAX_PAGES = 50;
export const PDF_FAILED_TEXT = "This PDF couldn't be shown here. Download it or open it in your browser.";

const loadPdfjs = loadOnce(async () => {
  const [pdfjs, worker] = await Promise.all([import("pdfjs-dist"), import("pdfjs-dist/build/pdf.worker.min.mjs?url")]);
  pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
  return pdfjs;
});

type Scale = number | "width" | "page";

interface PageSize {
  width: number;
  height: number;
}

function PdfPage({ doc, number, count, scale, estimate, near }: { doc: PDFDocumentProxy; number: number; count: number; scale: number; estimate: PageSize; near: boolean }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  // The size of the last drawing, and the scale it was drawn at: after a change of scale a page
  // that is not drawn again yet takes its estimate at the new scale, not its old size.
  const [size, setSize] = useState<(PageSize & { scale: number }) | null>(null);
  useEffect(() => {
    const target = canvas.current;
    if (!target) return;
    if (!near) {
      // Far from the view: give the pixels back.
      target.width = 0;
      target.height = 0;
      return;
    }
    let task: RenderTask | null = null;
    let stopped = false;
    void doc.getPage(number).then((page: PDFPageProxy) => {
      if (stopped) return;
      const viewport = page.getViewport({ scale });
      const ratio = window.devicePixelRatio || 1;
      target.width = Math.floor(viewport.width * ratio);
      target.height = Math.floor(viewport.height * ratio);
      setSize({ width: viewport.width, height: viewport.height, scale });
      task = page.render({ canvas: target, viewport, transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0] });
      task.promise.catch(() => {});
    }, () => {});
    return () => {
      stopped = true;
      task?.cancel();
    };
  }, [doc, number, scale, near]);
  const shown = size?.scale === scale ? size : { width: estimate.width * scale, height: estimate.height * scale };
  return (
    <div className="vesko-pdf-page" data-page={number} style={{ width: shown.width, height: shown.height }}>
      <canvas ref={canvas} aria-label={`Page ${number} of ${count}`} role="img" style={{ width: shown.width, height: shown.height }} />
    </div>
  );
}

export default function PdfPreview({ url, name }: { url: string; name: string }) {
  const [doc, setDoc] = useState<{ url: string; doc: PDFDocumentProxy; first: PageSize } | null>(null);
  const [failed, setFailed] = useState(false);
  const [scale, setScale] = useState<Scale>("width");
  const [view, setView] = useState({ width: 0, height: 0 });
  const [near, setNear] = useState<ReadonlySet<number>>(new Set([1]));
  const [current, setCurrent] = useState(1);
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let ended = false;
    let opened: PDFDocumentProxy | null = null;
    setDoc(null);
    setFailed(false);
    void (async () => {
      try {
        const pdfjs = await loadPdfjs();
        const task = pdfjs.getDocument({ url, isEvalSupported: false });
        const loaded = await task.promise;
        opened = loaded;
        if (ended) return void loaded.destroy();
        const page = await loaded.getPage(1);
        const viewport = page.getViewport({ scale: 1 });
        if (!ended) setDoc({ url, doc: loaded, first: { width: viewport.width, height: viewport.height } });
      } catch {
        if (!ended) setFailed(true);
      }
    })();
    return () => {
      ended = true;
      void opened?.destroy();
    };
  }, [url]);

  useLayoutEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const measure = () => setView({ width: box.clientWidth, height: box.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [doc]);

  const count = doc?.doc.numPages ?? 0;
  const drawn = Math.min(count, PDF_MAX_PAGES);
  const actual = doc ? (typeof scale === "number" ? scale : fitScale(scale, view, doc.first)) : 1;

  // Pages within a screen of the view are near; only they hold canvases.
  useEffect(() => {
    const box = scroller.current;
    if (!box || !doc) return;
    const observer = new IntersectionObserver(
      (entries) =>
        setNear((before) => {
          const next = new Set(before);
          for (const entry of entries) {
            const number = Number((entry.target as HTMLElement).dataset.page);
            if (entry.isIntersecting) next.add(number);
            else next.delete(number);
          }
          return next;
        }),
      { root: box, rootMargin: "100% 0px" },
    );
    // A page drawn at a size other than its estimate moves the pages after it.
    const resized = new ResizeObserver(() => measureCurrentRef.current());
    for (const page of box.querySelectorAll(".vesko-pdf-page")) {
      observer.observe(page);
      resized.observe(page);
    }
    return () => {
      observer.disconnect();
      resized.disconnect();
    };
  }, [doc, drawn]);

  /** The current page: the last one whose top is at or above the middle of the view. */
  const measureCurrent = () => {
    const box = scroller.current;
    if (!box) return;
    const middle = box.getBoundingClientRect().top + box.clientHeight / 2;
    let page = 1;
    for (const el of box.querySelectorAll<HTMLElement>(".vesko-pdf-page")) {
      if (el.getBoundingClientRect().top <= middle) page = Number(el.dataset.page);
    }
    setCurrent(page);
  };

  // The pages move without a scroll when their scale or the view changes (fit page, zoom, a
  // resize): the counter follows the layout after every drawing, not only the last scroll.
  useLayoutEffect(measureCurrent);
  const measureCurrentRef = useRef(measureCurrent);
  measureCurrentRef.current = measureCurrent;

  const goTo = (page: number) => {
    const box = scroller.current;
    const el = box?.querySelector<HTMLElement>(`.vesko-pdf-page[data-page="${page}"]`);
    if (!box || !el) return;
    // From the layout itself: the page's offset parent need not be the scrolling box.
    const top = box.scrollTop + el.getBoundingClientRect().top - box.getBoundingClientRect().top;
    box.scrollTo({ top: top - 16, behavior: "smooth" });
  };

  if (failed) return <p role="alert" className="vesko-preview-error">{PDF_FAILED_TEXT}</p>;
  if (!doc) return <p className="vesko-preview-note vesko-preview-opening">Opening {name}…</p>;
  return (
    <div className="vesko-pdf">
      <div role="toolbar" aria-label="PDF" className="vesko-pdf-toolbar">
        <IconButton icon="arrow-left" label="Previous page" variant="ghost" size={28} iconSize={14} disabled={current <= 1} onClick={() => goTo(current - 1)} />
        <span aria-live="polite">
          {current} / {count}
        </span>
        <IconButton icon="arrow-right" label="Next page" variant="ghost" size={28} iconSize={14} disabled={current >= drawn} onClick={() => goTo(Math.min(current + 1, drawn))} />
        <span className="vesko-pdf-sep" />
        <Button variant="outline" size="sm" aria-label="Zoom out" onClick={() => setScale(zoomStep(actual, -1))}>
          −
        </Button>
        <span className="vesko-pdf-zoom">{Math.round(actual * 100)}%</span>
        <Button variant="outline" size="sm" aria-label="Zoom in" onClick={() => setScale(zoomStep(actual, 1))}>
          +
        </Button>
        <Button variant="outline" size="sm" className={cx(scale === "width" && "vesko-pdf-on")} aria-pressed={scale === "width"} onClick={() => setScale("width")}>
          Fit width
        </Button>
        <Button variant="outline" size="sm" className={cx(scale === "page" && "vesko-pdf-on")} aria-pressed={scale === "page"} onClick={() => setScale("page")}>
          Fit page
        </Button>
      </div>
      <div className="vesko-pdf-pages" ref={scroller} onScroll={measureCurrent}>
        {Array.from({ length: drawn }, (_, i) => (
          <PdfPage key={i + 1} doc={doc.doc} number={i + 1} count={count} scale={actual} estimate={doc.first} near={near.has(i + 1)} />
        ))}
        {count > PDF_MAX_PAGES && (
          <p className="vesko-preview-note">
            Showing the first {PDF_MAX_PAGES} of {count} pages; download the file for all of it.
          </p>
        )}
      </div>
    </div>
  );
}
