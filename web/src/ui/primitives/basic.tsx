import type { ButtonHTMLAttributes, HTMLAttributes, ReactNode, Ref } from "react";
import { DRAG_REGION } from "../../lib/desktop/chrome";
import { Icon, type IconName } from "../Icon";
import { LogoMark } from "../mascot/LogoMark";

function cx(...names: Array<string | false | null | undefined>): string {
  return names.filter(Boolean).join(" ");
}
export { cx };

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  ref?: Ref<HTMLButtonElement>;
  variant?: "primary" | "secondary" | "outline" | "danger";
  size?: "sm" | "compact" | "md" | "lg";
}

export function Button({ variant = "primary", size = "md", type = "button", className, ...rest }: ButtonProps) {
  return <button type={type} className={cx("vk-button", `vk-button-${variant}`, `vk-button-${size}`, className)} {...rest} />;
}

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "aria-label"> {
  icon: IconName;
  label: string;
  size?: number;
  iconSize?: number;
  variant?: "fill" | "muted" | "primary" | "ghost";
}

export function IconButton({ icon, label, size = 34, iconSize = 18, variant = "fill", type = "button", className, style, ...rest }: IconButtonProps) {
  return (
    <button
      type={type}
      aria-label={label}
      className={cx("vk-icon-button", `vk-icon-button-${variant}`, className)}
      style={{ width: size, height: size, ...style }}
      {...rest}
    >
      <Icon name={icon} size={iconSize} />
    </button>
  );
}

export interface ChipProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  selected?: boolean;
  size?: "sm" | "md";
  variant?: "fill" | "outline";
}

export function Chip({ selected = false, size = "sm", variant = "fill", type = "button", className, ...rest }: ChipProps) {
  return (
    <button
      type={type}
      aria-pressed={selected}
      className={cx("vk-chip", `vk-chip-${size}`, selected ? "vk-chip-selected" : `vk-chip-${variant}`, className)}
      {...rest}
    />
  );
}

export function Card({ flat = false, className, ...rest }: HTMLAttributes<HTMLDivElement> & { flat?: boolean }) {
  return <div className={cx("vk-card", flat && "vk-card-flat", className)} {...rest} />;
}

export function ListGroup({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cx("vk-list-group", className)} {...rest} />;
}

export function ListRow({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cx("vk-list-row", className)} {...rest} />;
}

/** The first character of the trimmed name in upper case; "W" for an empty name. */
export function workspaceInitials(name: string | null | undefined): string {
  const first = [...(name ?? "").trim()][0];
  return first ? first.toUpperCase() : "W";
}

const tileSizes = { xs: [24, 7, 12], sm: [32, 9, 13], md: [34, 10, 14], lg: [40, 12, 15] } as const;

export function InitialsTile({
  initials,
  size = "sm",
  round = false,
  active = false,
  className,
}: {
  initials: string;
  size?: keyof typeof tileSizes;
  round?: boolean;
  active?: boolean;
  className?: string;
}) {
  const [box, corner, text] = tileSizes[size];
  return (
    <span
      aria-hidden="true"
      className={cx("vk-initials-tile", active && "vk-initials-tile-active", className)}
      style={{ width: box, height: box, borderRadius: round ? "50%" : corner, fontSize: text }}
    >
      {initials}
    </span>
  );
}

export function InitialsAvatar({ initials, className }: { initials: string; className?: string }) {
  return (
    <span aria-hidden="true" className={cx("vk-initials-avatar", className)}>
      {initials}
    </span>
  );
}

export function Notice({ tone = "info", children, className }: { tone?: "error" | "info"; children: ReactNode; className?: string }) {
  if (tone === "error") {
    return (
      <p role="alert" className={cx("vk-notice-error", className)}>
        <Icon name="alert" size={15} strokeWidth={2} />
        <span>{children}</span>
      </p>
    );
  }
  return (
    <p role="status" className={cx("vk-notice-info", className)}>
      <Icon name="routines" size={18} />
      <span>{children}</span>
    </p>
  );
}

export interface OptionCardProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  selected?: boolean;
  dashed?: boolean;
}

export function OptionCard({ selected = false, dashed = false, type = "button", className, ...rest }: OptionCardProps) {
  return (
    <button
      type={type}
      aria-pressed={dashed ? undefined : selected}
      className={cx("vk-option-card", dashed ? "vk-option-card-dashed" : selected && "vk-option-card-selected", className)}
      {...rest}
    />
  );
}

export function PageHeader({ title, subtitle, actions }: { title: ReactNode; subtitle?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="vk-page-header">
      <div className="vk-page-header-text">
        <h1 className="vk-page-title">{title}</h1>
        {subtitle ? <p className="vk-page-subtitle">{subtitle}</p> : null}
      </div>
      {actions ? <div className="vk-page-actions">{actions}</div> : null}
    </header>
  );
}

export function SectionPage({
  title,
  subtitle,
  actions,
  spacing = "md",
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  spacing?: "md" | "lg";
  children?: ReactNode;
}) {
  return (
    <div className={cx("vk-section-page", spacing === "lg" && "vk-section-page-lg")}>
      <PageHeader title={title} subtitle={subtitle} actions={actions} />
      {children}
    </div>
  );
}

export function SectionTitle({ children, className }: { children: ReactNode; className?: string }) {
  return <h2 className={cx("vk-section-title", className)}>{children}</h2>;
}

export function ProgressBar({ value, label }: { value: number; label: string }) {
  const clamped = Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0));
  return (
    <div role="progressbar" aria-label={label} aria-valuenow={clamped} aria-valuemin={0} aria-valuemax={100} className="vk-progress">
      <div className="vk-progress-bar" style={{ width: `${clamped}%` }} />
    </div>
  );
}

export function RadioDot({ checked }: { checked: boolean }) {
  return (
    <span aria-hidden="true" className={cx("vk-radio-dot", checked && "vk-radio-dot-checked")}>
      {checked ? <span /> : null}
    </span>
  );
}

export type StatusTone = "working" | "needs-you" | "stuck" | "neutral";

export function StatusBadge({
  tone,
  size = "sm",
  dot,
  children,
}: {
  tone: StatusTone;
  size?: "sm" | "md";
  dot?: boolean;
  children: ReactNode;
}) {
  const showDot = dot ?? tone !== "neutral";
  return (
    <span className={cx("vk-status-badge", `vk-status-${tone}`, `vk-status-badge-${size}`)}>
      {showDot ? <span className="vk-status-dot" aria-hidden="true" /> : null}
      {children}
    </span>
  );
}

export function Pill({ strong = false, size = "md", children }: { strong?: boolean; size?: "sm" | "md" | "snug"; children: ReactNode }) {
  return <span className={cx("vk-pill", strong ? "vk-pill-strong" : "vk-pill-plain", `vk-pill-${size}`)}>{children}</span>;
}

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="vk-kbd">{children}</kbd>;
}

export function TermsFooter() {
  return (
    <footer className="vk-terms">
      By using Vesko, you agree to these <a href="#terms">Terms</a>.
    </footer>
  );
}

/** The 32 px strip at the top of a full-window screen by which the window can be moved. */
export function DragStrip() {
  return <div className="vk-drag-strip" {...DRAG_REGION} />;
}

export function AuthFrame({
  title,
  subtitle,
  icon,
  wide = false,
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  icon?: ReactNode;
  wide?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className="vk-full-page">
      <DragStrip />
      <main className="vk-auth-column" style={{ width: wide ? 416 : 384 }}>
        <div className="vk-auth-icon">{icon ?? <LogoMark size={48} title="Vesko" />}</div>
        <h1 className="vk-auth-title">{title}</h1>
        {subtitle ? <p className="vk-auth-subtitle">{subtitle}</p> : null}
        {children}
      </main>
      <div className="vk-page-lift" aria-hidden="true" />
      <TermsFooter />
    </div>
  );
}

export function CenteredPage({ children, footer }: { children: ReactNode; footer?: ReactNode }) {
  return (
    <div className="vk-full-page">
      <DragStrip />
      <main className="vk-centered-column">{children}</main>
      <div className="vk-page-lift" aria-hidden="true" />
      {footer}
    </div>
  );
}

export function DetailPanel({ basis = 320, className, style, ...rest }: HTMLAttributes<HTMLElement> & { basis?: number }) {
  return <aside className={cx("vk-detail-panel", className)} style={{ flexBasis: basis, ...style }} {...rest} />;
}

export function SplitLayout({ main, detail, basis = 520 }: { main: ReactNode; detail?: ReactNode; basis?: number }) {
  return (
    <div className="vk-split">
      <div className="vk-split-main" style={{ flexBasis: basis }}>
        {main}
      </div>
      {detail}
    </div>
  );
}
