import { BotAvatar } from "./BotAvatar";
import { lookColour, lookFromColour, type BotExpression } from "./characters";

export interface CrewAvatarProps {
  /** A colour text: a crew colour property, or a look text as `botColour` gives it. */
  color?: string | null;
  expression?: BotExpression | "idle";
  size?: number;
  className?: string;
  label?: string;
  /** A character id that overrides the one the colour text stands for. */
  bot?: string;
  /** Drawn without animation (faces in long lists and tables). */
  still?: boolean;
}

/** A crew member's avatar from its colour text; "idle" is drawn as resting. */
export function CrewAvatar({ color, expression = "ready", size = 32, className, label, bot, still = false }: CrewAvatarProps) {
  const look = lookFromColour(color);
  const character = bot ?? look.character;
  const tint = lookColour(bot && bot !== look.character ? { character: bot } : look);
  return (
    <BotAvatar
      bot={character}
      state={expression === "idle" ? "resting" : expression}
      size={size}
      still={still}
      tint={tint}
      {...(label ? { label } : {})}
      {...(className ? { className } : {})}
    />
  );
}
