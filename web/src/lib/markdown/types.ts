// The blocks and inline parts of the markdown dialect that bot replies, pages and previewed
// markdown files are written in. Both lists are plain data so that callers can memoise them.

export type InlinePart =
  | { type: "text"; text: string }
  | { type: "code"; text: string }
  | { type: "math"; tex: string }
  | { type: "bold"; children: InlinePart[] }
  | { type: "italic"; children: InlinePart[] }
  | { type: "link"; text: string; href: string };

export type CalloutKind = "note" | "tip" | "important" | "warning" | "caution";
export type TableAlign = "left" | "center" | "right";

export interface ListItem {
  content: InlinePart[];
  /** Present only on task items. */
  checked?: boolean;
  /** Nested lists. */
  children: MarkdownBlock[];
}

export type MarkdownBlock =
  | { type: "heading"; level: number; content: InlinePart[] }
  | { type: "paragraph"; lines: InlinePart[][] }
  | { type: "list"; ordered: boolean; start: number; items: ListItem[] }
  | { type: "code"; language: string; text: string; open?: true }
  | { type: "math"; tex: string }
  | { type: "quote"; lines: InlinePart[][] }
  | { type: "callout"; kind: CalloutKind; lines: InlinePart[][] }
  | { type: "table"; align: TableAlign[]; header: InlinePart[][]; rows: InlinePart[][][] }
  | { type: "rule" };

export type MathSegment = { type: "text"; text: string } | { type: "math"; tex: string; display: boolean };
