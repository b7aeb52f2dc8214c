// The still picture of a bot's computer that the palette's "Watch …'s computer" opens. It is
// not connected to the computer: it shows no live data and sends nothing.
import type { CSSProperties, ReactNode } from "react";
import { Button, Dialog, IconButton, StatusBadge } from "../../ui/primitives/index.js";
import { BotFace } from "../chat/BotFace.js";

export interface MockWindowProps {
  inset?: number | string;
  backdrop?: string;
  radius?: number;
  /** The box's proportion, width / height; by default it takes its content's height. */
  ratio?: string;
  shadow?: string;
  children?: ReactNode;
  overlay?: ReactNode;
}

/** A backdrop with a white "window" set in from its left, right and top edges down to its bottom. */
export function MockWindow({ inset = 12, backdrop = "#EDE9E1", radius = 8, ratio, shadow, children, overlay }: MockWindowProps) {
  const box: CSSProperties = { position: "relative", background: backdrop, overflow: "hidden", ...(ratio ? { aspectRatio: ratio } : {}) };
  const frame: CSSProperties = {
    position: "absolute", left: inset, right: inset, top: inset, bottom: 0, background: "#fff", color: "#0B0B0C",
    borderRadius: `${radius}px ${radius}px 0 0`, boxShadow: shadow, overflow: "hidden",
  };
  return (
    <div className="vk-mock-window" style={box}>
      <div style={frame}>{children}</div>
      {overlay}
    </div>
  );
}

export function WatchComputerDialog({ bot, onClose }: { bot: { name: string; color: string }; onClose: () => void }) {
  const title = `${bot.name}'s computer`;
  return (
    <Dialog label={title} onClose={onClose} dismissOnBackdrop={false} dismissOnEscape={false} className="vk-watch">
      <header className="vk-watch-head">
        <BotFace color={bot.color} size={24} expression="working" />
        <strong>{title}</strong>
        <StatusBadge tone="needs-you" dot={false}>You're in control</StatusBadge>
        <span className="vk-watch-grow" />
        <IconButton icon="close" label="Close" size={30} iconSize={16} variant="ghost" onClick={onClose} />
      </header>
      <MockWindow inset="8%" backdrop="#F1F0EC" radius={12} ratio="16 / 9" shadow="var(--vesko-shadow-menu)">
        <div className="vk-watch-page">
          <div className="vk-watch-side">
            <span style={{ width: "75%" }} />
            <span style={{ width: "50%" }} />
            <span style={{ width: "66%" }} />
          </div>
          <div className="vk-watch-main">
            <h3>Marina house · booking</h3>
            <div className="vk-watch-fields">
              <span />
              <span />
              <span className="vk-watch-wide" />
            </div>
            <span className="vk-watch-pill" />
          </div>
        </div>
      </MockWindow>
      <footer className="vk-watch-foot">
        <span>Sign in or finish the step, then hand it back.</span>
        <Button size="compact" onClick={onClose}>I'm done</Button>
      </footer>
    </Dialog>
  );
}
