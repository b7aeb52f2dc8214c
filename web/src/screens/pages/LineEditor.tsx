// The page's normal editing mode: the content shown rendered, unit by unit (a line, a fenced
// block, a table), where clicking a unit turns it into a one-row text area. Enter continues
// lists and tasks, Backspace in an empty line removes it, and the arrows move between units.
// Long pages keep only the chunks near the visible part drawn, so opening and typing stay quick.
import { Fragment, memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { isBlockUnit, joinUnits, splitUnit, splitUnits, taskLine, toggleTask } from "../../lib/pages/lines";
import { MarkdownView } from "../../ui/content";
import { NearView } from "./NearView.js";

export interface LineEditorProps {
  content: string;
  onChange: (text: string) => void;
  emptyText?: string;
}

type Caret = "start" | "end";

/** The unit being edited: the units around it as they were when editing began, and its text. */
interface Editing {
  id: number;
  before: string[];
  after: string[];
  text: string;
  caret: Caret;
  /** The content this editor last gave out; another content means the page changed under it. */
  sent: string;
}

/** Units per chunk; a chunk off screen is drawn as an empty block of its last height. */
const CHUNK = 40;
const GUESSED_LINE_PX = 28;

let nextEditId = 1;

/** A click that edits the unit: not one on a link or a button inside it (a code block's Copy). */
const editsUnit = (event: MouseEvent) => !(event.target instanceof Element && event.target.closest("a, button, input"));

const UnitView = memo(function UnitView({ unit, index, onEdit, onToggle }: { unit: string; index: number; onEdit: (index: number) => void; onToggle: (index: number) => void }) {
  const task = taskLine(unit);
  const edit = (event: MouseEvent) => editsUnit(event) && onEdit(index);
  if (task) {
    return (
      <div className={task.checked ? "vesko-line vesko-line-task vesko-line-done" : "vesko-line vesko-line-task"} onClick={edit}>
        <input
          type="checkbox"
          checked={task.checked}
          aria-label={task.checked ? "Mark not done" : "Mark done"}
          onChange={() => onToggle(index)}
        />
        <div className="vesko-line-task-text">{task.text.trim() ? <MarkdownView text={task.text} /> : <span className="vesko-muted">To-do</span>}</div>
      </div>
    );
  }
  if (unit.trim() === "") {
    return <button type="button" className="vesko-line vesko-line-gap" aria-label="Empty line" onClick={() => onEdit(index)} />;
  }
  return (
    <div className="vesko-line" onClick={edit}>
      <MarkdownView text={unit} />
    </div>
  );
});

function UnitField({ editing, onText, onKey, onBlur }: { editing: Editing; onText: (text: string) => void; onKey: (event: KeyboardEvent<HTMLTextAreaElement>) => void; onBlur: () => void }) {
  const field = useRef<HTMLTextAreaElement>(null);
  // Focus with the caret where the move asked, once, when this unit starts being edited.
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.focus();
    const at = editing.caret === "start" ? 0 : el.value.length;
    el.setSelectionRange(at, at);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editing.id]);
  // The one-row area grows to fit its text.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [editing.text]);
  return (
    <textarea
      ref={field}
      className="vesko-line-field"
      aria-label="Edit this line"
      rows={1}
      value={editing.text}
      onChange={(event) => onText(event.target.value)}
      onKeyDown={onKey}
      onBlur={onBlur}
    />
  );
}

interface ChunkProps {
  units: readonly string[];
  start: number;
  onEdit: (index: number) => void;
  onToggle: (index: number) => void;
  /** The edited unit's index within the chunk, and its field; -1 and null when none is here. */
  edited: number;
  field: ReactNode;
}

const sameUnits = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((unit, i) => unit === b[i]);

/** A run of units, drawn while near the visible part of the page or while it holds the edited unit. */
const Chunk = memo(
  function Chunk({ units, start, onEdit, onToggle, edited, field }: ChunkProps) {
    return (
      <NearView className="vesko-line-chunk" estimate={units.length * GUESSED_LINE_PX} always={edited >= 0} first={start === 0}>
        {() =>
          units.map((unit, i) =>
            i === edited ? <Fragment key={`edit-${start + i}`}>{field}</Fragment> : <UnitView key={start + i} unit={unit} index={start + i} onEdit={onEdit} onToggle={onToggle} />,
          )
        }
      </NearView>
    );
  },
  (a, b) => a.start === b.start && a.edited === b.edited && a.field === b.field && a.onEdit === b.onEdit && a.onToggle === b.onToggle && sameUnits(a.units, b.units),
);

export function LineEditor({ content, onChange, emptyText = "Click here to start writing." }: LineEditorProps) {
  const [editing, setEditing] = useState<Editing | null>(null);
  const units = useMemo(() => splitUnits(content), [content]);

  // The page changed under the edited unit (a reload, another writer): edit the same place anew.
  const current: Editing | null =
    editing && editing.sent !== content
      ? { ...editing, before: units.slice(0, editing.before.length), after: units.slice(editing.before.length + 1), text: units[editing.before.length] ?? "", sent: content }
      : editing;
  const shown = current ? [...current.before, current.text, ...current.after] : units;

  const latest = useRef({ shown, current, onChange });
  latest.current = { shown, current, onChange };

  const give = (next: string[]) => {
    const text = joinUnits(next);
    latest.current.onChange(text);
    return text;
  };
  const editAt = (all: readonly string[], index: number, caret: Caret, sent: string) =>
    setEditing({ id: nextEditId++, before: all.slice(0, index), after: all.slice(index + 1), text: all[index] ?? "", caret, sent });

  // Stable for the memoised units: they read the newest state through the ref.
  const handlers = useMemo(
    () => ({
      edit: (index: number) => {
        const { shown: all } = latest.current;
        editAt(all, index, "end", joinUnits(all));
      },
      toggle: (index: number) => {
        const { shown: all } = latest.current;
        give(all.map((unit, i) => (i === index ? toggleTask(unit) : unit)));
      },
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const stop = (id: number) => setEditing((e) => (e && e.id === id ? null : e));

  const onText = (text: string) => {
    if (!current) return;
    const sent = give([...current.before, text, ...current.after]);
    setEditing({ ...current, text, sent });
  };

  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!current) return;
    const el = event.currentTarget;
    const index = current.before.length;
    const all = [...current.before, current.text, ...current.after];
    const atStart = el.selectionStart === 0 && el.selectionEnd === 0;
    const atEnd = el.selectionStart === el.value.length && el.selectionEnd === el.value.length;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      stop(current.id);
    } else if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing && !isBlockUnit(current.text)) {
      event.preventDefault();
      const split = splitUnit(all, index, el.selectionStart, el.selectionEnd);
      editAt(split.units, split.edit, split.caret, give(split.units));
    } else if (event.key === "Backspace" && current.text === "" && all.length > 1) {
      event.preventDefault();
      const next = all.filter((_, i) => i !== index);
      editAt(next, Math.max(0, index - 1), "end", give(next));
    } else if (event.key === "ArrowUp" && atStart && index > 0) {
      event.preventDefault();
      editAt(all, index - 1, "end", joinUnits(all));
    } else if (event.key === "ArrowDown" && atEnd && index < all.length - 1) {
      event.preventDefault();
      editAt(all, index + 1, "start", joinUnits(all));
    }
  };

  const addLine = () => {
    const all = latest.current.shown;
    if (all.length > 0 && all[all.length - 1]!.trim() === "") editAt(all, all.length - 1, "end", joinUnits(all));
    else {
      const next = [...all, ""];
      editAt(next, next.length - 1, "start", give(next));
    }
  };

  if (!current && content.trim() === "") {
    return (
      <div className="vesko-line-editor">
        <button type="button" className="vesko-line-empty" onClick={() => editAt(units, 0, "end", content)}>
          {emptyText}
        </button>
      </div>
    );
  }

  const editedIndex = current ? current.before.length : -1;
  const field = current ? <UnitField key={`edit-${current.id}`} editing={current} onText={onText} onKey={onKey} onBlur={() => stop(current.id)} /> : null;
  const chunks: ReactNode[] = [];
  for (let start = 0; start < shown.length; start += CHUNK) {
    const inChunk = editedIndex >= start && editedIndex < start + CHUNK;
    chunks.push(
      <Chunk key={start} start={start} units={shown.slice(start, start + CHUNK)} onEdit={handlers.edit} onToggle={handlers.toggle} edited={inChunk ? editedIndex - start : -1} field={inChunk ? field : null} />,
    );
  }
  return (
    <div className="vesko-line-editor">
      {chunks}
      <div className="vesko-line-add" aria-label="Add a line" role="button" tabIndex={0} onClick={addLine} onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), addLine())} />
    </div>
  );
}
