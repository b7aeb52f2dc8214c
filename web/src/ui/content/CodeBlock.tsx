import { useEffect, useState, type ReactNode } from "react";
import { highlighterLanguage, languageLabel } from "../../lib/markdown";
import { CopyButton } from "./CopyButton";
import { highlightCode, type CodeToken } from "./engines";

export interface CodeBlockProps {
  language: string;
  text: string;
  trailing?: ReactNode;
}

const COLLAPSE_LINES = 20;

interface Highlight {
  code: string;
  language: string;
  lines: CodeToken[][];
}

export function isDiffLanguage(language: string): boolean {
  const w = language.trim().toLowerCase();
  return w === "diff" || w === "patch";
}

function isFileLine(line: string): boolean {
  return /^(\+\+\+|---)\s/.test(line);
}

/** Added and removed lines of a diff, not counting its file header lines. */
export function diffCounts(text: string): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const line of text.split("\n")) {
    if (isFileLine(line)) continue;
    if (line.startsWith("+")) added++;
    else if (line.startsWith("-")) removed++;
  }
  return { added, removed };
}

function diffLineClass(line: string): string {
  if (isFileLine(line)) return "vesko-diff-file";
  if (line.startsWith("+")) return "vesko-diff-add";
  if (line.startsWith("-")) return "vesko-diff-remove";
  if (line.startsWith("@@")) return "vesko-diff-hunk";
  return "vesko-diff-same";
}

/**
 * Keeps the newest highlight whose code the current text still begins with. Every text change
 * asks again; an answer for an older text is dropped, so a streaming block keeps its
 * highlighted start and grows in plain text until the longer text is highlighted.
 */
function useHighlight(text: string, language: string, enabled: boolean): Highlight | null {
  const [result, setResult] = useState<Highlight | null>(null);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    void highlightCode(text, language).then((lines) => {
      if (live && lines) setResult({ code: text, language, lines });
    });
    return () => {
      live = false;
    };
  }, [text, language, enabled]);
  if (!enabled || !result || result.language !== language || !text.startsWith(result.code)) return null;
  return result;
}

function HighlightedLines({ lines }: { lines: CodeToken[][] }) {
  return (
    <>
      {lines.map((line, i) => (
        <span key={i}>
          {i > 0 ? "\n" : null}
          {line.map((token, k) => (
            <span key={k} style={token.style}>
              {token.text}
            </span>
          ))}
        </span>
      ))}
    </>
  );
}

/** Code with lazy highlighting, diff colouring, collapsing and a copy button. */
export function CodeBlock({ language, text, trailing }: CodeBlockProps) {
  const diff = isDiffLanguage(language);
  const highlight = useHighlight(text, language, !diff && highlighterLanguage(language) !== undefined);
  const lineCount = text === "" ? 0 : text.split("\n").length;
  const collapsible = trailing === undefined && lineCount > COLLAPSE_LINES;
  const [expanded, setExpanded] = useState(false);
  const collapsed = collapsible && !expanded;
  const counts = diff ? diffCounts(text) : null;

  let body: ReactNode;
  if (diff) {
    body = text.split("\n").map((line, i) => (
      <span key={i} className={`vesko-diff-line ${diffLineClass(line)}`}>
        {line === "" ? " " : line}
      </span>
    ));
  } else if (highlight) {
    body = (
      <>
        <HighlightedLines lines={highlight.lines} />
        {text.slice(highlight.code.length)}
      </>
    );
  } else {
    body = text;
  }

  return (
    <div className="vesko-codeblock" data-collapsed={collapsed || undefined}>
      <div className="vesko-codeblock-caption">
        <span className="vesko-codeblock-label">{languageLabel(language)}</span>
        {counts ? (
          <>
            <span className="vesko-diff-count-add">+{counts.added}</span>
            <span className="vesko-diff-count-remove">−{counts.removed}</span>
          </>
        ) : null}
        <span className="vesko-spacer" />
        <CopyButton text={text} />
      </div>
      <pre className="vesko-code" data-diff={diff || undefined}>
        <code>
          {body}
          {trailing}
        </code>
      </pre>
      {collapsible ? (
        <button type="button" className="vesko-codeblock-more" onClick={() => setExpanded((e) => !e)}>
          {expanded ? "Show less" : `Show all ${lineCount} lines`}
        </button>
      ) : null}
    </div>
  );
}
