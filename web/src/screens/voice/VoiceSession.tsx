// A bot chat's voice conversation from its first start on: the conversation itself and its
// panel in the screen's tray. The chat loads this module when the user first starts talking,
// so the page starts without the voice engine; the chat's voice button drives it through the
// control this reports.

import { useEffect, useLayoutEffect, useRef } from "react";
import { useVoicePanel, type VoiceChatThread, type VoicePanelDevices } from "../../lib/voice/index.js";
import { VoiceTray, type VoiceTrayPlace } from "./VoiceTray.js";

/** What the chat's voice button needs of a running voice session. */
export interface VoiceControl {
  active: boolean;
  start: () => void;
  stop: () => void;
}

export interface VoiceSessionProps {
  botId: string;
  thread: VoiceChatThread;
  bot: { name: string; color: string; eyeColor?: string };
  /** Where the panel goes; without one the conversation runs without a panel. */
  place?: VoiceTrayPlace | undefined;
  devices?: VoicePanelDevices | undefined;
  /** Told the control whenever it changes, and null when the session goes. */
  onControl: (control: VoiceControl | null) => void;
}

/** Starts talking as soon as it is shown: it is shown when the user asked to. */
export function VoiceSession({ botId, thread, bot, place, devices, onControl }: VoiceSessionProps) {
  const voice = useVoicePanel(botId, thread, devices);
  const report = useRef(onControl);
  report.current = onControl;
  useLayoutEffect(() => {
    report.current({ active: voice.active, start: voice.start, stop: voice.stop });
  }, [voice.active, voice.start, voice.stop]);
  useLayoutEffect(() => () => report.current(null), []);
  const { start } = voice;
  useEffect(() => {
    start();
    // Only the first showing starts; later starts come from the chat's button.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return place ? <VoiceTray voice={voice} bot={bot} place={place} /> : null;
}
