// Where a bot gets its name, its mascot character and its colour, with a live preview.
import { useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { playUiSound } from "../../lib/sounds/uiSounds.js";
import { BotAvatar } from "../../ui/mascot/BotAvatar.js";
import { BotCharacters, BotPalette, characterLabel, crewColourOf, findCharacter, randomCharacter, randomColour } from "../../ui/mascot/characters.js";
import { Button, enterMovesOn, UnderlineField } from "../../ui/primitives/index.js";
import "./hiring.css";

export interface LookPickerProps {
  /** A character id of the mascot. */
  character: string;
  /** A palette colour id; none means the character's own colour. */
  colour?: string | null;
  name: string;
  onCharacterChange(character: string): void;
  onColourChange(colour: string | undefined): void;
  onNameChange(name: string): void;
  /** What Enter in the name field does (the step's Continue, when it can go on). */
  onEnter?: (() => void) | null;
  /** For tests; `Math.random` otherwise. */
  random?: () => number;
}

/** The preview's pop animation: a new key replays it. */
interface Pop {
  key: number;
  scale: number;
  tilt: number;
}

export const NAME_MAX = 60;

const paletteHex = (colour: string | null | undefined) => (colour ? BotPalette.find((entry) => entry.id === colour)?.hex : undefined);

/** What the preview is called: "<name or New bot>: <Character>", and ", <colour>" when one is chosen. */
export function lookLabel(name: string, character: string, colour?: string | null): string {
  const shape = findCharacter(character) ?? BotCharacters[0]!;
  const chosen = colour ? BotPalette.find((entry) => entry.id === colour) : undefined;
  return `${name.trim() || "New bot"}: ${characterLabel(shape)}${chosen ? `, ${chosen.label.toLowerCase()}` : ""}`;
}

/** Arrow keys move the choice of a radio group, as in any radio group. */
function RadioGroup({ label, count, index, onPick, className, children }: { label: string; count: number; index: number; onPick(index: number): void; className: string; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    const jump = event.key === "Home" ? 0 : event.key === "End" ? count - 1 : null;
    if (step === undefined && jump === null) return;
    event.preventDefault();
    const next = jump ?? (Math.max(0, index) + step! + count) % count;
    onPick(next);
    ref.current?.querySelectorAll<HTMLElement>('[role="radio"]')[next]?.focus();
  };
  return (
    <div ref={ref} role="radiogroup" aria-label={label} className={className} onKeyDown={onKeyDown}>
      {children}
    </div>
  );
}

export function LookPicker({ character, colour, name, onCharacterChange, onColourChange, onNameChange, onEnter, random = Math.random }: LookPickerProps) {
  const [pop, setPop] = useState<Pop>({ key: 0, scale: 1, tilt: 0 });
  const chosenHex = paletteHex(colour);
  const tint = chosenHex ?? crewColourOf(character);
  const characterIndex = BotCharacters.findIndex((entry) => entry.id === character);
  const colourIndex = colour ? BotPalette.findIndex((entry) => entry.id === colour) + 1 : 0;

  const popWith = (scale: number, tilt: number) => {
    setPop((now) => ({ key: now.key + 1, scale, tilt }));
    playUiSound("rise");
  };
  const pickCharacter = (id: string) => {
    if (id === character) return;
    onCharacterChange(id);
    popWith(1, 0);
  };
  const surprise = () => {
    onCharacterChange(randomCharacter(character, random));
    onColourChange(randomColour(colour ?? undefined, random));
    popWith(0.86 + random() * 0.28, Math.round(random() * 16 - 8));
  };

  const popStyle = { "--mascot-scale": pop.scale, "--mascot-tilt": `${pop.tilt}deg` } as CSSProperties;
  return (
    <div className="vesko-look">
      <div className="vesko-look-preview">
        <span className="vesko-look-glow" style={{ color: tint }} aria-hidden="true" />
        <span key={pop.key} className={pop.key > 0 ? "vesko-look-mascot vesko-mascot-pop" : "vesko-look-mascot"} style={popStyle}>
          <BotAvatar bot={character} size={200} state="ready" followPointer tint={chosenHex} label={lookLabel(name, character, colour)} />
        </span>
      </div>

      <UnderlineField
        id="bot-name"
        label="Name"
        size="lg"
        centred
        className="vesko-look-name"
        placeholder="Give it a name"
        maxLength={NAME_MAX}
        value={name}
        onChange={(event) => onNameChange(event.target.value)}
        onKeyDown={enterMovesOn(onEnter)}
        autoComplete="off"
        spellCheck={false}
      />

      <div className="vesko-look-section">
        <div className="vesko-look-heading">
          <h2 className="vesko-look-title">Character</h2>
          <Button variant="outline" size="sm" onClick={surprise}>
            Surprise me
          </Button>
        </div>
        <RadioGroup label="Character" className="vesko-look-characters" count={BotCharacters.length} index={characterIndex} onPick={(i) => pickCharacter(BotCharacters[i]!.id)}>
          {BotCharacters.map((entry) => {
            const chosen = entry.id === character;
            const label = characterLabel(entry);
            return (
              <button
                key={entry.id}
                type="button"
                role="radio"
                aria-checked={chosen}
                aria-label={label}
                title={label}
                tabIndex={chosen || (characterIndex < 0 && entry === BotCharacters[0]) ? 0 : -1}
                className={chosen ? "vesko-look-character vesko-look-character-on" : "vesko-look-character"}
                onClick={() => pickCharacter(entry.id)}
              >
                <BotAvatar bot={entry.id} size={50} lively tint={chosenHex} />
              </button>
            );
          })}
        </RadioGroup>
      </div>

      <div className="vesko-look-section">
        <h2 className="vesko-look-title">Colour</h2>
        <RadioGroup
          label="Colour"
          className="vesko-look-colours"
          count={BotPalette.length + 1}
          index={colourIndex}
          onPick={(i) => onColourChange(i === 0 ? undefined : BotPalette[i - 1]!.id)}
        >
          {[undefined, ...BotPalette].map((entry, index) => {
            const chosen = colourIndex === index;
            const label = entry?.label ?? "Its own colour";
            return (
              <button
                key={entry?.id ?? "own"}
                type="button"
                role="radio"
                aria-checked={chosen}
                aria-label={label}
                title={label}
                tabIndex={chosen ? 0 : -1}
                className={["vesko-look-swatch", entry ? "" : "vesko-look-swatch-own", chosen ? "vesko-look-swatch-on" : ""].filter(Boolean).join(" ")}
                style={entry ? { background: entry.hex } : undefined}
                onClick={() => onColourChange(entry?.id)}
              />
            );
          })}
        </RadioGroup>
      </div>
    </div>
  );
}
