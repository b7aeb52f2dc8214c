// The editing rules of the eight-cell code input, kept apart from the cells so they can be tested.

export const CODE_LENGTH = 8;

/** Upper case, only A-Z and 0-9, at most eight characters. */
export function normaliseCode(text: string): string {
  return text.toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, CODE_LENGTH);
}

export interface CodeEdit {
  value: string;
  focus: number;
}

/**
 * Text typed or pasted into cell `index`: it replaces the characters from that position on, and
 * the focus moves past it. `previous` is what the cell held, so typing over a filled cell replaces
 * its character. Nothing changes (null) when the text holds no code characters.
 */
export function insertIntoCell(value: string, index: number, cellText: string, previous = ""): CodeEdit | null {
  let text = cellText;
  if (previous && text.length > 1 && text.startsWith(previous)) text = text.slice(previous.length);
  const added = normaliseCode(text);
  if (!added) return null;
  const at = Math.min(index, value.length);
  const next = normaliseCode(value.slice(0, at) + added + value.slice(at + added.length));
  return { value: next, focus: Math.min(CODE_LENGTH - 1, Math.max(0, index + added.length)) };
}

/** Backspace in cell `index`: removes that cell's character, else the one before it. */
export function backspaceAt(value: string, index: number): CodeEdit | null {
  const target = index < value.length ? index : index - 1;
  if (target < 0 || target >= value.length) return null;
  return { value: value.slice(0, target) + value.slice(target + 1), focus: target };
}
