import { useEffect, useRef, type ChangeEvent, type ClipboardEvent, type KeyboardEvent } from "react";
import { cx } from "./basic";
import { backspaceAt, CODE_LENGTH, insertIntoCell, normaliseCode, type CodeEdit } from "./codeInput";

export interface CodeInputProps {
  value: string;
  onChange: (value: string) => void;
  onComplete?: (value: string) => void;
  invalid?: boolean;
  disabled?: boolean;
  autoFocus?: boolean;
}

/** Eight one-character cells for an e-mailed code. */
export function CodeInput({ value, onChange, onComplete, invalid = false, disabled = false, autoFocus = false }: CodeInputProps) {
  const cells = useRef<Array<HTMLInputElement | null>>([]);
  const code = normaliseCode(value);

  useEffect(() => {
    if (autoFocus) cells.current[Math.min(code.length, CODE_LENGTH - 1)]?.focus();
    // Only when the input appears.
  }, []);

  const apply = (edit: CodeEdit | null) => {
    if (!edit) return;
    onChange(edit.value);
    cells.current[edit.focus]?.focus();
    // Last, so that a caller may move the focus on (as to the next field) once the code is whole.
    if (edit.value.length === CODE_LENGTH) onComplete?.(edit.value);
  };

  const onInput = (index: number) => (event: ChangeEvent<HTMLInputElement>) => {
    const text = event.currentTarget.value;
    event.currentTarget.value = code[index] ?? "";
    apply(insertIntoCell(code, index, text, code[index] ?? ""));
  };

  const onPaste = (index: number) => (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    apply(insertIntoCell(code, index, event.clipboardData.getData("text")));
  };

  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace") {
      event.preventDefault();
      apply(backspaceAt(code, index));
    } else if (event.key === "ArrowLeft") {
      event.preventDefault();
      cells.current[Math.max(0, index - 1)]?.focus();
    } else if (event.key === "ArrowRight") {
      event.preventDefault();
      cells.current[Math.min(CODE_LENGTH - 1, index + 1)]?.focus();
    }
  };

  const cell = (index: number) => (
    <input
      key={index}
      ref={(element) => {
        cells.current[index] = element;
      }}
      className="vk-code-cell"
      aria-label={`Character ${index + 1} of ${CODE_LENGTH}`}
      aria-invalid={invalid || undefined}
      autoComplete={index === 0 ? "one-time-code" : "off"}
      inputMode="text"
      autoCapitalize="characters"
      spellCheck={false}
      disabled={disabled}
      value={code[index] ?? ""}
      onChange={onInput(index)}
      onPaste={onPaste(index)}
      onKeyDown={onKeyDown(index)}
      onFocus={(event) => event.currentTarget.select()}
    />
  );

  return (
    <div className={cx("vk-code", invalid && "vk-code-invalid", disabled && "vk-disabled")}>
      {[0, 1, 2, 3].map(cell)}
      <span className="vk-code-dash" aria-hidden="true" />
      {[4, 5, 6, 7].map(cell)}
    </div>
  );
}
