// The full-window frame of the onboarding wizard and the bot builder: a header with the logo,
// the step dots and the exit, the scrolling content and an optional footer bar.
import type { ReactNode } from "react";
import { useWindowChromeMode, WindowButtons } from "../../lib/desktop/index.js";
import { Button, LogoMark } from "../../ui/index.js";
import "./hire.css";

const WIDTHS = { narrow: 560, medium: 720, wide: 920 } as const;

export interface WizardFrameProps {
  onExit(): void;
  exitLabel: string;
  progress?: { at: number; of: number };
  width?: keyof typeof WIDTHS;
  footer?: ReactNode;
  screenKey: string;
  working?: boolean;
  children: ReactNode;
}

export function WizardFrame({ onExit, exitLabel, progress, width = "narrow", footer, screenKey, working = false, children }: WizardFrameProps) {
  const chrome = useWindowChromeMode();
  const column = { maxWidth: WIDTHS[width] };
  return (
    <div className="vesko-w-frame">
      <div className="vesko-beam" data-working={working ? "true" : "false"} aria-hidden="true" />
      <header className="vesko-w-head" data-drag-region style={{ paddingLeft: chrome === "mac" ? 84 : 24 }}>
        <LogoMark size={36} />
        {progress ? (
          <div className="vesko-w-dots" role="img" aria-label={`Step ${progress.at} of ${progress.of}`}>
            {Array.from({ length: progress.of }, (_, index) => (
              <span key={index} className={index + 1 === progress.at ? "vesko-w-dot vesko-w-dot-now" : index + 1 < progress.at ? "vesko-w-dot vesko-w-dot-done" : "vesko-w-dot"} />
            ))}
          </div>
        ) : <span />}
        <div className="vesko-w-exit" style={{ paddingRight: chrome === "custom" ? 0 : 24 }}>
          <Button variant="outline" size="sm" onClick={onExit}>{exitLabel}</Button>
          <WindowButtons height={40} />
        </div>
      </header>
      <main className="vesko-w-body">
        <div key={screenKey} className="vesko-w-column vesko-screen-in" style={column}>
          {children}
        </div>
      </main>
      {footer ? (
        <footer className="vesko-w-foot">
          <div className="vesko-w-foot-row" style={column}>{footer}</div>
        </footer>
      ) : null}
    </div>
  );
}

export function WizardTitle({ title, subtitle, centred = false }: { title: ReactNode; subtitle?: ReactNode; centred?: boolean }) {
  return (
    <div className={centred ? "vesko-w-title vesko-w-title-centred" : "vesko-w-title"}>
      <h1>{title}</h1>
      {subtitle ? <p>{subtitle}</p> : null}
    </div>
  );
}
