// A question form the bot asks the user to fill, one field at a time.

import { useId } from "react";
import type { InputReply, InputRequest } from "../../../lib/chat/index.js";
import { OTHER_LABEL, textOf, valuesOf } from "../../../lib/labels/index.js";
import { useInputForm } from "./useInputForm.js";

export interface InputRequestCardProps {
  bot: string;
  request: InputRequest;
  onSubmit: (reply: InputReply | null) => void;
}

export function InputRequestCard({ bot, request, onSubmit }: InputRequestCardProps) {
  const form = useInputForm(request, onSubmit);
  const id = useId();
  const field = form.field;
  if (!field) return null;
  const controlId = `${id}-control`;
  const type = field.type ?? "text";
  const value = textOf(form.form, field.name);
  const picked = valuesOf(form.form, field.name);
  const otherOpen = Object.hasOwn(form.form.other, field.name);
  const percent = Math.round(((form.step + 1) / form.count) * 100);
  const hint = field.hint ?? field.description;

  return (
    <form
      className="vesko-card"
      role="group"
      aria-label={`${bot} asks: ${request.title}`}
      onSubmit={(event) => {
        event.preventDefault();
        form.next();
      }}
    >
      <div className="vesko-card-head">
        <span className="vesko-card-title">{request.title}</span>
      </div>
      <p className="vesko-card-text">{request.message || `${bot} needs this from you to carry on.`}</p>
      {form.count > 1 && (
        <div className="vesko-form-progress">
          <span>
            {form.step + 1} of {form.count}
          </span>
          <div role="progressbar" aria-label="Questions answered" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
            <div style={{ width: `${percent}%` }} />
          </div>
        </div>
      )}
      <label className="vesko-form-label" htmlFor={type === "choice" ? undefined : controlId} id={`${id}-label`}>
        {field.label}
        {!field.required && " (optional)"}
      </label>
      {type === "textarea" ? (
        <textarea
          key={field.name}
          id={controlId}
          rows={3}
          spellCheck={false}
          autoFocus
          value={value}
          onChange={(e) => form.setText(field.name, e.target.value)}
        />
      ) : type === "choice" ? (
        <div key={field.name} role={field.multiple ? "group" : "radiogroup"} aria-labelledby={`${id}-label`} className="vesko-chips">
          {(field.options ?? []).map((option) => (
            <button
              key={option}
              type="button"
              role={field.multiple ? "checkbox" : "radio"}
              aria-checked={picked.includes(option)}
              className={picked.includes(option) ? "vesko-chip vesko-chip-on" : "vesko-chip"}
              onClick={() => form.pick(option)}
            >
              {option}
            </button>
          ))}
          <button
            type="button"
            role={field.multiple ? "checkbox" : "radio"}
            aria-checked={otherOpen}
            className={otherOpen ? "vesko-chip vesko-chip-outline vesko-chip-on" : "vesko-chip vesko-chip-outline"}
            onClick={form.pickOther}
          >
            {OTHER_LABEL}
          </button>
          {otherOpen && (
            <input
              type="text"
              placeholder="Write your answer"
              aria-label={`${field.label}: your own answer`}
              spellCheck={false}
              autoComplete="off"
              autoFocus
              value={form.form.other[field.name] ?? ""}
              onChange={(e) => form.writeOther(e.target.value)}
            />
          )}
        </div>
      ) : (
        <input
          key={field.name}
          id={controlId}
          type={type === "secret" ? "password" : "text"}
          inputMode={type === "otp" ? "numeric" : undefined}
          autoComplete={type === "otp" ? "one-time-code" : type === "secret" ? "new-password" : "off"}
          className={type === "otp" ? "vesko-otp" : undefined}
          spellCheck={false}
          autoFocus
          value={value}
          onChange={(e) => form.setText(field.name, e.target.value)}
        />
      )}
      {form.missing ? (
        <p role="alert" className="vesko-error-line">
          {form.last ? "Fill this in to send." : "Fill this in to go on."}
        </p>
      ) : (
        hint && <p className="vesko-muted">{hint}</p>
      )}
      <div className="vesko-card-buttons">
        {form.step > 0 && (
          <button type="button" className="vesko-btn vesko-btn-secondary" onClick={form.back}>
            Back
          </button>
        )}
        <button type="submit" className="vesko-btn vesko-btn-primary">
          {form.last ? "Send" : "Next"}
        </button>
        <button type="button" className="vesko-btn vesko-btn-ghost" onClick={form.cancel}>
          Cancel
        </button>
      </div>
      {form.hasSecret && (
        <p className="vesko-card-foot">
          Passwords go straight to your computer. {bot} never sees them, and they aren't saved in the chat.
        </p>
      )}
    </form>
  );
}
