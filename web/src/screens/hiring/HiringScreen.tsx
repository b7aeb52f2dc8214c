// The short sequence after a hire: the new bot gets ready in a few lines, then its chat opens
// (through the warp finale for onboarding's first hire).
import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { DRAG_REGION } from "../../lib/desktop/chrome.js";
import { BotAvatar } from "../../ui/mascot/BotAvatar.js";
import { crewColourOf } from "../../ui/mascot/characters.js";
import { Button } from "../../ui/primitives/index.js";
import { HireWarp } from "./HireWarp.js";
import "./hiring.css";

export const HIRE_LINES = ["Setting up its desk", "Reading its instructions", "Saying hello"] as const;
export const HIRE_MS = 2600;
/** The screen finishes by itself this long after the progress bar is full. */
export const HIRE_GRACE_MS = 250;

export interface HiringScreenProps {
  name: string;
  character: string;
  /** The chosen colour's hex; none means the character's own colour. */
  tint?: string | null;
  onOpen(): void;
  durationMs?: number;
  /** Onboarding's first hire ends in the warp finale. */
  grandEntry?: boolean;
}

export function HiringScreen({ name, character, tint, onOpen, durationMs = HIRE_MS, grandEntry = false }: HiringScreenProps) {
  const [step, setStep] = useState(0);
  const [warping, setWarping] = useState(false);
  const opened = useRef(false);
  const finishing = useRef(false);
  const open = useRef(onOpen);
  open.current = onOpen;
  const grand = useRef(grandEntry);
  grand.current = grandEntry;

  const openOnce = useCallback(() => {
    if (opened.current) return;
    opened.current = true;
    open.current();
  }, []);

  const finish = useCallback(() => {
    if (finishing.current) return;
    finishing.current = true;
    if (grand.current) setWarping(true);
    else openOnce();
  }, [openOnce]);

  useEffect(() => {
    const lines = setInterval(() => setStep((now) => Math.min(3, now + 1)), durationMs / 4);
    const end = setTimeout(finish, durationMs + HIRE_GRACE_MS);
    return () => {
      clearInterval(lines);
      clearTimeout(end);
    };
  }, [durationMs, finish]);

  const ready = step >= 3;
  const colour = tint || crewColourOf(character);
  const style = { "--vesko-hire-ms": `${durationMs}ms`, "--vesko-hire-tint": colour } as CSSProperties;
  return (
    <div className="vesko-hiring" {...DRAG_REGION} style={style}>
      <div className="vesko-hiring-column">
        <div className="vesko-hiring-mascot vesko-hire-rise">
          <span className="vesko-hiring-glow vesko-hire-glow" aria-hidden="true" />
          <BotAvatar bot={character} size={112} state={ready ? "done" : "working"} tint={tint || undefined} label={ready ? `${name}, ready` : `${name}, getting ready`} />
        </div>
        <h1 className="vesko-hiring-title">{ready ? `${name} joined your crew` : `Hiring ${name}…`}</h1>
        <p className="vesko-hiring-line" aria-live="polite">
          <span key={step} className="vesko-hire-line">{ready ? "Opening its chat" : HIRE_LINES[step]}</span>
        </p>
        <div className="vesko-hiring-track" role="progressbar" aria-label={`Hiring ${name}`} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round((step / 3) * 100)}>
          <span className="vesko-hiring-fill vesko-hire-fill" />
        </div>
        <Button variant="outline" size="sm" disabled={warping} onClick={finish}>
          Open chat now
        </Button>
      </div>
      {warping && <HireWarp title={`${name} is ready`} subtitle="Welcome to your crew" onDone={openOnce} />}
    </div>
  );
}
