// The voice panel of a bot chat, drawn into the screen's right-hand tray while it is open. The
// chat owns the conversation; the screen only learns whether the panel is open, so that the
// voice panel takes the tray's place of the bot's side panel.

import { useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import type { useVoicePanel } from "../../lib/voice/index.js";
import { VoiceChatPanel } from "./VoiceChatPanel.js";

export interface VoiceTrayPlace {
  /** The tray element; without one the panel is drawn in place. */
  into?: HTMLElement | null;
  width: number;
  onWidthChange: (width: number) => void;
  onOpenChange?: (open: boolean) => void;
}

export function VoiceTray({ voice, bot, place }: { voice: ReturnType<typeof useVoicePanel>; bot: { name: string; color: string; eyeColor?: string }; place: VoiceTrayPlace }) {
  const report = useRef(place.onOpenChange);
  report.current = place.onOpenChange;
  // Told before the screen paints, so the side panel and the voice panel never show together.
  useLayoutEffect(() => {
    report.current?.(voice.open);
  }, [voice.open]);
  useLayoutEffect(() => () => report.current?.(false), []);

  if (!voice.open) return null;
  const panel = (
    <VoiceChatPanel
      bot={bot}
      state={voice.state}
      end={voice.stop}
      interrupt={voice.interrupt}
      setMuted={voice.setMuted}
      rate={voice.rate}
      nextRate={voice.nextRate}
      talkOver={voice.talkOver}
      loaded={voice.loaded}
      options={voice.options}
      language={voice.language}
      setLanguage={voice.setLanguage}
      voiceId={voice.voiceId}
      setVoice={voice.setVoice}
      settingsError={voice.settingsError}
      start={voice.start}
      close={voice.close}
      width={place.width}
      onWidthChange={place.onWidthChange}
    />
  );
  return place.into ? createPortal(panel, place.into) : panel;
}
