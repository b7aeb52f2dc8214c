// The voice conversation: microphone -> speech-to-text -> a chat message -> the bot's streamed
// reply cut into sentences -> speech, played one after another. A plain object with timers; the
// voice panel's hook binds it to a chat thread and shows its state.
//
// Every asynchronous step checks the run number (a start or an end changes it), the reply
// generation (a new message or an interruption changes it) and the session before it acts, so
// the results of ended or replaced work are dropped.

import { isApiError } from "../api/errors.js";
import type { VoiceSession } from "../api/records.js";
import { speechLanguage, stripSpeechMarkup } from "../chat/speech.js";
import { SpeechChunker } from "./chunker.js";
import { SttSocket, type BinarySocketFactory } from "./sttSocket.js";
import {
  INITIAL_VOICE_STATE,
  VOICE_SENTENCES,
  VOICE_TIMING as T,
  isBargeIn,
  isVoiceActive,
  joinUtterance,
  startFailureSentence,
  sttFailureSentence,
  voiceFailure,
  type VoiceEndReason,
  type VoiceState,
} from "./state.js";

export interface Speech {
  audio_base64: string;
  content_type: string;
}

export interface VoiceApi {
  start(agentId: string, language?: string): Promise<VoiceSession>;
  refreshStt(sessionId: string, language?: string): Promise<{ stt: { url: string } }>;
  speak(sessionId: string, text: string, language?: string, voice?: string): Promise<Speech>;
  end(sessionId: string): Promise<void>;
}

export interface VoiceMicrophone {
  start(onChunk: (chunk: ArrayBuffer) => void): Promise<void> | void;
  stop(): void;
  echoCancelled: boolean;
}

export interface VoicePlayer {
  /** Completes when playback ends (or fails, or is stopped). */
  play(speech: Speech): Promise<void>;
  stop(): void;
}

export interface VoiceEngineOptions {
  agentId: string;
  api: VoiceApi;
  mic: VoiceMicrophone;
  player: VoicePlayer;
  /** Sends the words into the chat thread as a voice message; false when it could not. */
  sendMessage: (text: string) => boolean;
  stopReply: (options?: { discard: true }) => void;
  language: () => string;
  voice: () => string | undefined;
  connected: () => boolean;
  onState: (state: VoiceState) => void;
  createSocket?: BinarySocketFactory;
}

interface SpeechRequest {
  chunk: string;
  audio: Promise<Speech | null>;
}

/** Milliseconds between two moments of the diagnostics line, or "?" when one is unknown. */
function span(from: number | null, to: number | null): string {
  return from === null || to === null ? "?" : `${Math.round(to - from)} ms`;
}

function deadlineOf(session: VoiceSession, now: number): number {
  const limit = session.max_seconds * 1000;
  const expires = Date.parse(session.expires_at);
  return Number.isFinite(expires) && expires > now ? now + Math.min(expires - now, limit) : now + limit;
}

export class VoiceEngine {
  private readonly o: VoiceEngineOptions;
  private current: VoiceState = { ...INITIAL_VOICE_STATE };
  private run = 0;
  private session: VoiceSession | null = null;
  private stt: SttSocket | null = null;
  private micStarted = false;
  private tickTimer: ReturnType<typeof setInterval> | null = null;
  private deadline = 0;
  private partialTimer: ReturnType<typeof setTimeout> | null = null;
  private earlySent = "";
  private echoUntil = 0;
  private lastSent = "";
  private carried = "";
  private downSince: number | null = null;
  private silenceSince = 0;

  // The reply being spoken.
  private generation = 0;
  private awaited = false;
  private flushed = false;
  private consumed = 0;
  private replyLanguage: string | undefined;
  private chunker = new SpeechChunker();
  private queue: string[] = [];
  private requests: SpeechRequest[] = [];
  private playing = false;
  private settleTimer: ReturnType<typeof setTimeout> | null = null;

  // Moments of the diagnostics line of one sent message.
  private lastHeardAt: number | null = null;
  private sentAt: number | null = null;
  private firstTextAt: number | null = null;
  private firstRequestAt: number | null = null;
  private timingLogged = true;

  constructor(options: VoiceEngineOptions) {
    this.o = options;
  }

  state(): VoiceState {
    return this.current;
  }

  async start(): Promise<void> {
    if (isVoiceActive(this.current)) return;
    const run = ++this.run;
    this.resetReply();
    this.clearPartial();
    this.earlySent = "";
    this.echoUntil = 0;
    this.lastSent = "";
    this.carried = "";
    this.downSince = null;
    this.set({ phase: "connecting", hearing: "", secondsLeft: 0, saying: "", muted: false, endReason: undefined, error: undefined });

    try {
      await this.o.mic.start((chunk) => this.onChunk(chunk));
    } catch {
      if (run !== this.run) return;
      this.o.mic.stop();
      this.end("error", VOICE_SENTENCES.microphone);
      return;
    }
    if (run !== this.run) {
      this.o.mic.stop();
      return;
    }
    this.micStarted = true;

    let session: VoiceSession;
    try {
      session = await this.o.api.start(this.o.agentId, this.o.language());
    } catch (error) {
      if (run === this.run) this.end("error", startFailureSentence(error));
      return;
    }
    if (run !== this.run) {
      this.o.api.end(session.session_id).catch(() => {});
      return;
    }
    this.session = session;
    const now = Date.now();
    this.deadline = deadlineOf(session, now);
    this.silenceSince = now;
    this.tickTimer = setInterval(() => this.tick(), T.tickMs);
    this.set({ secondsLeft: Math.max(0, Math.ceil((this.deadline - now) / 1000)) });

    this.stt = new SttSocket({
      stt: session.stt,
      refresh: async () => (await this.o.api.refreshStt(session.session_id, this.o.language())).stt,
      ...(this.o.createSocket ? { createSocket: this.o.createSocket } : {}),
      onReady: () => {
        if (run !== this.run || this.current.phase !== "connecting") return;
        this.silenceSince = Date.now();
        this.set({ phase: "listening" });
      },
      onPartial: (text) => {
        if (run === this.run) this.transcript(text, false);
      },
      onFinal: (text) => {
        if (run === this.run) this.transcript(text, true);
      },
      onFail: (error) => {
        if (run !== this.run) return;
        const sentence = sttFailureSentence(error);
        if (sentence === null) this.end("limit");
        else this.end("error", sentence);
      },
    });
  }

  stop(): void {
    this.end("user");
  }

  interrupt(): void {
    const phase = this.current.phase;
    if (phase === "thinking" || phase === "speaking") this.interruptReply(false);
  }

  relisten(): void {
    if (!isVoiceActive(this.current)) return;
    this.clearPartial();
    this.earlySent = "";
    this.stt?.restart();
    this.set({ hearing: "" });
  }

  setMuted(muted: boolean): void {
    if (!isVoiceActive(this.current) || muted === this.current.muted) return;
    this.clearPartial();
    this.set({ muted, hearing: "" });
  }

  reply(text: string, done: boolean): void {
    if (!this.awaited || !isVoiceActive(this.current)) return;
    if (this.firstTextAt === null && text !== "") this.firstTextAt = Date.now();
    if (this.replyLanguage === undefined) this.replyLanguage = speechLanguage(text);
    let grew = false;
    if (text.length > this.consumed) {
      this.queue.push(...this.chunker.push(text.slice(this.consumed)));
      this.consumed = text.length;
      grew = true;
    }
    if (done && !this.flushed) {
      this.flushed = true;
      this.queue.push(...this.chunker.flush());
    }
    this.pump();
    this.clearSettle();
    if (!done && grew) {
      const generation = this.generation;
      this.settleTimer = setTimeout(() => {
        this.settleTimer = null;
        if (generation !== this.generation || !this.awaited) return;
        this.queue.push(...this.chunker.settle());
        this.pump();
      }, T.settleDelayMs);
    }
  }

  // --- audio in ---

  private echoGuard(): boolean {
    return !this.o.mic.echoCancelled && (this.playing || Date.now() < this.echoUntil);
  }

  private onChunk(chunk: ArrayBuffer): void {
    const stt = this.stt;
    if (!stt) return;
    const silent = this.current.muted || this.echoGuard();
    stt.send(silent ? new Uint8Array(chunk.byteLength) : new Uint8Array(chunk));
  }

  private transcript(text: string, final: boolean): void {
    const phase = this.current.phase;
    if (phase !== "listening" && phase !== "thinking" && phase !== "speaking") return;
    if (this.current.muted || this.echoGuard()) return;
    if (this.earlySent) {
      if (text.length > this.earlySent.length + T.partialGrowth) this.earlySent = "";
      else {
        if (final) this.earlySent = "";
        return;
      }
    }
    if (phase !== "listening") {
      if (!isBargeIn(text)) return;
      this.interruptReply(true);
    }
    this.silenceSince = Date.now();
    this.lastHeardAt = Date.now();
    if (final) {
      this.send(text);
      return;
    }
    if (text === this.current.hearing) return;
    this.set({ hearing: text });
    this.clearPartial();
    const run = this.run;
    this.partialTimer = setTimeout(() => {
      this.partialTimer = null;
      if (run !== this.run || this.current.phase !== "listening" || this.current.hearing !== text) return;
      if (text.trim() === "") return;
      if (this.send(text)) this.earlySent = text;
    }, T.partialSendDelayMs);
  }

  private send(text: string): boolean {
    this.clearPartial();
    this.resetReply();
    const message = joinUtterance(this.carried, text);
    this.carried = "";
    this.lastSent = message;
    if (!this.o.sendMessage(message)) {
      this.set({ hearing: "" });
      return false;
    }
    this.awaited = true;
    this.sentAt = Date.now();
    this.firstTextAt = null;
    this.firstRequestAt = null;
    this.timingLogged = false;
    this.set({ phase: "thinking", hearing: "", saying: "" });
    return true;
  }

  /** Stops the reply and listens again; with `discardAllowed` a reply not yet begun is dropped. */
  private interruptReply(discardAllowed: boolean): void {
    const wasAwaited = this.awaited;
    const discard = discardAllowed && wasAwaited && this.consumed === 0;
    if (discard) this.carried = this.lastSent;
    this.resetReply();
    this.o.player.stop();
    if (wasAwaited) {
      if (discard) this.o.stopReply({ discard: true });
      else this.o.stopReply();
    }
    this.set({ phase: "listening", saying: "" });
  }

  // --- speech out ---

  private resetReply(): void {
    if (this.playing) this.echoUntil = Date.now() + T.echoGuardMs;
    this.clearSettle();
    this.generation++;
    this.awaited = false;
    this.flushed = false;
    this.consumed = 0;
    this.replyLanguage = undefined;
    this.chunker = new SpeechChunker();
    this.queue = [];
    this.requests = [];
    this.playing = false;
  }

  private speak(chunk: string): Promise<Speech | null> {
    const session = this.session;
    if (!session) return Promise.resolve(null);
    const started = Date.now();
    if (this.firstRequestAt === null) this.firstRequestAt = started;
    return this.o.api.speak(session.session_id, chunk, this.replyLanguage, this.o.voice()).then(
      (speech) => {
        console.log(`[voice] speech for ${chunk.length} characters took ${Date.now() - started} ms`);
        return speech;
      },
      (error: unknown) => {
        const why = isApiError(error) ? `${error.status} ${error.code}` : String(error);
        console.log(`[voice] speech failed after ${Date.now() - started} ms: ${why}`);
        if (session === this.session) {
          const failure = voiceFailure(error);
          if (failure === "limit") this.end("limit");
          else if (failure === "unavailable") this.end("error", VOICE_SENTENCES.unavailable);
        }
        return null;
      },
    );
  }

  private pump(): void {
    while (this.requests.length < T.speechRequestsAhead && this.queue.length > 0) {
      const chunk = this.queue.shift()!;
      this.requests.push({ chunk, audio: this.speak(chunk) });
    }
    if (this.playing || this.requests.length === 0) {
      this.checkOver();
      return;
    }
    this.playing = true;
    void this.playFirst(this.requests[0]!);
  }

  private async playFirst(request: SpeechRequest): Promise<void> {
    const generation = this.generation;
    const session = this.session;
    const speech = await request.audio;
    if (generation !== this.generation || session !== this.session) return;
    if (speech) {
      this.logTiming();
      const phase = this.current.phase;
      if (phase === "thinking" || phase === "speaking") {
        this.set({ phase: "speaking", saying: stripSpeechMarkup(request.chunk) });
      }
      this.pump();
      const started = Date.now();
      try {
        await this.o.player.play(speech);
      } catch (error) {
        console.log(`[voice] playing failed after ${Date.now() - started} ms: ${String(error)}`);
      }
    }
    if (generation !== this.generation) return;
    this.echoUntil = Date.now() + T.echoGuardMs;
    this.requests.shift();
    this.playing = false;
    this.pump();
  }

  private checkOver(): void {
    if (!this.awaited || !this.flushed || this.playing || this.requests.length > 0 || this.queue.length > 0) return;
    this.awaited = false;
    this.silenceSince = Date.now();
    const phase = this.current.phase;
    if (phase === "thinking" || phase === "speaking") this.set({ phase: "listening", saying: "" });
  }

  private logTiming(): void {
    if (this.timingLogged) return;
    this.timingLogged = true;
    const ready = Date.now();
    console.log(
      `[voice] last word → sent ${span(this.lastHeardAt, this.sentAt)} · sent → first words ${span(this.sentAt, this.firstTextAt)}` +
        ` · first words → first whole sentence ${span(this.firstTextAt, this.firstRequestAt)}` +
        ` · sentence → voice ready ${span(this.firstRequestAt, ready)} · total ${span(this.lastHeardAt ?? this.sentAt, ready)}`,
    );
  }

  // --- time ---

  private tick(): void {
    if (!isVoiceActive(this.current)) return;
    const now = Date.now();
    if (now >= this.deadline) {
      this.end("limit");
      return;
    }
    if (!this.o.connected()) {
      this.downSince ??= now;
      if (now - this.downSince >= T.chatSocketDownMs) {
        this.end("error", VOICE_SENTENCES.connectionLost);
        return;
      }
    } else this.downSince = null;
    if (this.current.phase !== "listening" || this.current.muted) this.silenceSince = now;
    else if (now - this.silenceSince >= T.silenceMs) {
      this.end("user");
      return;
    }
    const secondsLeft = Math.max(0, Math.ceil((this.deadline - now) / 1000));
    if (secondsLeft !== this.current.secondsLeft) this.set({ secondsLeft });
  }

  private end(reason: VoiceEndReason, sentence?: string): void {
    if (!isVoiceActive(this.current)) return;
    this.run++;
    const session = this.session;
    this.session = null;
    if (this.tickTimer !== null) clearInterval(this.tickTimer);
    this.tickTimer = null;
    this.clearPartial();
    this.earlySent = "";
    const wasAwaited = this.awaited;
    this.resetReply();
    this.o.player.stop();
    if (wasAwaited) this.o.stopReply();
    this.stt?.close();
    this.stt = null;
    if (this.micStarted) this.o.mic.stop();
    this.micStarted = false;
    if (session) this.o.api.end(session.session_id).catch(() => {});
    this.set({
      phase: reason === "error" ? "error" : "ended",
      hearing: "",
      secondsLeft: 0,
      saying: "",
      endReason: reason,
      error: reason === "error" ? (sentence ?? VOICE_SENTENCES.start) : undefined,
    });
  }

  private clearPartial(): void {
    if (this.partialTimer !== null) clearTimeout(this.partialTimer);
    this.partialTimer = null;
  }

  private clearSettle(): void {
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    this.settleTimer = null;
  }

  private set(change: Partial<VoiceState>): void {
    const next: VoiceState = { ...this.current, ...change };
    if (next.endReason === undefined) delete next.endReason;
    if (next.error === undefined) delete next.error;
    this.current = next;
    this.o.onState(next);
  }
}
