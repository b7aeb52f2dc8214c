// The answer model of the question forms bots ask the user to fill. This module is the one
// place that turns a form's state into the answers object sent back to the service; the chat
// core builds its reply from `collectAnswers`.

import type { InputField } from "../chat/types";

/** The label of the open-ended option of a choice field. */
export const OTHER_LABEL = "Other…";

export interface InputFormState {
  readonly values: Readonly<Record<string, string | readonly string[]>>;
  /** A field whose name is a key here has its "Other…" answer open (possibly still empty). */
  readonly other: Readonly<Record<string, string>>;
}

export type FieldAnswer = string | string[];

export const EMPTY_FORM: InputFormState = { values: {}, other: {} };

type ChoiceField = Pick<InputField, "name" | "type" | "multiple">;

function without<T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> {
  const copy = { ...record };
  delete copy[key];
  return copy;
}

/** Selected texts: a list as it is, a non-empty text as one element, else none. */
export function valuesOf(state: InputFormState, name: string): string[] {
  const v = state.values[name];
  if (Array.isArray(v)) return [...v];
  return typeof v === "string" && v !== "" ? [v] : [];
}

/** The value when it is a text, else "". */
export function textOf(state: InputFormState, name: string): string {
  const v = state.values[name];
  return typeof v === "string" ? v : "";
}

export function setValue(
  state: InputFormState,
  name: string,
  value: string | readonly string[],
): InputFormState {
  return { values: { ...state.values, [name]: value }, other: state.other };
}

export function setOther(state: InputFormState, name: string, text: string): InputFormState {
  return { values: state.values, other: { ...state.other, [name]: text } };
}

function isOtherOpen(state: InputFormState, name: string): boolean {
  return Object.hasOwn(state.other, name);
}

/**
 * Picks or unpicks an option. Several choices: the option is added or removed. One choice:
 * the "Other…" answer closes and the option becomes the answer, or none when it was it already.
 */
export function toggleChoice(state: InputFormState, field: ChoiceField, option: string): InputFormState {
  const selected = valuesOf(state, field.name);
  const was = selected.includes(option);
  if (field.multiple) {
    const next = was ? selected.filter((o) => o !== option) : [...selected, option];
    return setValue(state, field.name, next);
  }
  return {
    values: { ...state.values, [field.name]: was ? "" : option },
    other: without(state.other, field.name),
  };
}

/** Opens the "Other…" answer (clearing a single choice) or closes it, dropping its text. */
export function toggleOther(state: InputFormState, field: ChoiceField): InputFormState {
  if (isOtherOpen(state, field.name)) {
    return { values: state.values, other: without(state.other, field.name) };
  }
  const values = field.multiple ? state.values : { ...state.values, [field.name]: "" };
  return { values, other: { ...state.other, [field.name]: "" } };
}

/** The answer of one field, or undefined when it has none. */
export function fieldAnswer(state: InputFormState, field: ChoiceField): FieldAnswer | undefined {
  const name = field.name;
  if (field.type !== "choice") {
    const text = textOf(state, name);
    return text === "" ? undefined : text;
  }
  const otherText = isOtherOpen(state, name) ? state.other[name]!.trim() : "";
  if (field.multiple) {
    const answer = valuesOf(state, name);
    if (otherText && !answer.includes(otherText)) answer.push(otherText);
    return answer.length > 0 ? answer : undefined;
  }
  if (isOtherOpen(state, name)) return otherText || undefined;
  return valuesOf(state, name)[0];
}

/** The answers object sent back: only the fields that have an answer. */
export function collectAnswers(
  state: InputFormState,
  fields: readonly ChoiceField[],
): Record<string, FieldAnswer> {
  const out: Record<string, FieldAnswer> = {};
  for (const field of fields) {
    const answer = fieldAnswer(state, field);
    if (answer !== undefined) out[field.name] = answer;
  }
  return out;
}
