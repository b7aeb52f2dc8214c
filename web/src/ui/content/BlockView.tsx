import { Fragment, useMemo, type CSSProperties, type ReactNode } from "react";
import {
  fenceKind,
  parseMarkdown,
  type CalloutKind,
  type InlinePart,
  type ListItem,
  type MarkdownBlock,
} from "../../lib/markdown";
import { lazyScreen } from "../primitives/lazyScreen";
import { CodeBlock } from "./CodeBlock";
import { BubbleIcon, BulbIcon, InfoIcon, OctagonIcon, TriangleIcon } from "./icons";
import { InlineView } from "./InlineView";
import { MathBlock } from "./MathBlock";
import { ChartPending, DiagramPending } from "./pending";

// Charts and diagrams are drawn by code of their own, loaded the first time a reply holds one.
const ChartBlock = lazyScreen(() => import("./ChartBlock").then((m) => m.ChartBlock));
const DiagramBlock = lazyScreen(() => import("./DiagramBlock").then((m) => m.DiagramBlock));

const CALLOUTS: Record<CalloutKind, { title: string; colour: string; icon: () => ReactNode }> = {
  note: { title: "Note", colour: "var(--vesko-crew-cobalt)", icon: InfoIcon },
  tip: { title: "Tip", colour: "var(--vesko-working)", icon: BulbIcon },
  important: { title: "Important", colour: "var(--vesko-crew-plum)", icon: BubbleIcon },
  warning: { title: "Warning", colour: "var(--vesko-needs-you)", icon: TriangleIcon },
  caution: { title: "Caution", colour: "var(--vesko-stuck)", icon: OctagonIcon },
};

export function Callout({ kind, children }: { kind: CalloutKind; children: ReactNode }) {
  const { title, colour, icon: Icon } = CALLOUTS[kind];
  return (
    <aside className="vesko-callout" aria-label={title} style={{ "--vesko-callout": colour } as CSSProperties}>
      <div className="vesko-callout-title">
        <Icon />
        <span>{title}</span>
      </div>
      <div className="vesko-callout-body">{children}</div>
    </aside>
  );
}

/** Lines with line breaks between them and the trailing element after the last. */
function Lines({ lines, trailing }: { lines: InlinePart[][]; trailing?: ReactNode }) {
  return (
    <>
      {lines.map((line, i) => (
        <Fragment key={i}>
          {i > 0 ? <br /> : null}
          <InlineView parts={line} />
        </Fragment>
      ))}
      {trailing}
    </>
  );
}

function hasTasks(items: readonly ListItem[]): boolean {
  return items.some((item) => item.checked !== undefined);
}

function ListView({ block, trailing, streaming }: { block: Extract<MarkdownBlock, { type: "list" }>; trailing?: ReactNode; streaming: boolean }) {
  const tasks = hasTasks(block.items);
  const Tag = block.ordered ? "ol" : "ul";
  const last = block.items.length - 1;
  return (
    <Tag
      className={tasks ? "vesko-list vesko-task-list" : block.ordered ? "vesko-list vesko-ordered" : "vesko-list vesko-bullets"}
      start={block.ordered && block.start !== 1 ? block.start : undefined}
    >
      {block.items.map((item, i) => {
        const isLast = i === last;
        const nestedLast = item.children.length - 1;
        return (
          <li key={i} data-checked={item.checked === undefined ? undefined : String(item.checked)}>
            {item.checked !== undefined ? (
              <span className="vesko-task-box" role="img" aria-label={item.checked ? "Done" : "Not done"}>
                {item.checked ? "☑" : "☐"}
              </span>
            ) : null}
            <span className={item.checked ? "vesko-task-done" : undefined}>
              <InlineView parts={item.content} />
            </span>
            {isLast && nestedLast < 0 ? trailing : null}
            {item.children.map((child, k) => (
              <BlockView
                key={k}
                block={child}
                streaming={streaming}
                trailing={isLast && k === nestedLast ? trailing : undefined}
              />
            ))}
          </li>
        );
      })}
    </Tag>
  );
}

function TableView({ block, trailing }: { block: Extract<MarkdownBlock, { type: "table" }>; trailing?: ReactNode }) {
  const lastRow = block.rows.length - 1;
  return (
    <>
      <div className="vesko-table-scroll">
        <table className="vesko-table vesko-md-table">
          <thead>
            <tr>
              {block.header.map((cell, i) => (
                <th key={i} style={{ textAlign: block.align[i] ?? "left" }}>
                  <InlineView parts={cell} />
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {block.rows.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c} style={{ textAlign: block.align[c] ?? "left" }}>
                    <InlineView parts={cell} />
                    {r === lastRow && c === row.length - 1 ? trailing : null}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {block.rows.length === 0 ? trailing : null}
    </>
  );
}

export interface BlockViewProps {
  block: MarkdownBlock;
  /** Placed where the block's text ends (the chat's streaming caret). */
  trailing?: ReactNode;
  /**
   * Whether the text is still arriving; by default, while a trailing element is given. A fence
   * left open after the reply has finished is drawn as a finished block.
   */
  streaming?: boolean;
}

/** One markdown block. */
export function BlockView({ block, trailing, streaming = trailing !== undefined }: BlockViewProps) {
  switch (block.type) {
    case "heading": {
      const level = Math.min(6, Math.max(1, Math.round(block.level) || 1));
      const Tag = level === 1 ? "h3" : level === 2 ? "h4" : "h5";
      return (
        <Tag className="vesko-heading" data-level={level}>
          <InlineView parts={block.content} />
          {trailing}
        </Tag>
      );
    }
    case "paragraph":
      return (
        <p className="vesko-paragraph">
          <Lines lines={block.lines} trailing={trailing} />
        </p>
      );
    case "list":
      return <ListView block={block} trailing={trailing} streaming={streaming} />;
    case "quote":
      return (
        <blockquote className="vesko-quote">
          <Lines lines={block.lines} trailing={trailing} />
        </blockquote>
      );
    case "callout":
      return (
        <Callout kind={block.kind}>
          <Lines lines={block.lines} trailing={trailing} />
        </Callout>
      );
    case "math":
      return (
        <div className="vesko-math-box">
          <MathBlock tex={block.tex} display />
          {trailing}
        </div>
      );
    case "code": {
      const open = Boolean(block.open) && streaming;
      const kind = fenceKind(block.language);
      if (kind === "diagram") {
        if (open) return <DiagramPending text={block.text} drawing={false} trailing={trailing} />;
        return <DiagramBlock fallback={<DiagramPending text={block.text} drawing trailing={trailing} />} text={block.text} trailing={trailing} />;
      }
      if (kind === "chart") {
        const pending = <ChartPending trailing={trailing} />;
        return open ? pending : <ChartBlock fallback={pending} text={block.text} trailing={trailing} />;
      }
      return <CodeBlock language={block.language} text={block.text} trailing={trailing} />;
    }
    case "table":
      return <TableView block={block} trailing={trailing} />;
    case "rule":
      return <hr className="vesko-rule" />;
  }
}

export interface MarkdownViewProps {
  text: string;
  trailing?: ReactNode;
  streaming?: boolean;
}

/** Parses (memoised per text) and draws markdown; the trailing element goes into the last block. */
export function MarkdownView({ text, trailing, streaming = trailing !== undefined }: MarkdownViewProps) {
  const blocks = useMemo(() => parseMarkdown(text), [text]);
  const last = blocks.length - 1;
  return (
    <div className="vesko-content">
      {blocks.map((block, i) => (
        <BlockView key={i} block={block} streaming={streaming} trailing={i === last ? trailing : undefined} />
      ))}
      {last < 0 ? trailing : null}
    </div>
  );
}
