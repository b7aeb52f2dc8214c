import { useId, useState, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from "react";
import { Icon } from "../Icon";
import { cx } from "./basic";

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "size">;

/** The id a field's control goes by: the one given, else one of its own. */
function useFieldId(id: string | undefined): string {
  const own = useId();
  return id ?? own;
}

/** A field's label, drawn only when it has one. */
function FieldLabel({ htmlFor, className, label }: { htmlFor: string; className: string; label: ReactNode }) {
  return label ? (
    <label htmlFor={htmlFor} className={className}>
      {label}
    </label>
  ) : null;
}

export function SearchField({ placeholder = "Search", trailing, className, ...rest }: InputProps & { trailing?: ReactNode }) {
  return (
    <div className={cx("vk-search", className)}>
      <Icon name="search" size={16} className="vk-search-icon" />
      <input type="search" placeholder={placeholder} aria-label={rest["aria-label"] ?? placeholder} {...rest} />
      {trailing ? <div className="vk-search-trailing">{trailing}</div> : null}
    </div>
  );
}

export function TextField({ label, size = "md", id, className, ...rest }: InputProps & { label?: ReactNode; size?: "md" | "lg" }) {
  const inputId = useFieldId(id);
  return (
    <div className={cx("vk-field", className)}>
      <FieldLabel htmlFor={inputId} className="vk-field-label" label={label} />
      <input id={inputId} className={cx("vk-text-input", `vk-text-input-${size}`)} {...rest} />
    </div>
  );
}

export function UnderlineField({
  label,
  size = "md",
  centred = false,
  id,
  className,
  ...rest
}: InputProps & { label?: ReactNode; size?: "md" | "lg"; centred?: boolean }) {
  const inputId = useFieldId(id);
  return (
    <div className={cx("vk-underline", `vk-underline-${size}`, centred && "vk-underline-centred", rest.disabled && "vk-disabled", className)}>
      <FieldLabel htmlFor={inputId} className="vk-underline-label" label={label} />
      <input id={inputId} {...rest} />
    </div>
  );
}

export function PasswordField({ label, id, className, ...rest }: Omit<InputProps, "type"> & { label?: ReactNode }) {
  const [shown, setShown] = useState(false);
  const inputId = useFieldId(id);
  return (
    <div className={cx("vk-field", className)}>
      <FieldLabel htmlFor={inputId} className="vk-field-label" label={label} />
      <div className="vk-password">
        <input id={inputId} type={shown ? "text" : "password"} spellCheck={false} className="vk-text-input vk-text-input-lg" {...rest} />
        <button type="button" className="vk-password-toggle" aria-label={shown ? "Hide password" : "Show password"} onClick={() => setShown(!shown)}>
          {shown ? "Hide" : "Show"}
        </button>
      </div>
    </div>
  );
}

export function TextArea({ label, id, className, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement> & { label?: ReactNode }) {
  const areaId = useFieldId(id);
  return (
    <div className={cx("vk-field", className)}>
      <FieldLabel htmlFor={areaId} className="vk-textarea-label" label={label} />
      <textarea id={areaId} className="vk-textarea" {...rest} />
    </div>
  );
}

export function Switch({
  checked,
  onChange,
  label,
  disabled,
}: {
  checked: boolean;
  onChange: (next: boolean) => void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={cx("vk-switch", checked && "vk-switch-on")}
      onClick={() => onChange(!checked)}
    >
      <span className="vk-switch-knob" />
    </button>
  );
}
