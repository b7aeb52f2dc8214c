// The state of a question form: one field per step, required fields checked on the way, and a
// cancel when the question expires.

import { useCallback, useRef, useState } from "react";
import { buildInputReply, type InputReply, type InputRequest } from "../../../lib/chat/index.js";
import {
  EMPTY_FORM,
  fieldAnswer,
  setOther,
  setValue,
  toggleChoice,
  toggleOther,
  type InputFormState,
} from "../../../lib/labels/index.js";
import { useDeadline } from "../timers.js";

function isBlank(form: InputFormState, field: InputRequest["fields"][number]): boolean {
  const answer = fieldAnswer(form, field);
  if (answer === undefined) return true;
  return typeof answer === "string" ? answer.trim() === "" : answer.length === 0;
}

/** The reply of a filled form: secret fields only under secrets, never in the answers. */
export function formReply(request: InputRequest, form: InputFormState): InputReply {
  const values: Record<string, string | string[]> = {};
  for (const field of request.fields) {
    const answer = field.type === "choice" ? fieldAnswer(form, field) : form.values[field.name];
    if (answer === undefined) continue;
    values[field.name] = typeof answer === "string" ? answer : [...answer];
  }
  // Choice answers are already resolved above, so the "Other…" texts are not added twice.
  return buildInputReply(request.fields, values);
}

export function useInputForm(request: InputRequest, onSubmit: (reply: InputReply | null) => void) {
  const [form, setForm] = useState<InputFormState>(EMPTY_FORM);
  const [step, setStep] = useState(0);
  const [missing, setMissing] = useState(false);
  // The form answers once: a submit, a cancel or the expiry, whichever comes first.
  const sent = useRef(false);
  const finish = useCallback(
    (reply: InputReply | null) => {
      if (sent.current) return;
      sent.current = true;
      onSubmit(reply);
    },
    [onSubmit],
  );

  useDeadline(request.expiresAt, () => finish(null));

  const count = request.fields.length;
  const field = request.fields[Math.min(step, count - 1)];
  const last = step >= count - 1;

  const next = () => {
    if (!field) return;
    if (field.required && isBlank(form, field)) {
      setMissing(true);
      return;
    }
    if (!last) {
      setStep(step + 1);
      setMissing(false);
      return;
    }
    const first = request.fields.findIndex((f) => f.required && isBlank(form, f));
    if (first >= 0) {
      setStep(first);
      setMissing(true);
      return;
    }
    finish(formReply(request, form));
  };

  return {
    form,
    step,
    count,
    field,
    last,
    missing,
    hasSecret: request.fields.some((f) => f.type === "secret"),
    next,
    back: () => {
      setStep((s) => Math.max(0, s - 1));
      setMissing(false);
    },
    cancel: () => finish(null),
    setText: (name: string, text: string) => setForm((f) => setValue(f, name, text)),
    pick: (option: string) => field && setForm((f) => toggleChoice(f, field, option)),
    pickOther: () => field && setForm((f) => toggleOther(f, field)),
    writeOther: (text: string) => field && setForm((f) => setOther(f, field.name, text)),
  };
}
