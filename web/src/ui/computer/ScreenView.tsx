// A live picture of one browser tab on the workspace computer, fed by the screen socket.
// Interactive views also turn the user's mouse, wheel, keys and paste into input messages.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import type { ComputerTab } from "../../lib/api/records.js";
import { API_PATHS } from "../../lib/api/paths.js";
import { failureSentence } from "../../lib/api/texts.js";
import {
  createErrorClock,
  createFrameKeeper,
  createMoveThrottle,
  keyDownInput,
  keyUpInput,
  mouseInput,
  moveInput,
  openComputerSocket,
  parseScreenMessage,
  pasteInput,
  SCREEN_HEIGHT,
  SCREEN_WIDTH,
  wheelInput,
  type ScreenInput,
} from "../../lib/computer/index.js";

export interface ScreenHandle {
  tab: ComputerTab | null;
  connected: boolean;
  error: string | null;
  /** Sends a JSON message while the socket is open; dropped otherwise. */
  send: (message: object) => void;
}

export interface ScreenViewProps {
  orgId: string;
  tabId: string;
  interactive?: boolean;
  /** The frame interval asked of the service, in milliseconds. */
  every?: number;
  className?: string;
  onHandle?: (handle: ScreenHandle) => void;
  /** Opens the socket; the page's own opener unless a test gives another. */
  openSocket?: (path: string) => Promise<WebSocket>;
}

const pictureStyle: CSSProperties = {
  position: "relative",
  aspectRatio: `${SCREEN_WIDTH} / ${SCREEN_HEIGHT}`,
  background: "#F1F0EC",
  overflow: "hidden",
  width: "100%",
};

export function ScreenView({ orgId, tabId, interactive = false, every, className, onHandle, openSocket = openComputerSocket }: ScreenViewProps) {
  const [frame, setFrame] = useState<string | null>(null);
  const [tab, setTab] = useState<ComputerTab | null>(null);
  const [connected, setConnected] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const socketRef = useRef<WebSocket | null>(null);
  const boxRef = useRef<HTMLDivElement | null>(null);
  const throttle = useRef(createMoveThrottle());

  const send = useRef((message: object) => {
    const socket = socketRef.current;
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }).current;

  useEffect(() => {
    let gone = false;
    const frames = createFrameKeeper();
    const clock = createErrorClock(setError);
    setFrame(null);
    setConnected(false);
    const path = API_PATHS.computerScreen(orgId, tabId, every);
    let socket: WebSocket | null = null;
    openSocket(path).then(
      (opened) => {
        if (gone) {
          opened.close();
          return;
        }
        socket = opened;
        socketRef.current = opened;
        opened.onopen = () => setConnected(true);
        opened.onclose = () => {
          setConnected(false);
          if (socketRef.current === opened) socketRef.current = null;
        };
        opened.onmessage = (event: MessageEvent) => {
          const message = parseScreenMessage(event.data);
          if (!message) return;
          if (message.kind === "frame") setFrame(frames.show(message.bytes, message.type));
          else if (message.kind === "tab") setTab(message.tab);
          else clock.show(message.error);
        };
      },
      (problem: unknown) => {
        // A refused host or a failed token read: the sentence shows like any other error.
        if (!gone) clock.show(failureSentence(problem));
      },
    );
    return () => {
      gone = true;
      clock.dispose();
      if (socket) {
        socket.onopen = socket.onclose = socket.onmessage = null;
        socket.close();
      }
      if (socketRef.current === socket) socketRef.current = null;
      frames.clear();
    };
  }, [orgId, tabId, every, openSocket]);

  useEffect(() => {
    onHandle?.({ tab, connected, error, send });
  }, [tab, connected, error, send, onHandle]);

  const box = () => boxRef.current!.getBoundingClientRect();
  const input = (value: ScreenInput | null) => {
    if (value) send({ type: "input", input: value });
  };
  const handlers = interactive
    ? {
        tabIndex: 0,
        onMouseDown: (event: React.MouseEvent) => {
          event.preventDefault();
          boxRef.current?.focus();
          input(mouseInput("down", event, box()));
        },
        onMouseUp: (event: React.MouseEvent) => input(mouseInput("up", event, box())),
        onMouseMove: (event: React.MouseEvent) => {
          if (throttle.current(performance.now())) input(moveInput(event, box()));
        },
        onWheel: (event: React.WheelEvent) => input(wheelInput(event, box())),
        onContextMenu: (event: React.MouseEvent) => event.preventDefault(),
        onKeyDown: (event: React.KeyboardEvent) => {
          const value = keyDownInput(event);
          if (!value) return;
          event.preventDefault();
          input(value);
        },
        onKeyUp: (event: React.KeyboardEvent) => {
          event.preventDefault();
          input(keyUpInput(event));
        },
        onPaste: (event: React.ClipboardEvent) => {
          event.preventDefault();
          input(pasteInput(event.clipboardData.getData("text/plain")));
        },
      }
    : {};

  return (
    <div
      ref={boxRef}
      className={["vk-screen", className].filter(Boolean).join(" ")}
      style={pictureStyle}
      data-connected={connected}
      data-interactive={interactive}
      {...handlers}
    >
      {frame ? (
        <img
          src={frame}
          alt={tab?.title || "Screen"}
          draggable={false}
          style={{ position: "absolute", inset: 0, width: "100%", height: "100%", display: "block", pointerEvents: "none" }}
        />
      ) : (
        <div className="vk-screen-wait" style={{ position: "absolute", inset: 0, display: "grid", placeItems: "center", color: "#6F6E69", fontSize: 13 }}>
          {connected ? "Waiting for the page…" : "Connecting…"}
        </div>
      )}
      {error && (
        <div
          role="alert"
          className="vk-screen-error"
          style={{ position: "absolute", left: 0, right: 0, bottom: 0, padding: "8px 12px", background: "rgba(11,11,12,0.82)", color: "#fff", fontSize: 13 }}
        >
          {error}
        </div>
      )}
    </div>
  );
}
