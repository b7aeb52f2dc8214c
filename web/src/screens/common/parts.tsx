// The frame screens' building blocks, over the design system's primitives: the shapes these
// screens need (a text button, a line under a field, a row below an auth form) live here.
import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";
import { LogoMark as MascotLogoMark } from "../../ui/mascot/LogoMark.js";
import {
  AuthFrame as UiAuthFrame,
  Button as UiButton,
  CenteredPage as UiCenteredPage,
  CodeInput as UiCodeInput,
  Notice,
  PasswordField as UiPasswordField,
  TermsFooter as UiTermsFooter,
  TextField as UiTextField,
} from "../../ui/primitives/index.js";
import "./frame.css";

type ButtonVariant = "primary" | "outline" | "text" | "ghost" | "muted";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "small" | "medium" | "large";
}

const UI_SIZE = { small: "sm", medium: "md", large: "lg" } as const;

export function Button({ variant = "primary", size = "medium", className, type = "button", ...rest }: ButtonProps) {
  if (variant === "primary" || variant === "outline") {
    return <UiButton type={type} variant={variant} size={UI_SIZE[size]} className={className} {...rest} />;
  }
  return <button type={type} className={["vesko-f-button", className].filter(Boolean).join(" ")} data-variant={variant} data-size={size} {...rest} />;
}

export function ErrorLine({ children }: { children: ReactNode }) {
  return <Notice tone="error">{children}</Notice>;
}

export function InfoLine({ children }: { children: ReactNode }) {
  return <Notice tone="info">{children}</Notice>;
}

export function Hint({ children }: { children: ReactNode }) {
  return <p className="vesko-f-hint">{children}</p>;
}

export interface TextFieldProps {
  id: string;
  label: string;
  value: string;
  onChange(value: string): void;
  type?: string;
  large?: boolean;
  autoComplete?: string;
  placeholder?: string;
  autoFocus?: boolean;
  maxLength?: number;
  disabled?: boolean;
  invalid?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  below?: ReactNode;
  onBlur?(): void;
}

function inputProps(props: TextFieldProps) {
  return {
    id: props.id,
    name: props.id,
    ref: props.inputRef,
    value: props.value,
    autoComplete: props.autoComplete,
    placeholder: props.placeholder,
    autoFocus: props.autoFocus,
    maxLength: props.maxLength,
    disabled: props.disabled,
    "aria-invalid": props.invalid ? true : undefined,
    onChange: (event: React.ChangeEvent<HTMLInputElement>) => props.onChange(event.target.value),
    onBlur: props.onBlur,
  };
}

export function TextField(props: TextFieldProps) {
  return (
    <div className="vesko-f-field">
      <UiTextField label={props.label} size={props.large ? "lg" : "md"} type={props.type ?? "text"} {...inputProps(props)} />
      {props.below}
    </div>
  );
}

export function PasswordField(props: Omit<TextFieldProps, "type">) {
  return (
    <div className="vesko-f-field">
      <UiPasswordField label={props.label} {...inputProps(props)} />
      {props.below}
    </div>
  );
}

export interface CodeInputProps {
  value: string;
  onChange(value: string): void;
  onComplete?(value: string): void;
  invalid?: boolean;
  disabled?: boolean;
  autoFocus?: boolean;
}

export function CodeInput(props: CodeInputProps) {
  return <UiCodeInput {...props} />;
}

export function LogoMark({ size = 32 }: { size?: number }) {
  return <MascotLogoMark size={size} />;
}

export const TermsFooter = UiTermsFooter;
export const CenteredPage = UiCenteredPage;

export interface AuthFrameProps {
  title: ReactNode;
  subtitle?: ReactNode;
  icon?: ReactNode;
  wide?: boolean;
  children: ReactNode;
  /** The row under the form: the way to the other mode, or the resend and change links. */
  below?: ReactNode;
}

export function AuthFrame({ title, subtitle, icon, wide, children, below }: AuthFrameProps) {
  return (
    <UiAuthFrame title={title} subtitle={subtitle} icon={icon} wide={wide}>
      <div className="vesko-f-auth">
        {children}
        {below && <div className="vesko-f-auth-below">{below}</div>}
      </div>
    </UiAuthFrame>
  );
}
