// Voice conversations: the sessions (`/voice/sessions…`), the voice options and settings' lists,
// a speech-to-text endpoint on an origin of its own that speaks the event-stream framing and
// answers scripted transcripts for the audio it hears, and speech synthesis that answers short
// real WAV clips.
//
// A session belongs to the user who started it and to one bot they can see; it lasts
// `max_seconds` (600 unless a test asks for less), after which its calls answer 410
// VOICE_SESSION_EXPIRED. The speech-to-text address carries a random ticket good for one
// connection within 60 seconds, as a signed address of a speech service would.
import { EventStreamCodec, type Message, type MessageHeaders } from "@smithy/eventstream-codec";
import { fromUtf8, toUtf8 } from "@smithy/util-utf8";
import { randomBytes } from "node:crypto";
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import { agentOf, route, type Route } from "./access.ts";
import { NO_CONTENT, fail, optionalText, text, type Context } from "./http.ts";
import type { Store } from "./store.ts";

export const VOICE_OPTIONS = {
  languages: [
    { code: "hi-IN", language_name: "Hindi" },
    { code: "en-IN", language_name: "English (India)" },
    { code: "en-US", language_name: "English (US)" },
    { code: "ta-IN", language_name: "Tamil" },
  ],
  voices: [
    { id: "kavya", name: "Kavya", language: "hi-IN", language_name: "Hindi", gender: "female" },
    { id: "arjun", name: "Arjun", language: "en-IN", language_name: "English (India)", gender: "male" },
    { id: "meera", name: "Meera", language: "en-IN", language_name: "English (India)", gender: "female" },
    { id: "joanna", name: "Joanna", language: "en-US", language_name: "English (US)", gender: "female" },
  ],
};

/** The languages a session, a setting or a speech request may name. */
export const VOICE_LANGUAGES = ["auto", ...VOICE_OPTIONS.languages.map((entry) => entry.code)];
export const isVoiceId = (id: unknown): boolean => VOICE_OPTIONS.voices.some((voice) => voice.id === id);

/** What the user "says", one line per utterance, in turn: the chat's scripts pick the reply. */
export const DEFAULT_UTTERANCES = ["Tell me a story about the sea", "Thanks that was lovely"];

const TICKET_MS = 60_000;
/** The most text one speech request may carry. */
export const SPEAK_MAX = 1_000;
const SAMPLE_RATE = 16_000;

interface VoiceSession {
  id: string;
  userId: string;
  agentId: string;
  language: string;
  startedAt: number;
  expiresAt: number;
  maxSeconds: number;
  /** The next utterance of the script (kept across speech-to-text connections). */
  said: number;
  sockets: Set<WebSocket>;
}

class VoiceService {
  sessions = new Map<string, VoiceSession>();
  tickets = new Map<string, { sessionId: string; language: string; until: number }>();
  origin = "";
  available = true;
  maxSeconds = 600;
  utterances = [...DEFAULT_UTTERANCES];

  reset(): void {
    for (const session of this.sessions.values()) this.closeSockets(session);
    this.sessions.clear();
    this.tickets.clear();
    this.available = true;
    this.maxSeconds = 600;
    this.utterances = [...DEFAULT_UTTERANCES];
  }

  closeSockets(session: VoiceSession): void {
    for (const ws of session.sockets) ws.close(1000, "session ended");
    session.sockets.clear();
  }

  sttUrl(session: VoiceSession, language: string): string {
    const ticket = randomBytes(24).toString("base64url");
    this.tickets.set(ticket, { sessionId: session.id, language, until: Date.now() + TICKET_MS });
    return `${this.origin.replace(/^http/, "ws")}/stt?session=${encodeURIComponent(session.id)}&ticket=${ticket}`;
  }
}

const services = new WeakMap<Store, VoiceService>();

function serviceOf(store: Store): VoiceService {
  let service = services.get(store);
  if (!service) services.set(store, (service = new VoiceService()));
  return service;
}

function language(body: Record<string, unknown>): string | undefined {
  const value = optionalText(body, "language");
  if (value !== undefined && !VOICE_LANGUAGES.includes(value)) fail(400, "VALIDATION_ERROR", `language ${value} is not offered`);
  return value;
}

/** The caller's live session: someone else's or an unknown one is missing, an old one expired. */
function sessionOf({ store, user, params }: Context): { service: VoiceService; session: VoiceSession } {
  const service = serviceOf(store);
  const session = service.sessions.get(params.session ?? "");
  if (!session || session.userId !== user.id) return fail(404, "NOT_FOUND", "voice session not found");
  // The bot must still be one the caller can see (they may have left its workspace).
  agentOf(store, user, session.agentId);
  if (Date.now() >= session.expiresAt) {
    service.closeSockets(session);
    return fail(410, "VOICE_SESSION_EXPIRED", "the voice session reached its limit");
  }
  return { service, session };
}

function startSession(ctx: Context) {
  const { store, user, body } = ctx;
  const service = serviceOf(store);
  const agent = agentOf(store, user, text(body, "agent_id"));
  const chosen = language(body) ?? "auto";
  if (!service.available) fail(503, "VOICE_UNAVAILABLE", "voice is not available");
  const now = Date.now();
  const session: VoiceSession = {
    id: `vs-${randomBytes(8).toString("hex")}`,
    userId: user.id,
    agentId: agent.id,
    language: chosen,
    startedAt: now,
    expiresAt: now + service.maxSeconds * 1000,
    maxSeconds: service.maxSeconds,
    said: 0,
    sockets: new Set(),
  };
  service.sessions.set(session.id, session);
  return {
    session_id: session.id,
    stt: { url: service.sttUrl(session, chosen) },
    expires_at: new Date(session.expiresAt).toISOString(),
    max_seconds: session.maxSeconds,
  };
}

function refreshStt(ctx: Context) {
  const { service, session } = sessionOf(ctx);
  const chosen = language(ctx.body) ?? session.language;
  session.language = chosen;
  return { stt: { url: service.sttUrl(session, chosen) } };
}

function speak(ctx: Context) {
  const { service } = sessionOf(ctx);
  const words = text(ctx.body, "text", { max: SPEAK_MAX });
  language(ctx.body);
  const voice = optionalText(ctx.body, "voice");
  if (voice !== undefined && !isVoiceId(voice)) fail(400, "VALIDATION_ERROR", `unknown voice ${voice}`);
  if (!service.available) fail(503, "VOICE_UNAVAILABLE", "voice is not available");
  return { audio_base64: speechClip(words).toString("base64"), content_type: "audio/wav" };
}

function endSession(ctx: Context) {
  const { service, session } = sessionOf(ctx);
  service.closeSockets(session);
  service.sessions.delete(session.id);
  return NO_CONTENT;
}

export const VOICE_ROUTES: Route[] = [
  route("POST", "/voice/sessions", startSession),
  route("DELETE", "/voice/sessions/:session", endSession),
  route("POST", "/voice/sessions/:session/stt", refreshStt),
  route("POST", "/voice/sessions/:session/speak", speak),
];

// ---- audio ---------------------------------------------------------------------------------

/** A mono 16-bit PCM WAV file of `samples`. */
export function wavFile(samples: Int16Array, rate = SAMPLE_RATE): Buffer {
  const data = samples.length * 2;
  const out = Buffer.alloc(44 + data);
  out.write("RIFF", 0, "ascii");
  out.writeUInt32LE(36 + data, 4);
  out.write("WAVEfmt ", 8, "ascii");
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20); // PCM
  out.writeUInt16LE(1, 22); // mono
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write("data", 36, "ascii");
  out.writeUInt32LE(data, 40);
  for (let i = 0; i < samples.length; i += 1) out.writeInt16LE(samples[i] ?? 0, 44 + i * 2);
  return out;
}

/**
 * The "speech" for a text: one soft tone per word, about as long as saying it would take
 * (60 ms a character, 0.3 to 4 seconds in all), so playback takes real time.
 */
export function speechClip(words: string): Buffer {
  const seconds = Math.min(4, Math.max(0.3, [...words].length * 0.06));
  const samples = new Int16Array(Math.round(seconds * SAMPLE_RATE));
  const parts = words.split(/\s+/).filter(Boolean);
  const perWord = samples.length / Math.max(1, parts.length);
  for (let i = 0; i < samples.length; i += 1) {
    const word = Math.min(parts.length - 1, Math.floor(i / perWord));
    const within = (i - word * perWord) / perWord;
    const pitch = 180 + ((parts[word]?.length ?? 1) % 5) * 30;
    const envelope = Math.sin(Math.PI * Math.min(1, Math.max(0, within)));
    samples[i] = Math.round(Math.sin((2 * Math.PI * pitch * i) / SAMPLE_RATE) * envelope * 6_000);
  }
  return wavFile(samples);
}

/** The loudness of 16-bit little-endian PCM, as the root mean square of its samples. */
export function loudness(pcm: Uint8Array): number {
  const view = new DataView(pcm.buffer, pcm.byteOffset, pcm.byteLength);
  const count = Math.floor(pcm.byteLength / 2);
  if (count === 0) return 0;
  let sum = 0;
  for (let i = 0; i < count; i += 1) {
    const s = view.getInt16(i * 2, true);
    sum += s * s;
  }
  return Math.sqrt(sum / count);
}

// ---- the speech-to-text endpoint -------------------------------------------------------------

export const eventCodec = new EventStreamCodec(toUtf8, fromUtf8);

const VOICED = 500;
/** Voiced audio per word of the partial transcript. */
const MS_PER_WORD = 250;
/** Silence after speech that ends an utterance. */
const END_SILENCE_MS = 500;

const stringHeaders = (headers: Record<string, string>): MessageHeaders =>
  Object.fromEntries(Object.entries(headers).map(([name, value]) => [name, { type: "string" as const, value }]));

export function transcriptFrame(results: { text: string; partial: boolean }[]): Uint8Array {
  const body = { Transcript: { Results: results.map((r, i) => ({ ResultId: `r${i}`, IsPartial: r.partial, Alternatives: [{ Transcript: r.text }] })) } };
  return eventCodec.encode({
    headers: stringHeaders({ ":message-type": "event", ":event-type": "TranscriptEvent", ":content-type": "application/json" }),
    body: fromUtf8(JSON.stringify(body)),
  });
}

export function exceptionFrame(code: string, message: string): Uint8Array {
  return eventCodec.encode({
    headers: stringHeaders({ ":message-type": "exception", ":exception-type": code, ":content-type": "application/json" }),
    body: fromUtf8(JSON.stringify({ Message: message })),
  });
}

const headerText = (message: Message, name: string): string | undefined => {
  const header = message.headers[name];
  return header?.type === "string" ? header.value : undefined;
};

/** Hears one connection's audio: partials while voiced audio grows, a final after a pause. */
class Listener {
  private voicedMs = 0;
  private silentMs = 0;
  private shown = 0;

  constructor(
    private readonly service: VoiceService,
    private readonly session: VoiceSession,
    private readonly send: (frame: Uint8Array) => void,
  ) {}

  private get words(): string[] {
    const lines = this.service.utterances;
    return (lines[this.session.said % Math.max(1, lines.length)] ?? "").split(/\s+/).filter(Boolean);
  }

  hear(pcm: Uint8Array): void {
    const ms = (pcm.byteLength / 2 / SAMPLE_RATE) * 1000;
    if (loudness(pcm) >= VOICED) {
      this.voicedMs += ms;
      this.silentMs = 0;
      const words = this.words;
      const count = Math.min(words.length, 1 + Math.floor(this.voicedMs / MS_PER_WORD));
      if (count > this.shown) {
        this.shown = count;
        this.send(transcriptFrame([{ text: words.slice(0, count).join(" "), partial: true }]));
      }
      return;
    }
    if (this.voicedMs === 0) return;
    this.silentMs += ms;
    if (this.silentMs >= END_SILENCE_MS) this.finish();
  }

  /** The utterance heard so far is final. */
  finish(): void {
    if (this.voicedMs === 0) return;
    const words = this.words;
    this.voicedMs = 0;
    this.silentMs = 0;
    this.shown = 0;
    this.session.said += 1;
    if (words.length > 0) this.send(transcriptFrame([{ text: words.join(" "), partial: false }]));
  }
}

function onSpeechSocket(service: VoiceService, store: Store, ws: WebSocket, session: VoiceSession): void {
  session.sockets.add(ws);
  const listener = new Listener(service, session, (frame) => ws.send(frame));
  const refuse = (code: string, message: string) => {
    ws.send(exceptionFrame(code, message));
    ws.close(1000);
  };
  ws.on("message", (data: Buffer, binary: boolean) => {
    if (Date.now() >= session.expiresAt || !service.sessions.has(session.id) || !store.users.has(session.userId)) {
      refuse("BadRequestException", "the voice session has ended");
      return;
    }
    let message: Message;
    try {
      if (!binary) throw new Error("text frame");
      message = eventCodec.decode(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    } catch {
      refuse("BadRequestException", "could not decode the event stream frame");
      return;
    }
    if (headerText(message, ":message-type") !== "event" || headerText(message, ":event-type") !== "AudioEvent") {
      refuse("BadRequestException", "only audio events are accepted");
      return;
    }
    if (message.body.byteLength === 0) {
      // The audio has ended: what was heard is final, then the stream closes.
      listener.finish();
      ws.close(1000);
      return;
    }
    listener.hear(message.body);
  });
  ws.on("close", () => session.sockets.delete(ws));
  ws.on("error", () => session.sockets.delete(ws));
}

/** Starts the speech-to-text endpoint of the store's voice service on a free port. */
export async function startSpeechEndpoint(store: Store, host: string): Promise<{ close(): Promise<void> }> {
  const service = serviceOf(store);
  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
  const server: Server = createServer((_req, res) => {
    res.writeHead(426, { "Content-Type": "text/plain" }).end("WebSocket only");
  });
  const refuse = (socket: Duplex, status: string) =>
    socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n`);
  server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    if (url.pathname !== "/stt") return refuse(socket, "404 Not Found");
    const ticketId = url.searchParams.get("ticket") ?? "";
    const ticket = service.tickets.get(ticketId);
    // A ticket is good for one connection, to its own session, within its minute.
    service.tickets.delete(ticketId);
    const session = ticket ? service.sessions.get(ticket.sessionId) : undefined;
    if (!ticket || !session || ticket.sessionId !== url.searchParams.get("session") || Date.now() > ticket.until) {
      return refuse(socket, "403 Forbidden");
    }
    if (Date.now() >= session.expiresAt) return refuse(socket, "410 Gone");
    wss.handleUpgrade(req, socket, head, (ws) => onSpeechSocket(service, store, ws, session));
  });
  const port = await new Promise<number>((done, failed) => {
    server.once("error", failed);
    server.listen(0, host, () => done((server.address() as AddressInfo).port));
  });
  service.origin = `http://${host.includes(":") ? `[${host}]` : host}:${port}`;
  return {
    close: () =>
      new Promise<void>((done) => {
        service.reset();
        services.delete(store);
        wss.close();
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

/** `POST /__test/voice {available?, max_seconds?, utterances?}`: what the voice service does. */
export function voiceTestControl(store: Store, body: Record<string, unknown>): { available: boolean; max_seconds: number; utterances: string[] } | { error: string } {
  const service = serviceOf(store);
  if (body.available !== undefined) {
    if (typeof body.available !== "boolean") return { error: "available must be true or false" };
    service.available = body.available;
  }
  if (body.max_seconds !== undefined) {
    if (typeof body.max_seconds !== "number" || !Number.isInteger(body.max_seconds) || body.max_seconds < 1) return { error: "max_seconds must be a whole number above 0" };
    service.maxSeconds = body.max_seconds;
  }
  if (body.utterances !== undefined) {
    if (!Array.isArray(body.utterances) || body.utterances.some((line) => typeof line !== "string" || line.trim() === "")) return { error: "utterances must be lines of text" };
    service.utterances = body.utterances as string[];
  }
  return { available: service.available, max_seconds: service.maxSeconds, utterances: [...service.utterances] };
}

export const resetVoice = (store: Store): void => services.get(store)?.reset();
