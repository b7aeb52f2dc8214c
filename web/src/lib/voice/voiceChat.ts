// Binds a voice engine to one bot's chat thread, and the voice panel's hook around it.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { apiClient } from "../api/client.js";
import type { SendOptions } from "../chat/hub.js";
import type { ChatMessage } from "../chat/types.js";
import { VoiceEngine, type VoiceApi, type VoiceMicrophone } from "./engine.js";
import type { BinarySocketFactory } from "./sttSocket.js";
import { createMicrophone } from "./microphone.js";
import { createSpeechPlayer, nextPlaybackRate, type PlaybackRate, type SpeechPlayer } from "./player.js";
import { voiceSettingsStore, type VoiceChoices, type VoiceSettingsApi, type VoiceSettingsValue } from "./settings.js";
import { INITIAL_VOICE_STATE, isVoiceActive, type VoiceState } from "./state.js";

/** The parts of a chat thread (from `useChatThread`) the voice conversation uses. */
export interface VoiceChatThread {
  messages: readonly ChatMessage[];
  connected: boolean;
  send(text: string, options?: SendOptions): boolean;
  stop(options?: { discard?: boolean }): boolean | void;
}

export type VoiceChatApi = VoiceApi & VoiceSettingsApi;

/** What was spoken into the thread and, once found, the reply being followed. */
export interface SpokenTurn {
  text: string;
  before: ReadonlySet<string>;
  replyId: string | null;
}

/**
 * The reply to a spoken message: newest first, a user message that was not there when the words
 * were sent and has exactly their text; its reply is the assistant placeholder "pending-{n}" of
 * "local-pending-{n}", else the assistant message that follows it.
 */
export function findSpokenReply(messages: readonly ChatMessage[], turn: SpokenTurn): ChatMessage | null {
  if (turn.replyId !== null) {
    const known = messages.find((m) => m.id === turn.replyId);
    if (known) return known;
  }
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.role !== "user" || turn.before.has(m.id) || m.text !== turn.text) continue;
    const placeholder = m.id.startsWith("local-") ? m.id.slice("local-".length) : null;
    const byId = placeholder === null ? undefined : messages.find((r) => r.id === placeholder && r.role === "assistant");
    if (byId) return byId;
    const next = messages.slice(i + 1).find((r) => r.role === "assistant");
    return next ?? null;
  }
  return null;
}

export interface UseVoiceChatOptions {
  agentId: string;
  chat: VoiceChatThread;
  api: VoiceChatApi;
  mic: VoiceMicrophone;
  player: SpeechPlayer;
  /** The speech-to-text socket; tests pass a fake. */
  createSocket?: BinarySocketFactory;
}

export function useVoiceChat({ agentId, chat, api, mic, player, createSocket }: UseVoiceChatOptions) {
  const store = voiceSettingsStore(api);
  const shared = useSyncExternalStore(store.subscribe, store.get, store.get);
  const [state, setState] = useState<VoiceState>(INITIAL_VOICE_STATE);

  const chatRef = useRef(chat);
  chatRef.current = chat;
  const turnRef = useRef<SpokenTurn | null>(null);

  const engine = useMemo(
    () =>
      new VoiceEngine({
        agentId,
        api,
        mic,
        player,
        sendMessage: (text) => {
          const before = new Set(chatRef.current.messages.map((m) => m.id));
          turnRef.current = { text, before, replyId: null };
          const sent = chatRef.current.send(text, { voice: true });
          if (!sent) turnRef.current = null;
          return sent;
        },
        stopReply: (options) => {
          turnRef.current = null;
          chatRef.current.stop(options);
        },
        language: () => store.get().settings.language,
        voice: () => store.get().settings.voices[agentId],
        connected: () => chatRef.current.connected,
        onState: setState,
        ...(createSocket ? { createSocket } : {}),
      }),
    [agentId, api, mic, player, store, createSocket],
  );

  // One engine per bot: the old one stops when the bot changes or the view closes.
  useEffect(() => {
    setState(engine.state());
    return () => {
      engine.stop();
      turnRef.current = null;
    };
  }, [engine]);

  useEffect(() => {
    const turn = turnRef.current;
    if (!turn) return;
    const reply = findSpokenReply(chat.messages, turn);
    if (!reply) return;
    turn.replyId = reply.id;
    const done = reply.pending !== true;
    engine.reply(reply.speech ?? reply.text, done);
    if (done) turnRef.current = null;
  }, [chat.messages, engine]);

  const setLanguage = useCallback(
    (code: string) => {
      void store.setLanguage(code);
      engine.relisten();
    },
    [engine, store],
  );
  const setVoice = useCallback((voiceId: string | null) => void store.setVoice(agentId, voiceId), [agentId, store]);

  return {
    state,
    start: useCallback(() => void engine.start(), [engine]),
    stop: useCallback(() => engine.stop(), [engine]),
    interrupt: useCallback(() => engine.interrupt(), [engine]),
    setMuted: useCallback((muted: boolean) => engine.setMuted(muted), [engine]),
    active: isVoiceActive(state),
    loaded: shared.loaded,
    settings: shared.settings as VoiceSettingsValue,
    options: shared.options as VoiceChoices,
    language: shared.settings.language,
    setLanguage,
    voice: shared.settings.voices[agentId] ?? null,
    setVoice,
    /** The sentence of a refused language or voice change. */
    settingsError: shared.error,
  };
}

/**
 * The service's voice calls, looked up when they are made: a chat may be drawn before the API
 * client has started (and its calls then fail like any other failed call).
 */
export const SERVICE_VOICE_API: VoiceChatApi = {
  start: async (agentId, language) => apiClient().voiceApi.start(agentId, language),
  refreshStt: async (sessionId, language) => apiClient().voiceApi.refreshStt(sessionId, language),
  speak: async (sessionId, text, language, voice) => apiClient().voiceApi.speak(sessionId, text, language, voice),
  end: async (sessionId) => apiClient().voiceApi.end(sessionId),
  settings: async () => apiClient().voiceApi.settings(),
  options: async () => (await apiClient().voiceApi.options()) as { languages?: unknown[]; voices?: unknown[] },
  saveSettings: async (body) => apiClient().voiceApi.saveSettings(body as never),
};

export interface VoicePanelDevices {
  api?: VoiceChatApi;
  mic?: VoiceMicrophone;
  player?: SpeechPlayer;
  createSocket?: BinarySocketFactory;
}

/** The chat screen's voice: one microphone and one player, the open panel's bot and the rate. */
export function useVoicePanel(agentId: string, chat: VoiceChatThread, devices: VoicePanelDevices = {}) {
  const [api] = useState<VoiceChatApi>(() => devices.api ?? SERVICE_VOICE_API);
  const [mic] = useState<VoiceMicrophone>(() => devices.mic ?? createMicrophone());
  const [player] = useState<SpeechPlayer>(() => devices.player ?? createSpeechPlayer());
  const [openFor, setOpenFor] = useState<string | null>(null);
  const [rate, setRate] = useState<PlaybackRate>(1);
  const voice = useVoiceChat({ agentId, chat, api, mic, player, ...(devices.createSocket ? { createSocket: devices.createSocket } : {}) });
  const { state } = voice;

  const open =
    openFor === agentId &&
    (voice.active || state.phase === "error" || (state.phase === "ended" && state.endReason === "limit"));

  return {
    state,
    active: voice.active,
    start: useCallback(() => {
      setOpenFor(agentId);
      voice.start();
    }, [agentId, voice.start]),
    stop: voice.stop,
    interrupt: voice.interrupt,
    setMuted: voice.setMuted,
    loaded: voice.loaded,
    options: voice.options,
    language: voice.language,
    setLanguage: voice.setLanguage,
    voiceId: voice.voice,
    setVoice: voice.setVoice,
    settingsError: voice.settingsError,
    rate,
    nextRate: useCallback(() => {
      setRate((r) => {
        const next = nextPlaybackRate(r);
        player.setRate(next);
        return next;
      });
    }, [player]),
    close: useCallback(() => setOpenFor(null), []),
    open,
    talkOver: mic.echoCancelled !== false,
  };
}
