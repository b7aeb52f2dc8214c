// The look picker and the hiring screen as the onboarding wizard and the bot builder use them.
// These are plain interim forms (a name field with the character and colour chips; a timed
// "Hiring…" screen) until the shared look picker and hiring sequence take their place; the
// props are the shared components' own, so the swap is this file alone.
import { useEffect, useRef } from "react";
import { BotAvatar, BotCharacters, BotPalette, characterLabel, Chip, UnderlineField } from "../../ui/index.js";

export interface LookPickerProps {
  character: string;
  colour: string | undefined;
  name: string;
  onCharacter(character: string): void;
  onColour(colour: string | undefined): void;
  onName(name: string): void;
}

export function LookPicker({ character, colour, name, onCharacter, onColour, onName }: LookPickerProps) {
  const tint = colour ? BotPalette.find((c) => c.id === colour)?.hex : undefined;
  const shown = BotCharacters.find((c) => c.id === character);
  return (
    <div className="vesko-l-fallback">
      <BotAvatar bot={character} size={120} tint={tint} label={`${name.trim() || "New bot"}: ${shown ? characterLabel(shown) : character}`} />
      <UnderlineField id="bot-name" label="Name" size="lg" centred placeholder="Give it a name" maxLength={60} value={name} onChange={(e) => onName(e.target.value)} />
      <div role="radiogroup" aria-label="Character" className="vesko-w-chips">
        {BotCharacters.map((c) => (
          <Chip key={c.id} role="radio" aria-checked={c.id === character} selected={c.id === character} onClick={() => c.id !== character && onCharacter(c.id)}>
            {characterLabel(c)}
          </Chip>
        ))}
      </div>
      <div role="radiogroup" aria-label="Colour" className="vesko-w-chips">
        <Chip role="radio" aria-checked={!colour} selected={!colour} onClick={() => onColour(undefined)}>Its own colour</Chip>
        {BotPalette.map((c) => (
          <Chip key={c.id} role="radio" aria-checked={c.id === colour} selected={c.id === colour} onClick={() => onColour(c.id)}>{c.label}</Chip>
        ))}
      </div>
    </div>
  );
}

export interface HiringScreenProps {
  name: string;
  character: string;
  tint?: string;
  onOpen(): void;
  durationMs?: number;
  grandEntry?: boolean;
}

export function HiringScreen({ name, character, tint, onOpen, durationMs = 2600 }: HiringScreenProps) {
  const opened = useRef(false);
  const open = useRef(() => {});
  open.current = () => {
    if (opened.current) return;
    opened.current = true;
    onOpen();
  };
  useEffect(() => {
    const timer = window.setTimeout(() => open.current(), durationMs + 250);
    return () => window.clearTimeout(timer);
  }, [durationMs]);
  return (
    <div className="vesko-h-screen" data-drag-region>
      <div className="vesko-h-column">
        <BotAvatar bot={character} size={112} tint={tint} state="working" label={`${name}, getting ready`} />
        <h1>Hiring {name}…</h1>
        <button type="button" className="vk-button vk-button-outline vk-button-sm" onClick={() => open.current()}>Open chat now</button>
      </div>
    </div>
  );
}
