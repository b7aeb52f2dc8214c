// The shapes of a chat thread as the page keeps it, and of the frames and actions that travel
// over the chat socket. Frames come from the network, so every field of a frame is read
// defensively by the reducer; the types here say what a well-formed frame carries.

import type { ChatFile } from "../api/records.js";

export type { ChatFile };

/** The person behind a user message written elsewhere (group chats, other windows). */
export interface ChatPerson {
  id: string;
  name?: string;
  [field: string]: unknown;
}

export type ToolStatus = "running" | "error" | (string & {});

export interface ToolCall {
  callId: string;
  tool: string;
  name: string;
  label: string;
  server?: string;
  status: ToolStatus;
}

export interface BotTalk {
  callId: string;
  from: string;
  to: string;
  task: string;
  steps: string[];
  status: "talking" | "error" | (string & {});
  reply?: string;
}

export type PermissionDecision = "allow_once" | "always" | "deny";

export interface PaymentDetails {
  /** 0 when the service sent no finite number; `rawAmount` then holds what it sent. */
  amount: number;
  rawAmount?: string;
  currency: string;
  merchant: string;
  description: string;
  /** The payment page, whose host the card names. */
  url?: string;
}

export interface PermissionRequest {
  turnId: string;
  callId: string;
  tool: string;
  name: string;
  server?: string;
  summary?: string;
  choices: string[];
  payment?: PaymentDetails;
}

export type InputFieldType = "text" | "textarea" | "choice" | "secret" | "otp";

export interface InputField {
  name: string;
  type?: InputFieldType;
  label: string;
  hint?: string;
  description?: string;
  options?: string[];
  multiple?: boolean;
  required?: boolean;
}

export interface InputRequest {
  turnId: string;
  callId: string;
  title: string;
  message?: string;
  fields: InputField[];
  expiresAt: number;
}

export interface ConnectionRequest {
  callId: string;
  serverId: string;
  server: string;
  action?: string;
}

export interface PageCard {
  kind: "page";
  page: { id: string; title: string; [field: string]: unknown };
  call_id: string;
}

export interface MemoryCard {
  kind: string;
  memory: { id: string; content: string; agent_id?: string; shared?: boolean; replaces_id?: string };
  call_id: string;
}

export type ChatCard = PageCard | MemoryCard;

/**
 * Where a message written on this page stands on its way out: `queued` while it waits for the
 * service (no connection, or no fresh token yet), `failed` once it will not go out by itself.
 * A message without a mark has gone out, or came from the service.
 */
export type DeliveryState = "queued" | "failed";

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  text: string;
  speech?: string;
  speechFrom?: number;
  sentAt?: number;
  startedAt?: number;
  pending?: boolean;
  stopped?: boolean;
  steps?: string[];
  tools?: ToolCall[];
  talks?: BotTalk[];
  permission?: PermissionRequest;
  input?: InputRequest;
  connections?: ConnectionRequest[];
  cards?: ChatCard[];
  attachments?: ChatFile[];
  agentId?: string;
  fromUser?: ChatPerson;
  askedBy?: string;
  handedBy?: string;
  messageId?: string;
  delivery?: DeliveryState;
}

export interface ChatThread {
  messages: readonly ChatMessage[];
  streaming: boolean;
  historyLoaded: boolean;
  error: string | null;
  /** Service turn id → id of the assistant message it fills. */
  turns: ReadonlyMap<string, string>;
  /** Placeholders of sent messages that no turn has claimed yet, oldest first. */
  waiting: readonly string[];
  sent: number;
  discarded?: readonly string[];
  agentId: string;
}

/**
 * A frame as the service sends it. Only `type` is certain; the reducer and the hub check every
 * other field before they use it.
 */
export interface ChatFrame {
  type: string;
  turn_id?: string;
  agent_id?: string;
  routine_id?: string;
  group_id?: string;
  org_id?: string;
  [field: string]: unknown;
}

export type ChatThreadAction =
  | { type: "send"; text: string; at: number; attachments?: ChatFile[] }
  | { type: "answer"; turnId: string; callId: string; decision: PermissionDecision | string }
  | { type: "inputAnswered"; turnId: string; callId: string }
  | { type: "stop"; at: number; discard?: boolean }
  /** What became of a message sent from this page: still waiting, gone out, or not sent. */
  | { type: "delivery"; id: string; status: DeliveryState | "sent" }
  /** Takes a message that was not sent off the list, before it is sent again. */
  | { type: "removeUnsent"; id: string }
  | { type: "frame"; frame: ChatFrame; at: number };

export type BotExpression = "needs-you" | "talking" | "working" | "stuck" | "done" | "ready" | "resting";
