import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Icon } from "../Icon";
import { CopyButton } from "./CopyButton";
import { renderDiagram } from "./engines";
import { keepClicksInPage } from "./links";

export interface DiagramBlockProps {
  text: string;
  /** The fence is still streaming: nothing is drawn yet. */
  open?: boolean;
  trailing?: ReactNode;
}

type Outcome = { text: string; svg: string } | { text: string; failed: true };

export const DIAGRAM_FAILED = "This diagram couldn't be drawn, so it's shown as text.";

function Svg({ svg, big = false }: { svg: string; big?: boolean }) {
  return (
    <div
      role="img"
      aria-label="Diagram"
      className={big ? "vesko-diagram vesko-diagram-big" : "vesko-diagram"}
      onClickCapture={keepClicksInPage}
      onAuxClickCapture={keepClicksInPage}
      // Sanitised by renderDiagram.
      dangerouslySetInnerHTML={{ __html: svg }}
    />
  );
}

function FullScreen({ svg, text, onClose }: { svg: string; text: string; onClose: () => void }) {
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const back = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      back?.focus();
    };
  }, [onClose]);
  // On the page's body: a message row clips what it draws, so the full view cannot live in it.
  return createPortal(
    <div className="vesko-diagram-dialog" role="dialog" aria-modal="true" aria-label="Diagram">
      <div className="vesko-diagram-dialog-header">
        <span>Diagram</span>
        <span className="vesko-spacer" />
        <CopyButton text={text} what="diagram" />
        <button ref={closeRef} type="button" className="vesko-icon-button" aria-label="Close" onClick={onClose}>
          <Icon name="close" size={16} />
        </button>
      </div>
      <div className="vesko-diagram-dialog-body">
        <Svg svg={svg} big />
      </div>
    </div>,
    document.body,
  );
}

/** A mermaid diagram, drawn once its fence has closed; its source when it cannot be drawn. */
export function DiagramBlock({ text, open = false, trailing }: DiagramBlockProps) {
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [showCode, setShowCode] = useState(false);
  const [full, setFull] = useState(false);
  const closeFull = useCallback(() => setFull(false), []);

  useEffect(() => {
    if (open) return;
    let live = true;
    renderDiagram(text).then(
      (svg) => live && setOutcome({ text, svg }),
      () => live && setOutcome({ text, failed: true }),
    );
    return () => {
      live = false;
    };
  }, [text, open]);

  const current = !open && outcome?.text === text ? outcome : null;
  const svg = current && "svg" in current ? current.svg : null;
  const failed = current !== null && "failed" in current;

  return (
    <figure className="vesko-figure">
      <figcaption className="vesko-figure-caption">
        <span className="vesko-codeblock-label">Diagram</span>
        <span className="vesko-spacer" />
        {svg ? (
          <>
            <button type="button" className="vesko-text-button" onClick={() => setShowCode((s) => !s)}>
              {showCode ? "Show diagram" : "Show code"}
            </button>
            <button
              type="button"
              className="vesko-icon-button"
              aria-label="Open full screen"
              title="Open full screen"
              onClick={() => setFull(true)}
            >
              <Icon name="expand" size={14} />
            </button>
          </>
        ) : null}
        <CopyButton text={text} what="diagram" />
      </figcaption>
      {svg && !showCode ? (
        <button
          type="button"
          className="vesko-diagram-open"
          aria-label="Diagram, open full screen"
          title="Open full screen"
          onClick={() => setFull(true)}
        >
          <Svg svg={svg} />
        </button>
      ) : (
        <>
          <pre className="vesko-code vesko-figure-source">
            <code>
              {text}
              {trailing}
            </code>
          </pre>
          {failed ? <p className="vesko-figure-note">{DIAGRAM_FAILED}</p> : null}
          {!open && !current ? <p className="vesko-figure-note">Drawing…</p> : null}
        </>
      )}
      {svg && !showCode ? trailing : null}
      {full && svg ? <FullScreen svg={svg} text={text} onClose={closeFull} /> : null}
    </figure>
  );
}
