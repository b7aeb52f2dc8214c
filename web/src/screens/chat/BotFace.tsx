// A bot's face at a given size: the crew mascot in the bot's colour, optionally ringed (to sit
// on a coloured background or overlap its neighbours in a stack).

import type { BotExpression } from "../../lib/chat/index.js";
import { CrewAvatar } from "../../ui/mascot/index.js";

export interface BotFaceProps {
  /** A colour text as the crew rows carry it: a crew colour property or a look text. */
  color: string;
  eyeColor?: string;
  size: number;
  expression?: BotExpression | "idle";
  /** Ring around the face, in a CSS colour (a custom property). */
  ring?: string;
  ringWidth?: number;
  label?: string;
}

export function BotFace({ color, size, expression = "ready", ring, ringWidth = 2, label }: BotFaceProps) {
  return (
    <span
      className="vesko-face"
      data-expression={expression}
      style={{ width: size, height: size, boxShadow: ring ? `0 0 0 ${ringWidth}px ${ring}` : undefined }}
    >
      <CrewAvatar color={color} expression={expression} size={size} {...(label ? { label } : {})} />
    </span>
  );
}
