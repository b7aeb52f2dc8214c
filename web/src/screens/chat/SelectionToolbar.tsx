// A small toolbar over text selected in the chat: ask about it, copy it, or edit the message
// it came from.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

export interface SelectionSource {
  id: string;
  role: "user" | "assistant";
}

interface Selected {
  text: string;
  source: SelectionSource | null;
  box: { left: number; top: number; bottom: number; width: number };
}

const GAP = 8;
const HEIGHT = 36;
const MARGIN = 12;
const COPIED_MS = 1_600;

/** Where the toolbar goes: centred on the box, above it unless that leaves the window. */
export function toolbarPosition(box: Selected["box"], toolbarWidth: number, windowWidth: number) {
  const below = box.top - GAP - HEIGHT < MARGIN;
  const left = Math.min(Math.max(MARGIN, box.left + box.width / 2 - toolbarWidth / 2), windowWidth - MARGIN - toolbarWidth);
  return { left, top: below ? box.bottom + GAP : box.top - GAP - HEIGHT, below };
}

function messageOf(node: Node | null): HTMLElement | null {
  const el = node instanceof Element ? node : node?.parentElement;
  return el?.closest<HTMLElement>("[data-chat-role]") ?? null;
}

export interface SelectionToolbarProps {
  onAsk: (text: string, source: SelectionSource | null) => void;
  onEdit: (source: SelectionSource) => void;
  children: ReactNode;
}

export function SelectionToolbar({ onAsk, onEdit, children }: SelectionToolbarProps) {
  const root = useRef<HTMLDivElement | null>(null);
  const bar = useRef<HTMLDivElement | null>(null);
  const [selected, setSelected] = useState<Selected | null>(null);
  const [width, setWidth] = useState(160);
  const [copied, setCopied] = useState(false);

  const read = () => {
    const selection = window.getSelection();
    const text = selection?.toString().trim() ?? "";
    if (!selection || selection.isCollapsed || text === "" || selection.rangeCount === 0) {
      setSelected(null);
      return;
    }
    const range = selection.getRangeAt(0);
    if (!root.current?.contains(range.commonAncestorContainer)) {
      setSelected(null);
      return;
    }
    const anchor = messageOf(selection.anchorNode);
    const focus = messageOf(selection.focusNode);
    if (!anchor && !focus) {
      setSelected(null);
      return;
    }
    const same = anchor && anchor === focus;
    const source = same ? { id: anchor.dataset.chatId ?? "", role: anchor.dataset.chatRole === "user" ? ("user" as const) : ("assistant" as const) } : null;
    let rect = typeof range.getBoundingClientRect === "function" ? range.getBoundingClientRect() : null;
    if (!rect || (rect.width === 0 && rect.height === 0)) rect = (anchor ?? focus)!.getBoundingClientRect();
    setSelected({ text: selection.toString(), source, box: { left: rect.left, top: rect.top, bottom: rect.bottom, width: rect.width } });
  };

  useLayoutEffect(() => {
    if (selected && bar.current) setWidth(bar.current.offsetWidth || 160);
  }, [selected]);

  useEffect(() => {
    if (!selected) return;
    const close = () => setSelected(null);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      close();
    };
    const onDown = (event: MouseEvent) => {
      if (!(event.target instanceof Node && bar.current?.contains(event.target))) close();
    };
    const onChange = () => {
      if (window.getSelection()?.isCollapsed) close();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", close, true);
    document.addEventListener("selectionchange", onChange);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
      document.removeEventListener("selectionchange", onChange);
    };
  }, [selected]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const finish = () => {
    window.getSelection()?.removeAllRanges();
    setSelected(null);
  };

  const at = selected ? toolbarPosition(selected.box, width, window.innerWidth) : null;
  return (
    <div ref={root} className="vesko-selection-root" onMouseUp={read} onKeyUp={read}>
      {children}
      {selected && at && (
        <div
          ref={bar}
          role="toolbar"
          aria-label="Selected text"
          className="vesko-selection-bar"
          style={{ left: at.left, top: at.top }}
          onMouseDown={(event) => event.preventDefault()}
        >
          <button
            type="button"
            title="Ask about this"
            onClick={() => {
              onAsk(selected.text.trim(), selected.source);
              finish();
            }}
          >
            Ask
          </button>
          <button
            type="button"
            aria-label={copied ? "Copied" : "Copy selection"}
            onClick={() => {
              void navigator.clipboard?.writeText(selected.text).then(
                () => setCopied(true),
                () => {},
              );
            }}
          >
            {copied ? "Copied" : "Copy"}
          </button>
          {selected.source?.role === "user" && selected.source.id && (
            <button
              type="button"
              title="Edit this message and send it again"
              onClick={() => {
                onEdit(selected.source!);
                finish();
              }}
            >
              Edit
            </button>
          )}
        </div>
      )}
    </div>
  );
}
