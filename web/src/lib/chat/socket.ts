// The chat connection: one WebSocket that carries the page's actions out and the service's
// frames in. It queues actions while the connection is not open, reconnects with a growing
// delay, and after a drop re-opens every thread and re-subscribes every workspace it had.

import { ApiError } from "../api/errors.js";
import { isRefreshRejected } from "../api/requester.js";
import { threadTarget, type ThreadTarget } from "./keys.js";
import type { ChatFile, ChatFrame, PermissionDecision } from "./types.js";

/** The part of a browser WebSocket this module uses, so tests and Node can supply their own. */
export interface WebSocketLike {
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  send(data: string): void;
  close(): void;
}

export type WebSocketFactory = (url: string) => WebSocketLike;

export const SOCKET_OPEN = 1;
export const SOCKET_CLOSED = 3;

export const FIRST_RECONNECT_DELAY_MS = 1_000;
export const MAX_RECONNECT_DELAY_MS = 15_000;

/** The delay before reconnect attempt `attempt` (0 first): 1, 2, 4, 8, then 15 seconds. */
export function reconnectDelay(attempt: number): number {
  return Math.min(FIRST_RECONNECT_DELAY_MS * 2 ** attempt, MAX_RECONNECT_DELAY_MS);
}

export type ChatAction =
  | ({ action: "open" } & ThreadTarget)
  | { action: "subscribe"; org_id: string }
  | ({ action: "message"; message: string; timezone?: string; voice?: true; file_ids?: string[] } & ThreadTarget)
  | ({ action: "permission"; turn_id: string; call_id: string; decision: PermissionDecision | string } & Partial<ThreadTarget>)
  | ({
      action: "input";
      turn_id: string;
      call_id: string;
      answers?: Record<string, unknown>;
      secrets?: Record<string, string>;
      cancel?: true;
    } & Partial<ThreadTarget>)
  | ({ action: "stop"; turn_id: string; discard?: true } & Partial<ThreadTarget>);

/** What the page sends for a question form: the answers and the secrets, or null to cancel. */
export interface InputReply {
  answers: Record<string, unknown>;
  secrets: Record<string, string>;
}

type FrameHandler = (frame: ChatFrame) => void;

/** Told what becomes of one action: it waits for the service, it went out, or it never will. */
export interface DeliveryTrack {
  queued?: () => void;
  sent?: () => void;
  dropped?: () => void;
}

/**
 * True when a token request failed because there is no login to give one: no login stored, or
 * the service refused to renew it. Anything else (the service unreachable, a failing refresh
 * route) is passing, and the action waits for a token instead of being thrown away.
 */
export function isSignedOutError(error: unknown): boolean {
  if (!(error instanceof ApiError)) return true;
  return error.code === "UNAUTHORIZED" || isRefreshRejected(error);
}

interface Outgoing {
  action: ChatAction;
  track: DeliveryTrack | undefined;
  queued: boolean;
}

export interface ChatSocketHandlers {
  onOpen?: () => void;
  onClose?: () => void;
  /**
   * The connection's own error event. It says nothing about any reply (a close follows), so
   * it must never be mistaken for an `error` frame.
   */
  onSocketError?: () => void;
  onSession?: FrameHandler;
  onQueued?: FrameHandler;
  onDelta?: FrameHandler;
  onDone?: FrameHandler;
  /** An `error` frame of the service. */
  onError?: FrameHandler;
  onToolStart?: FrameHandler;
  onToolEnd?: FrameHandler;
  onPermissionRequest?: FrameHandler;
  /** Every other frame, and the named ones whose handler is not given. */
  onFrame?: FrameHandler;
}

const NAMED_HANDLERS: Record<string, keyof ChatSocketHandlers> = {
  session: "onSession",
  queued: "onQueued",
  delta: "onDelta",
  done: "onDone",
  error: "onError",
  tool_start: "onToolStart",
  tool_end: "onToolEnd",
  permission_request: "onPermissionRequest",
};

export interface ChatSocketOptions {
  url: string;
  getToken: () => Promise<string>;
  handlers: ChatSocketHandlers;
  reconnect?: boolean;
  createSocket?: WebSocketFactory;
}

function deviceTimeZone(): string | undefined {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || undefined;
  } catch {
    return undefined;
  }
}

const defaultFactory: WebSocketFactory = (url) => new WebSocket(url) as unknown as WebSocketLike;

export class ChatSocket {
  private readonly url: string;
  private readonly getToken: () => Promise<string>;
  private readonly handlers: ChatSocketHandlers;
  private readonly reconnect: boolean;
  private readonly createSocket: WebSocketFactory;

  private ws: WebSocketLike | null = null;
  private closed = false;
  private readonly threads = new Set<string>();
  private readonly workspaces = new Set<string>();
  // Actions wait here, without a token, until the connection is open; each then gets a fresh
  // token just before it leaves. One action at a time, so actions leave in the order they were
  // asked for and a reply can never bind to the wrong message.
  private outbox: Outgoing[] = [];
  private pumping = false;
  private attempts = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private reopen = false;
  private tokenAttempts = 0;
  private tokenTimer: ReturnType<typeof setTimeout> | null = null;

  constructor({ url, getToken, handlers, reconnect = true, createSocket = defaultFactory }: ChatSocketOptions) {
    this.url = url;
    this.getToken = getToken;
    this.handlers = handlers;
    this.reconnect = reconnect;
    this.createSocket = createSocket;
    this.connect();
  }

  get readyState(): number {
    return this.ws?.readyState ?? SOCKET_CLOSED;
  }

  open(key: string): void {
    this.threads.add(key);
    this.dispatch({ action: "open", ...threadTarget(key) });
  }

  send(key: string, text: string, options: { voice?: boolean; files?: readonly ChatFile[]; track?: DeliveryTrack } = {}): void {
    const action: Extract<ChatAction, { action: "message" }> = { action: "message", ...threadTarget(key), message: text.trim() };
    const timezone = deviceTimeZone();
    if (timezone) action.timezone = timezone;
    if (options.voice) action.voice = true;
    if (options.files && options.files.length > 0) action.file_ids = options.files.map((f) => f.id);
    this.dispatch(action, options.track);
  }

  answer(turnId: string, callId: string, decision: PermissionDecision | string, key?: string): void {
    this.dispatch({ action: "permission", turn_id: turnId, call_id: callId, decision, ...(key !== undefined ? threadTarget(key) : {}) });
  }

  answerInput(turnId: string, callId: string, reply: InputReply | null, key?: string): void {
    const target = key !== undefined ? threadTarget(key) : {};
    const body = reply === null ? { cancel: true as const } : { answers: reply.answers, secrets: reply.secrets };
    this.dispatch({ action: "input", turn_id: turnId, call_id: callId, ...body, ...target });
  }

  stop(turnId: string, key?: string, { discard = false }: { discard?: boolean } = {}): void {
    this.dispatch({
      action: "stop",
      turn_id: turnId,
      ...(key !== undefined ? threadTarget(key) : {}),
      ...(discard ? { discard: true as const } : {}),
    });
  }

  subscribe(org: string): void {
    this.workspaces.add(org);
    this.dispatch({ action: "subscribe", org_id: org });
  }

  /** Forgets the workspace; the service keeps nothing to undo, so nothing is sent. */
  unsubscribe(org: string): void {
    this.workspaces.delete(org);
  }

  close(): void {
    this.closed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.stopTokenRetry();
    this.outbox = [];
    const ws = this.ws;
    this.ws = null;
    if (ws) {
      ws.onopen = ws.onclose = ws.onerror = ws.onmessage = null;
      try {
        ws.close();
      } catch {
        // Closing a socket that never opened may throw; it is gone either way.
      }
    }
  }

  private dispatch(action: ChatAction, track?: DeliveryTrack): void {
    this.outbox.push({ action, track, queued: false });
    void this.pump();
  }

  private isOpen(): boolean {
    return this.ws !== null && this.ws.readyState === SOCKET_OPEN;
  }

  /** Everything still in the outbox waits for the service; each action is told once. */
  private holdAll(): void {
    for (const item of this.outbox) {
      if (item.queued) continue;
      item.queued = true;
      item.track?.queued?.();
    }
  }

  private async pump(): Promise<void> {
    if (this.pumping) return;
    this.pumping = true;
    try {
      while (!this.closed && this.outbox.length > 0) {
        if (!this.isOpen()) {
          this.holdAll();
          return;
        }
        const next = this.outbox[0]!;
        let token: string;
        try {
          token = await this.getToken();
        } catch (error) {
          if (this.closed) return;
          if (!isSignedOutError(error)) {
            // The service cannot be reached for a token just now: wait, and try again.
            this.holdAll();
            this.retryTokenLater();
            return;
          }
          this.outbox.shift();
          next.track?.dropped?.();
          this.deliver({ type: "error", code: "UNAUTHORIZED", message: "You're signed out." });
          continue;
        }
        if (this.closed) return;
        this.tokenAttempts = 0;
        // The connection may have dropped while the token was asked for; the next open sends it.
        if (!this.isOpen()) continue;
        if (!this.transmit(JSON.stringify({ ...next.action, token }))) {
          this.holdAll();
          return;
        }
        this.outbox.shift();
        next.track?.sent?.();
      }
    } finally {
      this.pumping = false;
    }
  }

  private transmit(text: string): boolean {
    try {
      this.ws!.send(text);
      return true;
    } catch {
      return false;
    }
  }

  private retryTokenLater(): void {
    if (this.tokenTimer !== null) return;
    const delay = reconnectDelay(this.tokenAttempts);
    this.tokenAttempts += 1;
    this.tokenTimer = setTimeout(() => {
      this.tokenTimer = null;
      void this.pump();
    }, delay);
  }

  private stopTokenRetry(): void {
    if (this.tokenTimer !== null) clearTimeout(this.tokenTimer);
    this.tokenTimer = null;
  }

  private connect(): void {
    this.timer = null;
    if (this.closed) return;
    let ws: WebSocketLike;
    try {
      ws = this.createSocket(this.url);
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.ws = ws;
    ws.onopen = () => {
      if (this.ws !== ws) return;
      this.attempts = 0;
      this.handlers.onOpen?.();
      // What waited goes first; a token retry that was due later is not waited for.
      this.stopTokenRetry();
      if (this.reopen) {
        this.reopen = false;
        for (const key of this.threads) this.outbox.push({ action: { action: "open", ...threadTarget(key) }, track: undefined, queued: false });
        for (const org of this.workspaces) this.outbox.push({ action: { action: "subscribe", org_id: org }, track: undefined, queued: false });
      }
      void this.pump();
    };
    ws.onmessage = (event) => {
      if (this.ws !== ws || typeof event.data !== "string") return;
      let frame: unknown;
      try {
        frame = JSON.parse(event.data);
      } catch {
        return;
      }
      if (frame !== null && typeof frame === "object" && typeof (frame as ChatFrame).type === "string") {
        this.deliver(frame as ChatFrame);
      }
    };
    ws.onerror = () => {
      if (this.ws === ws) this.handlers.onSocketError?.();
    };
    ws.onclose = () => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.handlers.onClose?.();
      this.scheduleReconnect();
    };
  }

  private scheduleReconnect(): void {
    if (this.closed || !this.reconnect) return;
    this.reopen = true;
    const delay = reconnectDelay(this.attempts);
    this.attempts += 1;
    this.timer = setTimeout(() => this.connect(), delay);
  }

  private deliver(frame: ChatFrame): void {
    const name = NAMED_HANDLERS[frame.type];
    const named = name ? (this.handlers[name] as FrameHandler | undefined) : undefined;
    (named ?? this.handlers.onFrame)?.(frame);
  }
}
