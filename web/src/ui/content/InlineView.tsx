import type { MouseEvent } from "react";
import { isSafeHref, type InlinePart } from "../../lib/markdown";
import { openContentLink } from "./links";
import { MathBlock } from "./MathBlock";

function Part({ part }: { part: InlinePart }) {
  switch (part.type) {
    case "text":
      return <>{part.text}</>;
    case "code":
      return <code className="vesko-inline-code">{part.text}</code>;
    case "math":
      return <MathBlock tex={part.tex} />;
    case "bold":
      return (
        <strong>
          <InlineView parts={part.children} />
        </strong>
      );
    case "italic":
      return (
        <em>
          <InlineView parts={part.children} />
        </em>
      );
    case "link": {
      // Parts may come from anywhere; an address that is not http, https or mailto is text.
      if (!isSafeHref(part.href)) return <>{part.text}</>;
      // Every click is taken over, the middle button's too, so the page itself never follows it.
      const open = (e: MouseEvent<HTMLAnchorElement>) => {
        e.preventDefault();
        if (e.button === 0 || e.button === 1) openContentLink(part.href);
      };
      return (
        <a className="vesko-link" href={part.href} rel="noopener noreferrer" onClick={open} onAuxClick={open}>
          {part.text}
        </a>
      );
    }
  }
}

/** Inline parts as text, code chips, math, emphasis and links that open in the browser. */
export function InlineView({ parts }: { parts: readonly InlinePart[] }) {
  return (
    <>
      {parts.map((part, i) => (
        <Part key={i} part={part} />
      ))}
    </>
  );
}
