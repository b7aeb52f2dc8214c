// The conversation column of a bot chat: the message list with its day dividers and scroll
// following, the error banner, the reconnect line and the composer.

import { Fragment, useEffect, useMemo, useState, type ReactNode } from "react";
import type { Agent } from "../../lib/api/index.js";
import { quoteReply, shownMessages, splitQuote, type ChatMessage, type ConnectionRequest } from "../../lib/chat/index.js";
import { useChatThread, useDraft } from "../../lib/hooks/index.js";
import { useChatUploads, type UploadFunction } from "../../lib/files/index.js";
import { withDayDividers } from "../../lib/labels/index.js";
import { blocksToText, parseMarkdown } from "../../lib/markdown/index.js";
import type { VoicePanelDevices } from "../../lib/voice/index.js";
import type { VoiceTrayPlace } from "../voice/VoiceTray.js";
import type { VoiceControl } from "../voice/VoiceSession.js";
import { Icon } from "../../ui/Icon.js";
import { BotFace } from "./BotFace.js";
import type { OwnerType } from "./cards/ConnectionCard.js";
import type { MemoryApi } from "./cards/useMemoryCard.js";
import { Composer } from "./Composer.js";
import { ModelPicker } from "./ModelPicker.js";
import { BotTalkOverlay } from "./BotTalkOverlay.js";
import { ChatSkeleton, lazyScreen } from "../../ui/primitives/index.js";
import { SelectionToolbar, type SelectionSource } from "./SelectionToolbar.js";
import { MessageRow, useMessageRowContext } from "./MessageRow.js";
import { useOlderMessages } from "./useOlderMessages.js";
import { useDistantRows } from "./useDistantRows.js";
import { useScrollPin } from "./useScrollPin.js";
import type { ChatBot, ReplyContext } from "./types.js";

// The voice conversation and its panel load when the user first starts talking.
const VoiceSession = lazyScreen(() => import("../voice/VoiceSession.js").then((m) => m.VoiceSession));

const MODEL_UNAVAILABLE = /could not answer right now/i;

/** The sentence the error banner shows for a thread error. */
export function chatErrorText(error: string): string {
  return MODEL_UNAVAILABLE.test(error) ? "The model didn't finish its answer. It may be busy; try again in a moment." : error;
}

export function ChatErrorBanner({ error, onRetry }: { error: string; onRetry?: () => void }) {
  return (
    <div role="alert" className="vesko-chat-error">
      <Icon name="alert" size={16} />
      <span>{chatErrorText(error)}</span>
      {onRetry && (
        <button type="button" className="vesko-btn vesko-btn-secondary" onClick={onRetry}>
          Try again
        </button>
      )}
    </div>
  );
}

/** The chat's loading state: the shared chat skeleton. */
export { ChatSkeleton };

export function ChatEmptyState({ bot }: { bot: ChatBot }) {
  return (
    <div className="vesko-chat-empty">
      <BotFace color={bot.color} eyeColor={bot.eyeColor} size={64} expression="ready" />
      <h2>{bot.name}</h2>
      {bot.message && <p className="vesko-muted">{bot.message}</p>}
      <p className="vesko-muted">Your messages and {bot.name}'s updates show up here.</p>
    </div>
  );
}

/** The line between two days of messages. */
export function DayDivider({ label }: { label: string }) {
  return (
    <div className="vesko-day" role="separator" aria-label={label}>
      <span>{label}</span>
    </div>
  );
}

/** The thread's error banner; Try again sends `retry` once more when there is one and no reply is streaming. */
export function ThreadErrorBanner({
  error,
  retry,
  streaming,
  onResend,
}: {
  error: string | null;
  retry: string | null;
  streaming: boolean;
  onResend: (text: string) => void;
}) {
  if (!error) return null;
  return <ChatErrorBanner error={error} onRetry={retry !== null && !streaming ? () => onResend(retry) : undefined} />;
}

/** Shown while the connection is down and being made again, under a chat that has messages. */
export function ReconnectingLine() {
  return (
    <p role="status" className="vesko-muted vesko-reconnecting">
      Reconnecting…
    </p>
  );
}

export function JumpButton({ streaming, onJump }: { streaming: boolean; onJump: () => void }) {
  return (
    <button type="button" className="vesko-jump" aria-label="Jump to the latest message" onClick={onJump}>
      <Icon name="chevron-down" size={14} />
      {streaming ? "New reply" : "Latest"}
    </button>
  );
}

/** The text of the newest message the user wrote here themselves. */
export function retryText(messages: readonly ChatMessage[]): string | null {
  return lastOwnMessage(messages, () => true)?.text ?? null;
}

/** The newest message the user wrote here themselves, among those `mine` accepts. */
export function lastOwnMessage(messages: readonly ChatMessage[], mine: (m: ChatMessage) => boolean): ChatMessage | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.role === "user" && !m.askedBy && mine(m)) return m;
  }
  return null;
}

/**
 * Try again of the error banner: a newest own message that was not sent is sent again in its
 * place; otherwise its text goes out as a new message.
 */
export function retrySend(thread: { resend: (id: string) => boolean; send: (text: string) => boolean }, last: ChatMessage | null, text: string): void {
  if (last?.delivery === "failed") thread.resend(last.id);
  else thread.send(text);
}

/** The message text that goes out: the quote (when there is one) above the typed text. */
export function outgoingText(text: string, reply: ReplyContext | null): string {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  return reply ? quoteReply(reply.text, trimmed, reply.max ?? 280) : trimmed;
}

export interface ChatViewProps {
  bot: ChatBot & { id: string };
  agent?: Agent;
  crew?: readonly (ChatBot & { id: string })[];
  onModelChange?: (key: string) => Promise<unknown>;
  onPay?: () => void;
  onConnect?: (connection: ConnectionRequest, owner: OwnerType) => void;
  connecting?: string | null;
  canConnectWorkspace?: boolean;
  connectionNotice?: { text: string; tone?: "error" | "info" } | null;
  onOpenPage?: (pageId: string) => void;
  usage?: ReactNode;
  /** Shown under the newest reply that used the browser: a live thumbnail of the bot's tab. */
  browsingPreview?: ReactNode;
  /** What stands in for the error banner when the thread's error is a usage limit; null for other errors. */
  usageLimit?: (error: string) => ReactNode;
  memoryApi?: MemoryApi;
  /** How attachments are uploaded; the direct upload of the service unless a test gives one. */
  upload?: UploadFunction<File>;
  /** Where the voice panel goes (the screen's tray) and, in tests, the voice devices. */
  voice?: VoiceTrayPlace & { devices?: VoicePanelDevices };
}

/** The storage key of the one draft that all bot chats share. */
export const BOT_CHAT_DRAFT = "bots";

export function ChatView(props: ChatViewProps) {
  const { bot, agent } = props;
  const thread = useChatThread(bot.id);
  // The composer's text: one draft for every bot chat, so it stays as it is when the user
  // switches to another bot, kept across restarts until it is sent.
  const [draft, onDraftChange] = useDraft(BOT_CHAT_DRAFT);
  const [reply, setReply] = useState<ReplyContext | null>(null);
  const [editing, setEditing] = useState(false);
  const pin = useScrollPin(bot.id, [thread.messages, thread.streaming]);
  // Attachments belong to one bot: switching bots drops them and cancels their uploads.
  const uploads = useChatUploads(bot.id, props.upload);
  // No voice session until the user first starts one; from then on it stays, and the voice
  // button drives it. While its chunk loads the button already shows the call as on.
  const [voiceAsked, setVoiceAsked] = useState(false);
  const [voice, setVoice] = useState<VoiceControl | null>(null);

  // A different bot starts with no quote and no edit.
  useEffect(() => {
    setReply(null);
    setEditing(false);
  }, [bot.id]);

  const shown = useMemo(() => shownMessages(thread.messages), [thread.messages]);
  const older = useOlderMessages(bot.id, shown.length, pin.scrollRef);
  const distant = useDistantRows(bot.id, pin.scrollRef, pin.contentRef);
  const items = useMemo(() => withDayDividers(shown.slice(older.first)), [shown, older.first]);
  const lastOwn = lastOwnMessage(thread.messages, () => true);
  const browsingReply = useMemo(() => browsingReplyId(thread.messages), [thread.messages]);

  const send = (text: string) => {
    pin.jump(false);
    const body = outgoingText(text, reply);
    const files = uploads.ready;
    if ((body === "" && files.length === 0) || uploads.busy) return;
    thread.send(body, files.length > 0 ? { files } : undefined);
    uploads.clear();
    setReply(null);
    setEditing(false);
  };

  const resend = (text: string) => {
    pin.jump(false);
    retrySend(thread, lastOwn, text);
  };

  const edit = (message: ChatMessage) => {
    const { quote, body } = splitQuote(message.text);
    onDraftChange(body);
    setReply(quote ? { name: "", text: quote, label: "Replying to", max: 1_500 } : null);
    setEditing(true);
  };

  const ask = (text: string, source: SelectionSource | null) => {
    const mine = source?.role === "user";
    const where = !source ? "the chat" : mine ? "your message" : `${bot.name}'s reply`;
    setReply({ name: mine ? "yourself" : bot.name, text, label: `Asking about this part of ${where}`, max: 1_500 });
  };
  const editById = (source: SelectionSource) => {
    const message = thread.messages.find((m) => m.id === source.id && m.role === "user" && !m.askedBy);
    if (message) edit(message);
  };

  const rows = useMessageRowContext({
    bot,
    crew: props.crew,
    reply: (name, text) => setReply({ name, text }),
    edit: (id) => editById({ id, role: "user" }),
    resend: (id) => {
      pin.jump(false);
      thread.resend(id);
    },
    answer: thread.answer,
    answerInput: thread.answerInput,
    onPay: props.onPay,
    onConnect: props.onConnect,
    connecting: props.connecting,
    canConnectWorkspace: props.canConnectWorkspace,
    onOpenPage: props.onOpenPage,
    memoryApi: props.memoryApi,
  });

  let content: ReactNode;
  if (thread.messages.length === 0 && !thread.historyLoaded && !thread.error) content = <ChatSkeleton />;
  else if (thread.messages.length === 0) content = <ChatEmptyState bot={bot} />;
  else
    content = items.map((item) =>
      item.type === "day" ? (
        <DayDivider key={item.key} label={item.label} />
      ) : props.browsingPreview && item.message.id === browsingReply ? (
        <Fragment key={item.key}>
          <MessageRow message={item.message} context={rows} height={distant.get(item.key)} />
          <div className="vesko-chat-row vesko-chat-browsing">{props.browsingPreview}</div>
        </Fragment>
      ) : (
        <MessageRow key={item.key} message={item.message} context={rows} height={distant.get(item.key)} />
      ),
    );

  return (
    <div className="vesko-chat-column">
      <BotTalkOverlay messages={thread.messages} bot={bot} crew={props.crew} />
      {voiceAsked && <VoiceSession fallback={null} botId={bot.id} thread={thread} bot={bot} place={props.voice} devices={props.voice?.devices} onControl={setVoice} />}
      <div
        className="vesko-chat-scroll"
        ref={pin.scrollRef}
        onScroll={() => {
          pin.onScroll();
          older.onScroll();
        }}
        data-testid="chat-scroll"
      >
        <SelectionToolbar onAsk={ask} onEdit={editById}>
          <div className="vesko-chat-list" ref={pin.contentRef}>
            {content}
          </div>
        </SelectionToolbar>
      </div>
      {!pin.following && thread.messages.length > 0 && <JumpButton streaming={thread.streaming} onJump={() => pin.jump(true)} />}
      <div className="vesko-chat-foot">
        {(thread.error && props.usageLimit?.(thread.error)) || (
          <ThreadErrorBanner error={thread.error} retry={lastOwn?.text ?? null} streaming={thread.streaming} onResend={resend} />
        )}
        {props.connectionNotice && (
          <p role="status" className={props.connectionNotice.tone === "error" ? "vesko-error-line" : "vesko-muted"}>
            {props.connectionNotice.text}
          </p>
        )}
        {thread.reconnecting && thread.messages.length > 0 && <ReconnectingLine />}
        {props.usage}
        <Composer
          recipient={bot.name}
          value={draft}
          onChange={onDraftChange}
          onSend={send}
          replyTo={reply}
          onCancelReply={() => setReply(null)}
          files={uploads.items}
          onAddFiles={uploads.add}
          onRemoveFile={uploads.remove}
          streaming={thread.streaming}
          onStop={() => thread.stop()}
          onVoice={voice ? (voice.active ? voice.stop : voice.start) : () => setVoiceAsked(true)}
          voiceOn={voice ? voice.active : voiceAsked}
          editing={editing}
          onCancelEdit={() => {
            setEditing(false);
            setReply(null);
            onDraftChange("");
          }}
          toolbarEnd={
            props.onModelChange ? (
              <ModelPicker value={agent?.model || "auto"} onChange={props.onModelChange} disabled={agent?.access_type === "VIEWER"} />
            ) : undefined
          }
        />
      </div>
    </div>
  );
}

/** The newest assistant message that used a browser tool, which the tab's thumbnail follows. */
export function browsingReplyId(messages: readonly ChatMessage[]): string | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i]!;
    if (message.role === "assistant" && message.tools?.some((call) => call.tool.startsWith("browser_"))) return message.id;
  }
  return null;
}

/** The plain text of a reply, as Reply and Copy take it. */
export function replyPlainText(text: string): string {
  return blocksToText(parseMarkdown(text));
}
