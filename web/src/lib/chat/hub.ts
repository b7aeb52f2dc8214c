// The chat hub: keeps every thread the page has shown, folds each incoming frame into its
// thread, sends the actions for sending, answering and stopping, and hands workspace events,
// notifications, answered marks and page changes to the hooks that follow them. Screens read
// threads only through the hub.

import { onSessionReset } from "../api/session.js";
import { frameThreadKey } from "./keys.js";
import { chatThreadReducer, emptyThread } from "./reducer.js";
import { ChatSocket, type InputReply, type WebSocketFactory } from "./socket.js";
import type { ChatFile, ChatFrame, ChatThread, ChatThreadAction, PermissionDecision } from "./types.js";

export const RESUBSCRIBE_INTERVAL = 300_000;

export interface ConnectionStatus {
  connected: boolean;
  /** The socket has been open at least once. */
  opened: boolean;
}

type FrameHandler = (frame: ChatFrame) => void;

export interface WorkspaceHandlers {
  onAgentsChanged?: FrameHandler;
  onRoutinesChanged?: FrameHandler;
  onPagesChanged?: FrameHandler;
  onGroupsChanged?: FrameHandler;
  onDepartmentsChanged?: FrameHandler;
  onPinsChanged?: FrameHandler;
  /** The socket came back after a drop: reload what may have been missed. */
  onResync?: () => void;
  /** An error the service sent about the workspace itself, such as a refused subscription. */
  onError?: FrameHandler;
}

const WORKSPACE_EVENTS: Record<string, keyof Omit<WorkspaceHandlers, "onResync" | "onError">> = {
  agents_changed: "onAgentsChanged",
  routines_changed: "onRoutinesChanged",
  page_changed: "onPagesChanged",
  groups_changed: "onGroupsChanged",
  departments_changed: "onDepartmentsChanged",
  pins_changed: "onPinsChanged",
};

/** A notification frame, or the local `resync` event after a reconnect. */
export type NotificationEvent = ChatFrame | { type: "resync" };

export interface ChatHubOptions {
  url: string;
  getToken: () => Promise<string>;
  createSocket?: WebSocketFactory;
  now?: () => number;
}

export interface SendOptions {
  voice?: boolean;
  files?: readonly ChatFile[];
}

const CONNECTING: ConnectionStatus = { connected: false, opened: false };

export class ChatHub {
  private getToken: () => Promise<string>;
  private readonly url: string;
  private readonly createSocket: WebSocketFactory | undefined;
  private readonly now: () => number;

  private threads = new Map<string, ChatThread>();
  private readonly listeners = new Map<string, Set<() => void>>();
  private connection: ConnectionStatus = CONNECTING;
  private last: string | null = null;
  private socket: ChatSocket | null = null;
  private followers = new Map<string, Set<WorkspaceHandlers>>();
  private resubscribeTimer: ReturnType<typeof setInterval> | null = null;
  private resync = false;
  private readonly stopsSent = new Set<string>();
  private readonly notificationListeners = new Set<(event: NotificationEvent) => void>();
  private readonly answeredListeners = new Set<(turnId: string, callId: string) => void>();
  private readonly pageListeners = new Set<FrameHandler>();
  private readonly answerListeners = new Set<FrameHandler>();

  constructor({ url, getToken, createSocket, now = Date.now }: ChatHubOptions) {
    this.url = url;
    this.getToken = getToken;
    this.createSocket = createSocket;
    this.now = now;
  }

  setTokenSource(getToken: () => Promise<string>): void {
    this.getToken = getToken;
  }

  thread(key: string): ChatThread {
    let thread = this.threads.get(key);
    if (!thread) {
      thread = emptyThread(key);
      this.threads.set(key, thread);
    }
    return thread;
  }

  status(): ConnectionStatus {
    return this.connection;
  }

  subscribe(key: string, listener: () => void): () => void {
    let set = this.listeners.get(key);
    if (!set) this.listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0 && this.listeners.get(key) === set) this.listeners.delete(key);
    };
  }

  show(key: string): void {
    const socket = this.ensureSocket();
    if (this.thread(key).streaming) return;
    this.last = key;
    socket.open(key);
  }

  send(key: string, text: string, options: SendOptions = {}): boolean {
    const files = options.files ?? [];
    if (text.trim() === "" && files.length === 0) return false;
    const socket = this.ensureSocket();
    const thread = this.apply(key, { type: "send", text, at: this.now(), ...(files.length > 0 ? { attachments: [...files] } : {}) });
    this.last = key;
    const id = `local-pending-${thread.sent - 1}`;
    // Marks from before a sign-in or sign-out belong to threads that are gone.
    const threads = this.threads;
    const mark = (status: "queued" | "sent" | "failed") => () => {
      if (this.threads === threads) this.apply(key, { type: "delivery", id, status });
    };
    socket.send(key, text, { ...options, track: { queued: mark("queued"), sent: mark("sent"), dropped: mark("failed") } });
    return true;
  }

  /** Sends a message that was not sent once more, as a new message in its place. */
  resend(key: string, id: string): boolean {
    const message = this.thread(key).messages.find((m) => m.id === id && m.role === "user" && m.delivery === "failed");
    if (!message) return false;
    this.apply(key, { type: "removeUnsent", id });
    return this.send(key, message.text, message.attachments ? { files: message.attachments } : {});
  }

  answer(key: string, turnId: string, callId: string, decision: PermissionDecision | string): boolean {
    const socket = this.ensureSocket();
    this.apply(key, { type: "answer", turnId, callId, decision });
    this.last = key;
    socket.answer(turnId, callId, decision, key);
    this.tellAnswered(turnId, callId);
    return true;
  }

  answerInput(key: string, turnId: string, callId: string, reply: InputReply | null): boolean {
    const socket = this.ensureSocket();
    this.apply(key, { type: "inputAnswered", turnId, callId });
    this.last = key;
    socket.answerInput(turnId, callId, reply, key);
    this.tellAnswered(turnId, callId);
    return true;
  }

  stop(key: string, { discard = false }: { discard?: boolean } = {}): boolean {
    this.ensureSocket();
    const before = this.thread(key);
    const after = this.apply(key, { type: "stop", at: this.now(), discard });
    if (after === before) return false;
    this.sendDueStops(key);
    return true;
  }

  follow(org: string, handlers: WorkspaceHandlers): () => void {
    const socket = this.ensureSocket();
    let set = this.followers.get(org);
    if (!set) {
      this.followers.set(org, (set = new Set()));
      socket.subscribe(org);
    }
    const entry = { ...handlers };
    set.add(entry);
    this.resubscribeTimer ??= setInterval(() => {
      for (const followed of this.followers.keys()) this.socket?.subscribe(followed);
    }, RESUBSCRIBE_INTERVAL);
    const followers = this.followers;
    return () => {
      // A reset may have forgotten this follower already; then there is nothing to undo.
      if (!set.delete(entry) || this.followers !== followers) return;
      if (set.size === 0) {
        followers.delete(org);
        this.socket?.unsubscribe(org);
      }
      if (followers.size === 0) this.stopResubscribing();
    };
  }

  notifications(listener: (event: NotificationEvent) => void): () => void {
    this.notificationListeners.add(listener);
    this.ensureSocket();
    return () => void this.notificationListeners.delete(listener);
  }

  answered(listener: (turnId: string, callId: string) => void): () => void {
    this.answeredListeners.add(listener);
    return () => void this.answeredListeners.delete(listener);
  }

  /** The service's own word on answers: its "answered" frames and the errors that name a turn. */
  answerOutcomes(listener: FrameHandler): () => void {
    this.answerListeners.add(listener);
    this.ensureSocket();
    return () => void this.answerListeners.delete(listener);
  }

  pages(listener: FrameHandler): () => void {
    this.pageListeners.add(listener);
    return () => void this.pageListeners.delete(listener);
  }

  /** Forgets every thread and the last thread the user acted on. */
  reset(): void {
    this.threads = new Map();
    this.last = null;
    this.notifyAll();
  }

  /**
   * Everything of one login goes: the connection with its opened threads, subscriptions and
   * queued actions, the followers and the threads, so nothing of one user reaches the next.
   */
  resetLogin(): void {
    this.socket?.close();
    this.socket = null;
    this.followers = new Map();
    this.stopResubscribing();
    this.resync = false;
    this.connection = CONNECTING;
    this.reset();
  }

  private ensureSocket(): ChatSocket {
    this.socket ??= new ChatSocket({
      url: this.url,
      getToken: () => this.getToken(),
      createSocket: this.createSocket,
      handlers: {
        onOpen: () => this.opened(),
        onClose: () => this.closed(),
        onFrame: (frame) => this.route(frame),
      },
    });
    return this.socket;
  }

  private opened(): void {
    this.connection = { connected: true, opened: true };
    this.notifyAll();
    if (!this.resync) return;
    this.resync = false;
    for (const set of this.followers.values()) for (const handlers of set) handlers.onResync?.();
    for (const listener of this.notificationListeners) listener({ type: "resync" });
  }

  private closed(): void {
    this.connection = { connected: false, opened: this.connection.opened };
    this.resync = true;
    this.notifyAll();
  }

  private route(frame: ChatFrame): void {
    const event = WORKSPACE_EVENTS[frame.type];
    if (event) {
      const org = typeof frame.org_id === "string" ? frame.org_id : "";
      for (const handlers of this.followers.get(org) ?? []) handlers[event]?.(frame);
      if (frame.type === "page_changed") for (const listener of this.pageListeners) listener(frame);
      return;
    }
    if (frame.type === "notification" || frame.type === "notifications_read") {
      for (const listener of this.notificationListeners) listener(frame);
      return;
    }
    if (frame.type === "subscribed") return;
    // An error about a workspace (a refused subscription names only the workspace) belongs to
    // that workspace's followers, never to whichever chat was open last.
    if (frame.type === "error" && typeof frame.org_id === "string" && frame.turn_id === undefined && frameThreadKey(frame) === null) {
      for (const handlers of this.followers.get(frame.org_id) ?? []) handlers.onError?.(frame);
      return;
    }
    if (frame.type === "answered" && typeof frame.turn_id === "string" && typeof frame.call_id === "string") {
      this.tellAnswered(frame.turn_id, frame.call_id);
    }
    if ((frame.type === "answered" || frame.type === "error") && typeof frame.turn_id === "string") {
      for (const listener of this.answerListeners) listener(frame);
    }
    const key = frameThreadKey(frame) ?? this.last;
    if (key === null) return;
    this.apply(key, { type: "frame", frame, at: this.now() });
    this.sendDueStops(key);
  }

  private apply(key: string, action: ChatThreadAction): ChatThread {
    const before = this.thread(key);
    const after = chatThreadReducer(before, action);
    if (after !== before) {
      this.threads.set(key, after);
      this.notify(key);
    }
    return after;
  }

  /** Sends `stop` once for every turn of the thread that the user stopped or withdrew. */
  private sendDueStops(key: string): void {
    const thread = this.thread(key);
    for (const [turn, id] of thread.turns) {
      if (this.stopsSent.has(turn)) continue;
      const withdrawn = thread.discarded?.includes(id) ?? false;
      if (!withdrawn && !thread.messages.some((m) => m.id === id && m.stopped)) continue;
      this.stopsSent.add(turn);
      this.socket?.stop(turn, key, { discard: withdrawn });
    }
  }

  private tellAnswered(turnId: string, callId: string): void {
    for (const listener of this.answeredListeners) listener(turnId, callId);
  }

  private stopResubscribing(): void {
    if (this.resubscribeTimer !== null) clearInterval(this.resubscribeTimer);
    this.resubscribeTimer = null;
  }

  private notify(key: string): void {
    for (const listener of [...(this.listeners.get(key) ?? [])]) listener();
  }

  private notifyAll(): void {
    for (const set of [...this.listeners.values()]) for (const listener of [...set]) listener();
  }
}

// ---- the page's hubs, one per socket address ------------------------------------------------

const hubs = new Map<string, ChatHub>();

const signedOut = () => Promise.reject(new Error("signed out"));

export interface GetChatHubOptions {
  url: string;
  getToken?: () => Promise<string>;
  createSocket?: WebSocketFactory;
}

/** The hub of the URL, made on first use; a later call only replaces its token source. */
export function getChatHub({ url, getToken = signedOut, createSocket }: GetChatHubOptions): ChatHub {
  let hub = hubs.get(url);
  if (hub) hub.setTokenSource(getToken);
  else hubs.set(url, (hub = new ChatHub({ url, getToken, createSocket })));
  return hub;
}

/** Run at every sign-in over no login and every sign-out. */
export function resetChatHubs(): void {
  for (const hub of hubs.values()) hub.resetLogin();
}

onSessionReset(resetChatHubs);

