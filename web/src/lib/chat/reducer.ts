// The chat thread reducer: the only way a ChatThread changes. It takes the user's local actions
// and every turn frame of the chat socket, binds the service's turns to the placeholders the page
// showed for sent messages, and keeps stopped or withdrawn turns from coming back. It never
// throws: a frame with missing or odd fields changes nothing it cannot read.

import { speechUndecided, looksLikeSpeechMarkup, stripSpeechMarkup } from "./speech.js";
import type {
  BotTalk,
  ChatCard,
  ChatFile,
  ChatFrame,
  ChatMessage,
  ChatPerson,
  ChatThread,
  ChatThreadAction,
  ConnectionRequest,
  InputField,
  InputRequest,
  PaymentDetails,
  PermissionRequest,
  ToolCall,
} from "./types.js";

/** How long a question waits when the service's expiry time cannot be read. */
export const INPUT_FALLBACK_EXPIRY_MS = 600_000;

export function emptyThread(agentId: string): ChatThread {
  return {
    messages: [],
    streaming: false,
    historyLoaded: false,
    error: null,
    turns: new Map(),
    waiting: [],
    sent: 0,
    agentId,
  };
}

const CONTENT_FRAMES = new Set([
  "delta",
  "step",
  "tool_start",
  "tool_progress",
  "tool_end",
  "permission_request",
  "input_request",
  "bot_talk_start",
  "bot_talk_step",
  "bot_talk_end",
  "connection_needed",
  "card",
  "attachment",
]);

// ---- reading untrusted frame fields ---------------------------------------------------------

function str(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function obj(value: unknown): Record<string, unknown> | undefined {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function strings(value: unknown): string[] {
  return list(value).filter((item): item is string => typeof item === "string");
}

/** A service time (ISO text or milliseconds) in milliseconds, or undefined when unreadable. */
export function parseTime(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string" || value.trim() === "") return undefined;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? undefined : ms;
}

function person(value: unknown): ChatPerson | undefined {
  const o = obj(value);
  return o && typeof o.id === "string" ? (o as ChatPerson) : undefined;
}

function file(value: unknown): ChatFile | undefined {
  const o = obj(value);
  if (!o || typeof o.id !== "string") return undefined;
  return { ...(o as object), id: o.id, name: text(o.name), mime: text(o.mime), size: Number(o.size) || 0 } as ChatFile;
}

function files(value: unknown): ChatFile[] {
  return list(value).flatMap((item) => file(item) ?? []);
}

function card(value: unknown, callId: string): ChatCard | undefined {
  const o = obj(value);
  return o && typeof o.kind === "string" ? ({ ...o, call_id: callId } as ChatCard) : undefined;
}

function cards(value: unknown): ChatCard[] {
  return list(value).flatMap((item) => card(item, text(obj(item)?.call_id)) ?? []);
}

function inputFields(value: unknown): InputField[] {
  return list(value).flatMap((item) => {
    const o = obj(item);
    if (!o || typeof o.name !== "string") return [];
    return [{ ...o, name: o.name, label: text(o.label) || o.name } as InputField];
  });
}

function payment(value: unknown): PaymentDetails | undefined {
  const o = obj(value);
  if (!o) return undefined;
  const sent = o.amount;
  const amount = typeof sent === "number" || (typeof sent === "string" && sent.trim() !== "") ? Number(sent) : NaN;
  const details: PaymentDetails = {
    amount: Number.isFinite(amount) ? amount : 0,
    currency: text(o.currency),
    merchant: text(o.merchant),
    description: text(o.description),
  };
  // An amount that is not a number is shown as it was sent, never as a payment of 0.
  if (!Number.isFinite(amount) && sent !== undefined && sent !== null) details.rawAmount = String(sent);
  if (typeof o.url === "string") details.url = o.url;
  return details;
}

// ---- thread helpers -------------------------------------------------------------------------

function indexOfMessage(messages: readonly ChatMessage[], id: string): number {
  // Streams fill the newest messages, so look from the end.
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i]!.id === id) return i;
  return -1;
}

function messageById(thread: ChatThread, id: string | undefined): ChatMessage | undefined {
  if (id === undefined) return undefined;
  const i = indexOfMessage(thread.messages, id);
  return i < 0 ? undefined : thread.messages[i];
}

function isDiscarded(thread: ChatThread, id: string): boolean {
  return thread.discarded?.includes(id) ?? false;
}

/** A reply is on its way: some bound or waiting reply is neither withdrawn nor stopped. */
export function isThreadStreaming(thread: ChatThread): boolean {
  const ids = [...thread.turns.values(), ...thread.waiting];
  return ids.some((id) => !isDiscarded(thread, id) && !messageById(thread, id)?.stopped);
}

function withStreaming(thread: ChatThread): ChatThread {
  const streaming = isThreadStreaming(thread);
  return streaming === thread.streaming ? thread : { ...thread, streaming };
}

/**
 * The id of the assistant message that fills `turn`: the one it is bound to, else the oldest
 * waiting placeholder, else "stream-{turn}". The thread keeps the binding.
 */
export function bindTurn(thread: ChatThread, turn: string): { thread: ChatThread; id: string } {
  const bound = thread.turns.get(turn);
  if (bound !== undefined) return { thread, id: bound };
  const [oldest, ...rest] = thread.waiting;
  const id = oldest ?? `stream-${turn}`;
  const turns = new Map(thread.turns).set(turn, id);
  let next: ChatThread = { ...thread, turns, waiting: oldest === undefined ? thread.waiting : rest };
  // A turn for the message proves the service has it, whatever the page still thought.
  if (oldest !== undefined && messageById(next, askerOf(oldest))?.delivery === "queued") {
    next = updateMessage(next, askerOf(oldest), ({ delivery: _d, ...m }) => m);
  }
  return { thread: next, id };
}

/** The id a turn's frames would fill, without binding anything. */
function targetOf(thread: ChatThread, turn: string): string | undefined {
  return thread.turns.get(turn) ?? thread.waiting[0];
}

function ensureMessage(thread: ChatThread, id: string, at: number): ChatThread {
  if (indexOfMessage(thread.messages, id) >= 0) return thread;
  const message: ChatMessage = { id, role: "assistant", text: "", pending: true, startedAt: at };
  return { ...thread, messages: [...thread.messages, message] };
}

function updateMessage(
  thread: ChatThread,
  id: string,
  change: (message: ChatMessage) => ChatMessage | null,
): ChatThread {
  const i = indexOfMessage(thread.messages, id);
  if (i < 0) return thread;
  const next = change(thread.messages[i]!);
  const messages = thread.messages.slice();
  if (next === null) messages.splice(i, 1);
  else messages[i] = next;
  return { ...thread, messages };
}

function withoutRequests(message: ChatMessage): ChatMessage {
  if (!message.permission && !message.input) return message;
  const { permission: _p, input: _i, ...rest } = message;
  return rest;
}

function replaceLast<T>(items: readonly T[] | undefined, same: (item: T) => boolean, item: T): T[] {
  return [...(items ?? []).filter((existing) => !same(existing)), item];
}

function forgetTurn(thread: ChatThread, turn: string, id: string): ChatThread {
  const turns = new Map(thread.turns);
  turns.delete(turn);
  const discarded = thread.discarded?.filter((d) => d !== id);
  return { ...thread, turns, ...(thread.discarded ? { discarded } : {}) };
}

/** The local user message whose reply is the placeholder `id` ("pending-{n}" → "local-pending-{n}"). */
function askerOf(placeholder: string): string {
  return `local-${placeholder}`;
}

/** Marks the user messages `ids` as not sent; ids of messages that are gone are skipped. */
function markFailed(thread: ChatThread, ids: readonly string[]): ChatThread {
  if (ids.length === 0) return thread;
  const failed = new Set(ids);
  let changed = false;
  const messages = thread.messages.map((m) => {
    if (m.role !== "user" || !failed.has(m.id) || m.delivery === "failed") return m;
    changed = true;
    return { ...m, delivery: "failed" as const };
  });
  return changed ? { ...thread, messages } : thread;
}

/** A reply brought to its end: not pending, no open requests. */
function ended(message: ChatMessage, at: number, stopped: boolean, messageId?: string): ChatMessage {
  const next: ChatMessage = { ...withoutRequests(message), pending: false };
  if (messageId !== undefined) next.messageId = messageId;
  if (stopped) {
    next.stopped = true;
    next.sentAt = message.sentAt ?? at;
  } else {
    next.sentAt = at;
  }
  return next;
}

// ---- local actions --------------------------------------------------------------------------

function send(thread: ChatThread, action: Extract<ChatThreadAction, { type: "send" }>): ChatThread {
  const body = action.text.trim();
  const attachments = action.attachments ?? [];
  if (body === "" && attachments.length === 0) return thread;
  const n = thread.sent;
  const user: ChatMessage = { id: `local-pending-${n}`, role: "user", text: body, sentAt: action.at };
  if (attachments.length > 0) user.attachments = attachments;
  const reply: ChatMessage = { id: `pending-${n}`, role: "assistant", text: "", pending: true, startedAt: action.at };
  return {
    ...thread,
    sent: n + 1,
    waiting: [...thread.waiting, reply.id],
    streaming: true,
    error: null,
    messages: [...thread.messages, user, reply],
  };
}

function clearRequest(thread: ChatThread, turnId: string, callId: string, field: "permission" | "input"): ChatThread {
  let changed = false;
  const messages = thread.messages.map((message) => {
    const request = message[field];
    if (!request || request.turnId !== turnId || request.callId !== callId) return message;
    changed = true;
    const next = { ...message };
    delete next[field];
    return next;
  });
  return changed ? { ...thread, messages } : thread;
}

/**
 * An ask answered here or elsewhere: every message whose permission or question is the one
 * answered loses both, since the turn has moved on past whatever it was waiting for.
 */
function clearAnswered(thread: ChatThread, turnId: string, callId: string): ChatThread {
  const matches = (request: { turnId: string; callId: string } | undefined) =>
    request !== undefined && request.turnId === turnId && request.callId === callId;
  let changed = false;
  const messages = thread.messages.map((message) => {
    if (!matches(message.permission) && !matches(message.input)) return message;
    changed = true;
    return withoutRequests(message);
  });
  return changed ? { ...thread, messages } : thread;
}

function hasContent(message: ChatMessage): boolean {
  return (
    message.text !== "" ||
    (message.steps?.length ?? 0) > 0 ||
    (message.tools?.length ?? 0) > 0 ||
    (message.talks?.length ?? 0) > 0 ||
    message.permission !== undefined ||
    message.input !== undefined
  );
}

function stop(thread: ChatThread, action: Extract<ChatThreadAction, { type: "stop" }>): ChatThread {
  const candidates = [...new Set([...thread.turns.values(), ...thread.waiting])];
  if (candidates.length === 0) return thread;
  const withdrawn = new Set<string>();
  if (action.discard) {
    for (const id of candidates) {
      const message = messageById(thread, id);
      if (message && !message.stopped && !hasContent(message)) withdrawn.add(id);
    }
  }
  let changed = withdrawn.size > 0;
  const stopping = new Set(candidates.filter((id) => !withdrawn.has(id)));
  const messages: ChatMessage[] = [];
  for (const message of thread.messages) {
    if (withdrawn.has(message.id)) continue;
    if (message.role === "user" && message.id.startsWith("local-") && withdrawn.has(message.id.slice(6))) continue;
    if (stopping.has(message.id) && !message.stopped) {
      changed = true;
      messages.push({
        ...withoutRequests(message),
        stopped: true,
        pending: false,
        sentAt: action.at,
        ...(message.tools ? { tools: message.tools.map((t) => (t.status === "running" ? { ...t, status: "error" } : t)) } : {}),
        ...(message.talks ? { talks: message.talks.map((t) => (t.status === "talking" ? { ...t, status: "error" } : t)) } : {}),
      });
      continue;
    }
    messages.push(message);
  }
  if (!changed) return thread;
  const next: ChatThread = { ...thread, messages };
  if (withdrawn.size > 0) next.discarded = [...(thread.discarded ?? []), ...withdrawn];
  return { ...next, streaming: isThreadStreaming(next) };
}

function delivery(thread: ChatThread, action: Extract<ChatThreadAction, { type: "delivery" }>): ChatThread {
  const message = messageById(thread, action.id);
  if (!message || message.role !== "user") return thread;
  if (action.status === "failed") {
    // A message that will not go out gets no reply: its placeholder goes, unless a turn has
    // claimed it already (then the service has the message after all).
    const placeholder = action.id.startsWith("local-") ? action.id.slice(6) : undefined;
    let next = markFailed(thread, [action.id]);
    if (placeholder !== undefined && next.waiting.includes(placeholder)) {
      next = updateMessage({ ...next, waiting: next.waiting.filter((w) => w !== placeholder) }, placeholder, () => null);
    }
    return withStreaming(next);
  }
  const wanted = action.status === "sent" ? undefined : action.status;
  if (message.delivery === wanted || message.delivery === "failed") return thread;
  return updateMessage(thread, action.id, (m) => {
    if (wanted !== undefined) return { ...m, delivery: wanted };
    const { delivery: _d, ...rest } = m;
    return rest;
  });
}

function removeUnsent(thread: ChatThread, id: string): ChatThread {
  const message = messageById(thread, id);
  if (!message || message.delivery !== "failed") return thread;
  return updateMessage(thread, id, () => null);
}

/**
 * What the page holds that the service's history cannot hold yet: messages still waiting to go
 * out or not sent at all, and messages whose reply no turn has claimed (they went out after
 * the history was read), each with its waiting placeholder.
 */
function unsentLocals(thread: ChatThread): { messages: ChatMessage[]; waiting: string[] } {
  const waiting = thread.waiting.filter((id) => messageById(thread, id) !== undefined);
  const keep = new Set(waiting);
  for (const id of waiting) keep.add(askerOf(id));
  const messages = thread.messages.filter((m) => keep.has(m.id) || (m.role === "user" && m.delivery !== undefined));
  return { messages, waiting };
}

// ---- frames ---------------------------------------------------------------------------------

function session(thread: ChatThread, frame: ChatFrame): ChatThread {
  const messages = list(frame.messages).flatMap((item): ChatMessage[] => {
    const o = obj(item);
    if (!o || o.sender_type === "SYSTEM") return [];
    const message: ChatMessage = {
      id: str(o.id) ?? String(o.id ?? ""),
      role: o.sender_type === "USER" ? "user" : "assistant",
      text: text(o.content),
    };
    const sentAt = parseTime(o.created_at);
    if (sentAt !== undefined) message.sentAt = sentAt;
    const askedBy = str(o.asked_by);
    if (askedBy) message.askedBy = askedBy;
    const agentId = str(o.agent_id);
    if (agentId) message.agentId = agentId;
    const fromUser = person(o.from_user);
    if (fromUser) message.fromUser = fromUser;
    const steps = strings(o.steps);
    if (steps.length > 0) message.steps = steps;
    const historyCards = cards(o.cards);
    if (historyCards.length > 0) message.cards = historyCards;
    const attachments = files(o.attachments);
    if (attachments.length > 0) message.attachments = attachments;
    return [message];
  });
  const locals = unsentLocals(thread);
  const next: ChatThread = {
    ...thread,
    historyLoaded: true,
    turns: new Map(),
    waiting: locals.waiting,
    messages: [...messages, ...locals.messages],
  };
  return { ...next, streaming: isThreadStreaming(next) };
}

// Whether a reply is speech is decided by its first six characters after leading blanks; a raw
// text longer than this has been decided already, so long streams are never scanned again.
const DECIDED_LENGTH = 64;

function delta(message: ChatMessage, frame: ChatFrame): ChatMessage {
  const previous = message.speech ?? message.text;
  const raw = previous + text(frame.text);
  // A message that only looked like speech while fewer than six characters had arrived is
  // decided again now, so a plain reply beginning with "<" keeps its own spacing.
  const undecided = message.speech !== undefined && previous.length < DECIDED_LENGTH && speechUndecided(previous);
  const hadSpeech = message.speech !== undefined && !undecided;
  const looksLike = previous.length < DECIDED_LENGTH && looksLikeSpeechMarkup(raw);
  if (frame.voice === true || hadSpeech || looksLike) {
    return { ...message, speech: raw, text: stripSpeechMarkup(raw.slice(message.speechFrom ?? 0)), pending: true };
  }
  if (message.speech === undefined) return { ...message, text: raw, pending: true };
  const { speech: _s, ...rest } = message;
  const from = message.speechFrom ?? 0;
  return { ...rest, text: from > 0 ? raw.slice(from) : raw, pending: true };
}

function contentRule(message: ChatMessage, frame: ChatFrame, turn: string, at: number): ChatMessage {
  const callId = text(frame.call_id);
  switch (frame.type) {
    case "delta":
      return delta(message, frame);
    case "step": {
      const next: ChatMessage = { ...message, steps: [...(message.steps ?? []), text(frame.text)], text: "", pending: true };
      if (message.speech !== undefined) {
        next.speech = `${message.speech}\n`;
        next.speechFrom = next.speech.length;
      }
      return next;
    }
    case "tool_start": {
      const call: ToolCall = {
        callId,
        tool: text(frame.tool),
        name: text(frame.name),
        label: text(frame.label),
        status: "running",
      };
      const server = str(frame.server);
      if (server !== undefined) call.server = server;
      return { ...message, pending: true, tools: replaceLast(message.tools, (t) => t.callId === callId, call) };
    }
    case "tool_progress": {
      if (!message.tools?.some((t) => t.callId === callId && t.status === "running")) return message;
      const label = text(frame.label);
      const tools = message.tools.map((t) => {
        if (t.callId !== callId || t.status !== "running") return t;
        const renamed = t.tool === "ask_bot" ? { name: label.replace(/^Asking /, "Asked ") } : {};
        return { ...t, label, ...renamed };
      });
      return { ...message, tools };
    }
    case "tool_end": {
      const status = text(frame.status);
      if (message.tools?.some((t) => t.callId === callId)) {
        return { ...message, tools: message.tools.map((t) => (t.callId === callId ? { ...t, status } : t)) };
      }
      const tool = text(frame.tool);
      return { ...message, tools: [...(message.tools ?? []), { callId, tool, name: tool, label: tool, status }] };
    }
    case "permission_request": {
      const permission: PermissionRequest = {
        turnId: turn,
        callId,
        tool: text(frame.tool),
        name: text(frame.name),
        choices: strings(frame.choices),
      };
      const server = str(frame.server);
      if (server !== undefined) permission.server = server;
      const summary = str(frame.summary);
      if (summary !== undefined) permission.summary = summary;
      const pay = payment(frame.payment);
      if (pay) permission.payment = pay;
      return { ...message, pending: true, permission };
    }
    case "input_request": {
      const input: InputRequest = {
        turnId: turn,
        callId,
        title: text(frame.title),
        fields: inputFields(frame.fields),
        expiresAt: parseTime(frame.expires_at) ?? at + INPUT_FALLBACK_EXPIRY_MS,
      };
      const note = str(frame.message);
      if (note !== undefined) input.message = note;
      return { ...message, pending: true, input };
    }
    case "bot_talk_start": {
      const talk: BotTalk = {
        callId,
        from: text(frame.from),
        to: text(frame.to),
        task: text(frame.task),
        steps: [],
        status: "talking",
      };
      return { ...message, pending: true, talks: replaceLast(message.talks, (t) => t.callId === callId, talk) };
    }
    case "bot_talk_step": {
      if (!message.talks?.some((t) => t.callId === callId)) return message;
      const label = text(frame.label);
      return { ...message, talks: message.talks.map((t) => (t.callId === callId ? { ...t, steps: [...t.steps, label] } : t)) };
    }
    case "bot_talk_end": {
      if (!message.talks?.some((t) => t.callId === callId)) return message;
      const status = text(frame.status);
      const reply = str(frame.reply);
      return {
        ...message,
        talks: message.talks.map((t) => (t.callId === callId ? { ...t, status, ...(reply !== undefined ? { reply } : {}) } : t)),
      };
    }
    case "connection_needed": {
      const request: ConnectionRequest = {
        callId,
        serverId: text(frame.server_id),
        server: text(frame.server),
      };
      const action = str(frame.action);
      if (action !== undefined) request.action = action;
      return { ...message, connections: replaceLast(message.connections, (c) => c.serverId === request.serverId, request) };
    }
    case "card": {
      const next = card(frame.card, callId);
      if (!next) return message;
      return { ...message, cards: replaceLast(message.cards, (c) => (c.call_id ?? "") === callId, next) };
    }
    case "attachment": {
      const next = file(frame.file);
      if (!next) return message;
      return { ...message, attachments: replaceLast(message.attachments, (f) => f.id === next.id, next) };
    }
    default:
      return message;
  }
}

function userMessage(thread: ChatThread, frame: ChatFrame, turn: string, at: number): ChatThread {
  if (thread.turns.has(turn)) return thread;
  const t = parseTime(frame.sent_at) ?? at;
  const mirror: ChatMessage = { id: `mirror-${turn}`, role: "user", text: text(frame.text), sentAt: t };
  const fromUser = person(frame.from_user);
  if (fromUser) mirror.fromUser = fromUser;
  const reply: ChatMessage = { id: `stream-${turn}`, role: "assistant", text: "", pending: true, startedAt: t };
  // A repeated frame after the turn ended must not show the pair twice.
  const fresh = [mirror, reply].filter((m) => indexOfMessage(thread.messages, m.id) < 0);
  return {
    ...thread,
    turns: new Map(thread.turns).set(turn, reply.id),
    streaming: true,
    messages: fresh.length > 0 ? [...thread.messages, ...fresh] : thread.messages,
  };
}

function endTurn(thread: ChatThread, frame: ChatFrame, turn: string, at: number): ChatThread {
  const bound = bindTurn(thread, turn);
  const id = bound.id;
  const message = messageById(bound.thread, id);
  const wasWithdrawn = isDiscarded(bound.thread, id);
  let next = forgetTurn(bound.thread, turn, id);
  if (frame.type === "done") {
    const messageId = str(frame.message_id);
    next = updateMessage(next, id, (m) => ended(m, at, m.stopped === true || frame.stopped === true, messageId));
  } else {
    if (!wasWithdrawn && !message?.stopped) next = { ...next, error: text(frame.message) };
    next = updateMessage(next, id, (m) =>
      m.text === "" && (m.steps?.length ?? 0) === 0 && (m.attachments?.length ?? 0) === 0
        ? null
        : ended(m, at, m.stopped === true),
    );
  }
  return withStreaming(next);
}

function threadError(thread: ChatThread, frame: ChatFrame): ChatThread {
  const message = text(frame.message);
  // Messages whose reply no turn had claimed were not taken by the service: they show as not
  // sent, so that they can be sent again instead of looking delivered and then vanishing.
  if (frame.code === "UNAUTHORIZED") {
    const messages = thread.messages.flatMap((m) => {
      if (!m.pending) return [m];
      return m.text === "" ? [] : [{ ...m, pending: false }];
    });
    const unclaimed = thread.waiting.map(askerOf);
    return markFailed({ ...thread, turns: new Map(), waiting: [], streaming: false, error: message, messages }, unclaimed);
  }
  const newest = thread.waiting[thread.waiting.length - 1];
  let next: ChatThread = { ...thread, error: message };
  if (newest !== undefined) {
    next = updateMessage({ ...next, waiting: thread.waiting.slice(0, -1) }, newest, () => null);
    next = markFailed(next, [askerOf(newest)]);
  }
  return withStreaming(next);
}

function applyFrame(thread: ChatThread, frame: ChatFrame, at: number): ChatThread {
  if (frame === null || typeof frame !== "object") return thread;
  const type = frame.type;
  if (type === "session") return session(thread, frame);
  if (type === "error" && typeof frame.turn_id !== "string") return threadError(thread, frame);
  const turn = frame.turn_id;
  if (typeof turn !== "string") return thread;

  const content = CONTENT_FRAMES.has(type);
  if (type !== "done" && type !== "error") {
    const target = targetOf(thread, turn);
    if (target !== undefined) {
      const withdrawn = isDiscarded(thread, target);
      const swallowed = withdrawn || (content && messageById(thread, target)?.stopped === true);
      if (swallowed) return bindTurn(thread, turn).thread;
    }
  }

  if (content) {
    const bound = bindTurn(thread, turn);
    const next = ensureMessage(bound.thread, bound.id, at);
    const filled = updateMessage(next, bound.id, (m) => contentRule(m, frame, turn, at));
    return filled.streaming ? filled : { ...filled, streaming: true };
  }

  switch (type) {
    case "queued": {
      const bound = bindTurn(thread, turn);
      return withStreaming(ensureMessage(bound.thread, bound.id, at));
    }
    case "group_turn": {
      const bound = bindTurn(thread, turn);
      const bot = obj(frame.bot);
      const handedBy = str(frame.handed_by);
      const next = updateMessage(ensureMessage(bound.thread, bound.id, at), bound.id, (m) => ({
        ...m,
        ...(typeof bot?.id === "string" ? { agentId: bot.id } : {}),
        ...(handedBy !== undefined ? { handedBy } : {}),
      }));
      return next.streaming ? next : { ...next, streaming: true };
    }
    case "user_message":
      return userMessage(thread, frame, turn, at);
    case "answered":
      return clearAnswered(thread, turn, text(frame.call_id));
    case "done":
    case "error":
      return endTurn(thread, frame, turn, at);
    default:
      return thread;
  }
}

export function chatThreadReducer(thread: ChatThread, action: ChatThreadAction): ChatThread {
  switch (action.type) {
    case "send":
      return send(thread, action);
    case "answer":
      return clearRequest(thread, action.turnId, action.callId, "permission");
    case "inputAnswered":
      return clearRequest(thread, action.turnId, action.callId, "input");
    case "stop":
      return stop(thread, action);
    case "frame":
      return applyFrame(thread, action.frame, action.at);
    case "delivery":
      return delivery(thread, action);
    case "removeUnsent":
      return removeUnsent(thread, action.id);
    default:
      return thread;
  }
}
