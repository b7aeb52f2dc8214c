import { useEffect, useState } from "react";
import { renderMath } from "./engines";

export interface MathBlockProps {
  tex: string;
  display?: boolean;
}

interface Rendered {
  tex: string;
  display: boolean;
  html: string;
}

/**
 * TeX drawn by the math engine. Until the engine has loaded, or when it cannot load, the TeX
 * shows as code. The markup is sanitised before it is inserted.
 */
export function MathBlock({ tex, display = false }: MathBlockProps) {
  const [rendered, setRendered] = useState<Rendered | null>(null);

  useEffect(() => {
    let live = true;
    renderMath(tex, display).then(
      (html) => {
        if (live) setRendered({ tex, display, html });
      },
      () => {
        // The engine did not load: the TeX stays as code; a later block tries again.
      },
    );
    return () => {
      live = false;
    };
  }, [tex, display]);

  const current = rendered && rendered.tex === tex && rendered.display === display ? rendered : null;
  if (!current) {
    return display ? (
      <pre className="vesko-math-source">
        <code>{tex}</code>
      </pre>
    ) : (
      <code className="vesko-inline-code">{tex}</code>
    );
  }
  const Tag = display ? "div" : "span";
  return (
    <Tag
      className={display ? "vesko-math vesko-math-display" : "vesko-math"}
      // Sanitised by renderMath.
      dangerouslySetInnerHTML={{ __html: current.html }}
    />
  );
}
