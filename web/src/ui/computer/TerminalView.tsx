// The workspace computer's terminal: a terminal emulator bound to the terminal socket. The
// emulator is loaded on first use only; a failed load is forgotten so the next view retries.
import { useEffect, useRef, useState } from "react";
import { API_PATHS } from "../../lib/api/paths.js";
import { failureSentence } from "../../lib/api/texts.js";
import { openComputerSocket } from "../../lib/computer/index.js";
import { loadOnce } from "../content/lazy.js";

/** The part of the emulator this view uses. */
export interface TerminalLike {
  cols: number;
  rows: number;
  open(parent: HTMLElement): void;
  write(data: string | Uint8Array): void;
  focus(): void;
  onData(listener: (data: string) => void): { dispose(): void };
  loadAddon(addon: unknown): void;
  dispose(): void;
}

export interface TerminalEngine {
  createTerminal(): TerminalLike;
  createFit(): { fit(): void };
}

export const TERMINAL_OPTIONS = {
  fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace",
  fontSize: 13,
  cursorBlink: true,
  theme: { background: "#0B0B0C" },
} as const;

/** What the terminal shows when its socket closes: dim "[disconnected]" on its own line. */
export const DISCONNECTED_LINE = "\r\n\x1b[2m[disconnected]\x1b[0m\r\n";

export const loadTerminalEngine = loadOnce(async (): Promise<TerminalEngine> => {
  const [{ Terminal }, { FitAddon }] = await Promise.all([import("@xterm/xterm"), import("@xterm/addon-fit")]);
  await import("@xterm/xterm/css/xterm.css");
  return {
    createTerminal: () => new Terminal({ ...TERMINAL_OPTIONS, theme: { ...TERMINAL_OPTIONS.theme } }) as unknown as TerminalLike,
    createFit: () => new FitAddon(),
  };
});

export interface TerminalViewProps {
  orgId: string;
  loadEngine?: () => Promise<TerminalEngine>;
  openSocket?: (path: string) => Promise<WebSocket>;
}

export function TerminalView({ orgId, loadEngine = loadTerminalEngine, openSocket = openComputerSocket }: TerminalViewProps) {
  const boxRef = useRef<HTMLDivElement | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    let cleanup = () => {};
    setProblem(null);
    loadEngine().then(
      (engine) => {
        if (gone || !boxRef.current) return;
        const box = boxRef.current;
        const terminal = engine.createTerminal();
        const fit = engine.createFit();
        terminal.loadAddon(fit);
        terminal.open(box);
        fit.fit();
        let socket: WebSocket | null = null;
        const isOpen = () => socket !== null && socket.readyState === WebSocket.OPEN;
        const resize = () => {
          fit.fit();
          if (isOpen()) socket!.send(JSON.stringify({ type: "resize", cols: terminal.cols, rows: terminal.rows }));
        };
        const observer = typeof ResizeObserver === "function" ? new ResizeObserver(() => resize()) : null;
        observer?.observe(box);
        const typed = terminal.onData((data) => {
          if (isOpen()) socket!.send(JSON.stringify({ type: "input", data }));
        });
        openSocket(API_PATHS.computerTerminal(orgId)).then(
          (opened) => {
            if (gone) {
              opened.close();
              return;
            }
            socket = opened;
            opened.onopen = () => {
              resize();
              terminal.focus();
            };
            opened.onmessage = (event: MessageEvent) => {
              terminal.write(typeof event.data === "string" ? event.data : new Uint8Array(event.data as ArrayBuffer));
            };
            opened.onclose = () => terminal.write(DISCONNECTED_LINE);
          },
          (failure: unknown) => {
            if (!gone) terminal.write(`${failureSentence(failure)}${DISCONNECTED_LINE}`);
          },
        );
        cleanup = () => {
          typed.dispose();
          observer?.disconnect();
          if (socket) {
            socket.onopen = socket.onmessage = socket.onclose = null;
            socket.close();
          }
          terminal.dispose();
        };
      },
      () => {
        if (!gone) setProblem("The terminal could not be loaded. Open this view again to retry.");
      },
    );
    return () => {
      gone = true;
      cleanup();
    };
  }, [orgId, loadEngine, openSocket]);

  return (
    <div className="vk-terminal" style={{ background: "#0B0B0C", borderRadius: 8, padding: 8 }}>
      {problem && (
        <p role="alert" style={{ color: "#fff", margin: 0 }}>
          {problem}
        </p>
      )}
      <div ref={boxRef} data-testid="terminal" style={{ height: 480 }} />
    </div>
  );
}
