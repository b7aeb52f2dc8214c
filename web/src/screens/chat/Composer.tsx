// The message box under a chat: text with @mentions, the reply and edit banners, attachments,
// send or stop, and the voice button.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { insertMention } from "../../lib/chat/index.js";
import { fetchPastedImage, filesFromClipboard, imageFromPastedHtml, isClipboardEmpty, readShellClipboardImage } from "../../lib/desktop/paste.js";
import { formatFileSize } from "../../lib/files/index.js";
import { Icon } from "../../ui/Icon.js";
import { canSend, escapeMayStop, MAX_BOX_HEIGHT, mentionChoices, type ComposerFile, type MentionCandidate } from "./composerText.js";
import type { ReplyContext } from "./types.js";

export interface ComposerProps {
  recipient: string;
  value: string;
  onChange: (text: string) => void;
  onSend: (text: string) => void;
  replyTo?: ReplyContext | null;
  onCancelReply?: () => void;
  streaming?: boolean;
  onStop?: () => void;
  editing?: boolean;
  onCancelEdit?: () => void;
  toolbarEnd?: ReactNode;
  onVoice?: () => void;
  voiceOn?: boolean;
  files?: readonly ComposerFile[];
  onAddFiles?: (files: File[]) => void;
  onRemoveFile?: (key: string) => void;
  mentions?: readonly MentionCandidate[];
}

const FIELD_SELECTOR = 'input, textarea, select, [contenteditable="true"], [role="dialog"]';

function AttachmentChip({ file, onRemove }: { file: ComposerFile; onRemove?: () => void }) {
  const percent = Math.round(file.progress * 100);
  return (
    <li className={file.status === "failed" ? "vesko-attach vesko-attach-failed" : "vesko-attach"} title={file.error ?? file.name}>
      <Icon name="file" size={16} />
      <div className="vesko-attach-text">
        <span className="vesko-ellipsis">{file.name}</span>
        {file.status === "failed" ? (
          <span>{file.error || "Couldn't upload"}</span>
        ) : file.status === "uploading" ? (
          <>
            <span>Uploading {percent}%</span>
            <div role="progressbar" aria-label={`Uploading ${file.name}`} aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} className="vesko-attach-bar">
              <div style={{ width: `${percent}%` }} />
            </div>
          </>
        ) : (
          <span className="vesko-muted">{formatFileSize(file.size)}</span>
        )}
      </div>
      {onRemove && (
        <button type="button" aria-label={`Remove ${file.name}`} onClick={onRemove}>
          <Icon name="close" size={14} />
        </button>
      )}
    </li>
  );
}

export function Composer(props: ComposerProps) {
  const { recipient, value, onChange, onSend, replyTo, onCancelReply, streaming = false, onStop, editing = false, onCancelEdit } = props;
  const { files = [], onAddFiles, onRemoveFile, mentions } = props;
  const box = useRef<HTMLTextAreaElement | null>(null);
  const fileInput = useRef<HTMLInputElement | null>(null);
  const [caret, setCaret] = useState(value.length);
  const [highlight, setHighlight] = useState(0);
  const [dismissed, setDismissed] = useState<number | null>(null);
  const [dragging, setDragging] = useState(false);
  const composing = useRef(false);

  const sendable = canSend(value, files);
  const stopping = streaming && !!onStop;

  const choices = mentions ? mentionChoices(value, caret, mentions) : null;
  const listOpen = !!choices && choices.options.length > 0 && dismissed !== choices.mention.start;
  const mentionKey = choices ? `${choices.mention.start}:${choices.mention.query}` : "";
  useEffect(() => setHighlight(0), [mentionKey]);

  // The box grows with its text up to 200 px, then scrolls inside.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = "auto";
    const height = Math.min(el.scrollHeight, MAX_BOX_HEIGHT);
    el.style.height = `${height}px`;
    el.style.overflowY = el.scrollHeight > MAX_BOX_HEIGHT ? "auto" : "hidden";
  }, [value]);

  useEffect(() => {
    if (replyTo) box.current?.focus();
  }, [replyTo]);
  useEffect(() => {
    const el = box.current;
    if (!editing || !el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [editing]);

  // Escape anywhere else stops a streaming reply, unless something nearer took it.
  useEffect(() => {
    if (!stopping) return;
    const onKey = (event: KeyboardEvent) => {
      if (!escapeMayStop(event, box.current)) return;
      event.preventDefault();
      onStop?.();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [stopping, onStop]);

  const addFiles = (list: File[]) => {
    if (list.length > 0) onAddFiles?.(list);
  };

  // Files pasted while the focus is elsewhere on the page land in the box too.
  useEffect(() => {
    if (!onAddFiles) return;
    const outside = (target: EventTarget | null) => !(target instanceof Element && target.closest(FIELD_SELECTOR));
    // Ctrl+V outside a field asks the shell for the clipboard's picture, and the web view may
    // deliver the same paste as an event too: whichever the event carries wins, so one paste
    // never attaches the picture twice.
    let shellRead: { wanted: boolean } | null = null;
    const onPaste = (event: ClipboardEvent) => {
      if (!outside(event.target)) return;
      const found = filesFromClipboard(event.clipboardData);
      const carried = found.length > 0 || imageFromPastedHtml(event.clipboardData) !== null;
      if (carried && shellRead) shellRead.wanted = false;
      if (found.length > 0) {
        event.preventDefault();
        onAddFiles(found);
        box.current?.focus();
        return;
      }
      const url = imageFromPastedHtml(event.clipboardData);
      if (url) {
        event.preventDefault();
        void fetchPastedImage(url).then((file) => {
          if (file) {
            onAddFiles([file]);
            box.current?.focus();
          }
        });
      }
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== "v" || !(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
      if (!outside(event.target)) return;
      const read = { wanted: true };
      shellRead = read;
      void readShellClipboardImage().then((file) => {
        if (shellRead === read) shellRead = null;
        if (file && read.wanted) {
          onAddFiles([file]);
          box.current?.focus();
        }
      });
    };
    document.addEventListener("paste", onPaste);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("paste", onPaste);
      document.removeEventListener("keydown", onKey);
    };
  }, [onAddFiles]);

  const change = (text: string, at: number) => {
    onChange(text);
    setCaret(at);
    setDismissed(null);
  };

  const choose = (index: number) => {
    if (!choices) return;
    const bot = choices.options[index];
    if (!bot) return;
    const next = insertMention(value, choices.mention, bot.name, caret);
    change(next.text, next.caret);
    requestAnimationFrame(() => box.current?.setSelectionRange(next.caret, next.caret));
  };

  const submit = () => {
    if (stopping) {
      onStop?.();
      return;
    }
    if (!sendable) return;
    onSend(value);
    change("", 0);
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const inComposition = composing.current || event.nativeEvent.isComposing;
    if (listOpen && choices && !inComposition) {
      const count = choices.options.length;
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        setHighlight((h) => (h + (event.key === "ArrowDown" ? 1 : count - 1)) % count);
        return;
      }
      if ((event.key === "Enter" && !event.shiftKey) || event.key === "Tab") {
        event.preventDefault();
        choose(highlight);
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        setDismissed(choices.mention.start);
        return;
      }
    }
    if (event.key === "Escape") {
      if (replyTo && onCancelReply) {
        event.preventDefault();
        onCancelReply();
      } else if (editing && onCancelEdit) {
        event.preventDefault();
        onCancelEdit();
      } else if (stopping) {
        event.preventDefault();
        onStop?.();
      }
      return;
    }
    if (event.key === "Enter" && !event.shiftKey && !inComposition) {
      event.preventDefault();
      submit();
    }
  };

  const onPaste = (event: React.ClipboardEvent<HTMLTextAreaElement>) => {
    if (!onAddFiles) return;
    const data = event.clipboardData;
    const found = filesFromClipboard(data);
    if (found.length > 0) {
      event.preventDefault();
      addFiles(found);
      return;
    }
    const url = imageFromPastedHtml(data);
    if (url) {
      event.preventDefault();
      void fetchPastedImage(url).then((file) => file && addFiles([file]));
      return;
    }
    if (isClipboardEmpty(data)) {
      event.preventDefault();
      void readShellClipboardImage().then((file) => file && addFiles([file]));
    }
  };

  const hasFiles = (event: React.DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");

  return (
    <div
      className={dragging ? "vesko-composer vesko-composer-drag" : "vesko-composer"}
      onDragOver={(event) => {
        if (!onAddFiles || !hasFiles(event)) return;
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={(event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) setDragging(false);
      }}
      onDrop={(event) => {
        if (!onAddFiles || !hasFiles(event)) return;
        event.preventDefault();
        setDragging(false);
        addFiles(Array.from(event.dataTransfer.files));
      }}
    >
      {listOpen && choices && (
        <ul className="vesko-mentions" role="listbox" aria-label="Mention a bot">
          {choices.options.map((bot, i) => (
            <li
              key={bot.id}
              role="option"
              aria-selected={i === highlight}
              className={i === highlight ? "vesko-mention vesko-mention-on" : "vesko-mention"}
              onMouseDown={(event) => {
                event.preventDefault();
                choose(i);
              }}
            >
              {bot.face}
              <span className="vesko-mention-name">{bot.name}</span>
              {bot.title && <span className="vesko-muted">{bot.title}</span>}
            </li>
          ))}
        </ul>
      )}
      {editing && (
        <div className="vesko-composer-banner">
          <span>Editing your message — send it again when it's ready</span>
          <button type="button" aria-label="Cancel edit" onClick={onCancelEdit}>
            <Icon name="close" size={14} />
          </button>
        </div>
      )}
      {replyTo && (
        <div className="vesko-composer-banner">
          <div>
            <div className="vesko-muted">{replyTo.label || `Replying to ${replyTo.name}`}</div>
            <div className="vesko-composer-quote">{replyTo.text}</div>
          </div>
          <button type="button" aria-label="Cancel reply" onClick={onCancelReply}>
            <Icon name="close" size={14} />
          </button>
        </div>
      )}
      {files.length > 0 && (
        <ul className="vesko-attachments" aria-label="Attached files">
          {files.map((file) => (
            <AttachmentChip key={file.key} file={file} onRemove={onRemoveFile && (() => onRemoveFile(file.key))} />
          ))}
        </ul>
      )}
      <div className="vesko-composer-row">
        <textarea
          ref={box}
          rows={1}
          aria-label={`Message ${recipient}`}
          placeholder={`Message ${recipient}`}
          value={value}
          onChange={(e) => change(e.target.value, e.target.selectionStart ?? e.target.value.length)}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
          onKeyDown={onKeyDown}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onPaste={onPaste}
        />
        {stopping ? (
          <button type="button" className="vesko-round vesko-stop" aria-label="Stop reply" title="Stop (Esc)" onClick={onStop}>
            <span className="vesko-stop-square" />
          </button>
        ) : (
          <button type="button" className={sendable ? "vesko-round vesko-send-on" : "vesko-round"} aria-label="Send" disabled={!sendable} onClick={submit}>
            <Icon name="send" size={18} />
          </button>
        )}
      </div>
      <div className="vesko-composer-tools">
        <button
          type="button"
          aria-label="Attach files"
          title={onAddFiles ? "Attach files (or drop them on the box)" : "Attach files"}
          disabled={!onAddFiles}
          onClick={() => fileInput.current?.click()}
        >
          <Icon name="attach" size={18} />
        </button>
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          aria-label="Choose files to attach"
          onChange={(e) => {
            addFiles(Array.from(e.target.files ?? []));
            e.target.value = "";
          }}
        />
        <button
          type="button"
          aria-label={props.voiceOn ? "End voice chat" : "Start voice chat"}
          title={props.voiceOn ? "End voice chat" : "Talk instead of typing"}
          aria-pressed={!!props.voiceOn}
          className={props.voiceOn ? "vesko-voice-on" : undefined}
          onClick={props.onVoice}
        >
          <Icon name="mic" size={18} />
        </button>
        <span className="vesko-muted vesko-composer-note">Bots are AI and can make mistakes.</span>
        {props.toolbarEnd}
      </div>
      {dragging && <div className="vesko-drop-overlay">Drop files to attach them</div>}
    </div>
  );
}
