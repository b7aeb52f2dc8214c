// The voice conversation beside a bot's chat: who is talking, what is heard or said, the time
// left, the controls, and the final view of a conversation that failed or reached its limit.

import { useEffect, useRef } from "react";
import type { BotExpression } from "../../lib/chat/index.js";
import { formatCountdown } from "../../lib/hooks/timers.js";
import { isVoiceActive, type VoiceChoices, type VoiceState } from "../../lib/voice/index.js";
import { Icon } from "../../ui/Icon.js";
import { Button, ResizablePanel } from "../../ui/primitives/index.js";
import { BotFace } from "../chat/BotFace.js";
import { LanguageMenu, VoiceMenu } from "./VoiceMenus.js";
import "./voice.css";

export const VOICE_PANEL_WIDTH = { initial: 380, min: 320, max: 600 } as const;
const BARS = 24;

export interface VoiceChatPanelProps {
  bot: { name: string; color: string; eyeColor?: string };
  state: VoiceState;
  end: () => void;
  interrupt: () => void;
  setMuted?: (muted: boolean) => void;
  rate?: number;
  nextRate?: () => void;
  talkOver: boolean;
  loaded: boolean;
  options: VoiceChoices;
  language: string;
  setLanguage: (code: string) => void;
  voiceId: string | null;
  setVoice: (voiceId: string | null) => void;
  /** The sentence of a refused language or voice change. */
  settingsError?: string | null;
  start: () => void;
  close: () => void;
  width: number;
  onWidthChange: (width: number) => void;
}

/**
 * Escape that nothing nearer took, and that was not pressed inside a dialog, a toolbar or an open
 * menu. The listener runs in the capture phase, before the menu's own key handling, so a menu
 * (the language or voice menu at the panel's top) is left to close itself; the next Escape ends.
 */
function escapeEnds(event: KeyboardEvent): boolean {
  if (event.key !== "Escape" || event.defaultPrevented) return false;
  const target = event.target instanceof Element ? event.target : null;
  return !target?.closest('[role="dialog"], [role="toolbar"], [role="menu"]');
}

function status(state: VoiceState): { text: string; shimmer: boolean } {
  if (state.phase === "connecting") return { text: "Connecting…", shimmer: true };
  if (state.phase === "thinking") return { text: "Answering…", shimmer: true };
  if (state.phase === "speaking") return { text: "Speaking", shimmer: false };
  if (state.muted) return { text: "Mic off", shimmer: false };
  return { text: "Listening", shimmer: false };
}

function caption(state: VoiceState): string {
  if (state.phase === "speaking" && state.saying) return state.saying;
  if (state.phase === "listening" && state.hearing) return state.hearing;
  if (state.phase === "thinking") return "…";
  if (state.phase === "connecting") return "Allow the microphone if you're asked.";
  if (state.phase === "listening") return state.muted ? "Your microphone is off." : "Speak now";
  return "";
}

function expressionOf(state: VoiceState): BotExpression {
  if (state.phase === "thinking") return "working";
  if (state.phase === "speaking") return "talking";
  return "ready";
}

function levelOf(state: VoiceState): "speak" | "listen" | "still" {
  if (state.phase === "speaking") return "speak";
  if (state.phase === "listening" && !state.muted) return "listen";
  return "still";
}

export function VoiceChatPanel(props: VoiceChatPanelProps) {
  const { bot, state, width, onWidthChange } = props;
  const active = isVoiceActive(state);
  const final = state.phase === "error" || (state.phase === "ended" && state.endReason === "limit");

  // Escape ends the conversation before anything else on the page sees the key (the capture
  // phase runs first), and marks it handled so that the composer does not also stop the reply.
  const endRef = useRef(props.end);
  endRef.current = props.end;
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (!escapeEnds(event)) return;
      event.preventDefault();
      endRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active]);

  if (!active && !final) return null;

  return (
    <ResizablePanel
      side="right"
      as="section"
      label={`Voice chat with ${bot.name}`}
      width={width}
      onWidthChange={onWidthChange}
      resizable={{ min: VOICE_PANEL_WIDTH.min, max: VOICE_PANEL_WIDTH.max }}
      tone="surface"
      className="vesko-voice-panel"
    >
      {active ? <ActiveView {...props} /> : <FinalView {...props} />}
    </ResizablePanel>
  );
}

function ActiveView(props: VoiceChatPanelProps) {
  const { bot, state, rate = 1 } = props;
  const line = status(state);
  const level = levelOf(state);
  const text = caption(state);
  const answering = state.phase === "thinking" || state.phase === "speaking";
  const lastMinute = state.secondsLeft <= 60;
  const left = formatCountdown(state.secondsLeft);
  return (
    <div className="vesko-voice-active">
      <header className="vesko-voice-head">
        <div className="vesko-voice-name">{bot.name}</div>
        <div className={line.shimmer ? "vesko-voice-status vesko-shimmer" : "vesko-voice-status"}>{line.text}</div>
        <div className="vesko-voice-menus">
          <LanguageMenu value={props.language} options={props.options} loaded={props.loaded} onChange={props.setLanguage} />
          <VoiceMenu
            botName={bot.name}
            value={props.voiceId}
            language={props.language}
            options={props.options}
            loaded={props.loaded}
            onChange={props.setVoice}
          />
        </div>
        {props.settingsError && (
          <p role="alert" className="vesko-error-line">
            {props.settingsError}
          </p>
        )}
      </header>

      <div className="vesko-voice-centre">
        <div className="vesko-voice-stage">
          <span className="vesko-voice-glow" data-level={level} style={{ background: bot.color }} aria-hidden="true" />
          <BotFace color={bot.color} {...(bot.eyeColor ? { eyeColor: bot.eyeColor } : {})} size={104} expression={expressionOf(state)} />
        </div>
        <div className="vesko-voice-bars-row" data-level={level} aria-hidden="true">
          {Array.from({ length: BARS }, (_, i) => (
            <span key={i} className="vesko-voice-wave" style={{ animationDelay: `${((i * 7) % 11) * 70}ms` }} />
          ))}
        </div>
        <p className="vesko-voice-caption" aria-live="polite">
          {text}
        </p>
        {state.phase === "speaking" && (
          <p className="vesko-voice-hint vesko-muted">{props.talkOver ? "Start talking to interrupt." : "Press stop to cut in."}</p>
        )}
        {state.secondsLeft > 0 && (
          <span
            className={lastMinute ? "vesko-voice-time vesko-voice-time-last" : "vesko-voice-time"}
            title="Voice chats end after 10 minutes"
            aria-label={`${left} left`}
          >
            {lastMinute ? `${left} left` : left}
          </span>
        )}
      </div>

      <div className="vesko-voice-controls">
        <button
          type="button"
          className="vesko-voice-round"
          aria-label={`Speed ${rate}×`}
          title="Speed of the voice"
          disabled={!props.nextRate}
          onClick={props.nextRate}
        >
          {rate}×
        </button>
        <button
          type="button"
          className={state.muted ? "vesko-voice-round vesko-voice-muted" : "vesko-voice-round"}
          aria-label={state.muted ? "Turn microphone on" : "Turn microphone off"}
          title={state.muted ? "Turn microphone on" : "Turn microphone off"}
          aria-pressed={state.muted}
          disabled={!props.setMuted}
          onClick={() => props.setMuted?.(!state.muted)}
        >
          <Icon name="mic" size={18} />
        </button>
        <button type="button" className="vesko-voice-round" aria-label="Stop" title="Stop the answer" disabled={!answering} onClick={props.interrupt}>
          <Icon name="pause" size={18} />
        </button>
        <button type="button" className="vesko-voice-round vesko-voice-end" aria-label="End" title="End (Esc)" onClick={props.end}>
          <Icon name="close" size={18} />
        </button>
      </div>
    </div>
  );
}

function FinalView({ bot, state, start, close }: VoiceChatPanelProps) {
  return (
    <div className="vesko-voice-final">
      <button type="button" className="vesko-voice-close" aria-label="Close" title="Close" onClick={close}>
        <Icon name="close" size={16} />
      </button>
      {state.phase === "error" ? (
        <>
          <Icon name="alert" size={32} />
          <p role="alert">{state.error}</p>
          <Button variant="outline" onClick={start}>
            Try again
          </Button>
        </>
      ) : (
        <>
          <BotFace color={bot.color} {...(bot.eyeColor ? { eyeColor: bot.eyeColor } : {})} size={72} expression="done" />
          <p role="status">Voice chats end after 10 minutes. This one reached its limit.</p>
          <Button onClick={start}>Start again</Button>
        </>
      )}
    </div>
  );
}
