// What a chart or a diagram fence shows before it can be drawn: while it is still streaming,
// and while its drawing code loads (charts and diagrams are their own chunks, loaded the first
// time a reply holds one). Each has the size and caption of what replaces it.

import type { ReactNode } from "react";
import { CopyButton } from "./CopyButton";

export function ChartPending({ trailing }: { trailing?: ReactNode }) {
  return (
    <figure className="vesko-figure">
      <figcaption className="vesko-figure-caption">
        <span className="vesko-codeblock-label">Chart</span>
      </figcaption>
      <div className="vesko-chart-pending">
        <span className="vesko-shimmer">Drawing the chart…</span>
        {trailing}
      </div>
    </figure>
  );
}

/** The diagram's source under its caption, as the diagram shows until it is drawn. */
export function DiagramPending({ text, drawing, trailing }: { text: string; drawing: boolean; trailing?: ReactNode }) {
  return (
    <figure className="vesko-figure">
      <figcaption className="vesko-figure-caption">
        <span className="vesko-codeblock-label">Diagram</span>
        <span className="vesko-spacer" />
        <CopyButton text={text} what="diagram" />
      </figcaption>
      <pre className="vesko-code vesko-figure-source">
        <code>
          {text}
          {trailing}
        </code>
      </pre>
      {drawing ? <p className="vesko-figure-note">Drawing…</p> : null}
    </figure>
  );
}
