// One row of a bot chat's message list. Rows are memoised and everything they are given keeps
// its identity between renders of the chat (handlers take the message's id and read the
// chat's latest state when called), so a keystroke in the composer, a streamed word or a page
// of older messages redraws only the rows whose message changed, never the whole history.

import { memo, useMemo, useRef } from "react";
import type { ChatMessage, ConnectionRequest, InputReply, PermissionDecision } from "../../lib/chat/index.js";
import { FileCard } from "../../ui/files/index.js";
import { AssistantMessage } from "./AssistantMessage.js";
import type { OwnerType } from "./cards/ConnectionCard.js";
import type { MemoryApi } from "./cards/useMemoryCard.js";
import { AskedByBubble, UserBubble } from "./UserBubble.js";
import type { ChatBot } from "./types.js";

/** What the rows of one chat share. Built once per change of any of its values. */
export interface MessageRowContext {
  bot: ChatBot;
  crew?: readonly (ChatBot & { id: string })[];
  /** Quotes `text` of `name` in the next message; without it no bubble offers Reply. */
  reply?: (name: string, text: string) => void;
  /** Puts the user's own message `id` back into the composer; without it no bubble offers Edit. */
  edit?: (id: string) => void;
  /** A routine's run chat: the bubbles show no files and no cards. */
  bare?: boolean;
  /** Sends the user's message `id` again after it was not sent. */
  resend: (id: string) => void;
  answer: (turnId: string, callId: string, decision: PermissionDecision) => void;
  answerInput: (turnId: string, callId: string, result: InputReply | null) => void;
  onPay?: () => void;
  onConnect?: (connection: ConnectionRequest, owner: OwnerType) => void;
  connecting?: string | null;
  canConnectWorkspace?: boolean;
  onOpenPage?: (pageId: string) => void;
  memoryApi?: MemoryApi;
}

/**
 * The rows' context from the chat's current values. Handlers may be fresh closures on every
 * render: the context calls the latest ones, and changes only when a value the rows draw
 * changes (compared field by field, as the chat's caller rebuilds the bot and the crew on every
 * render) or an optional handler comes or goes.
 */
export function useMessageRowContext(current: MessageRowContext): MessageRowContext {
  const latest = useRef(current);
  latest.current = current;
  const bot = useSameFields(current.bot, sameFields);
  const crew = useSameFields(current.crew, sameList);
  const { connecting, canConnectWorkspace, memoryApi, bare } = current;
  const [pay, connect, openPage] = [!!current.onPay, !!current.onConnect, !!current.onOpenPage];
  const [canReply, canEdit] = [!!current.reply, !!current.edit];
  return useMemo<MessageRowContext>(
    () => ({
      bot,
      crew,
      reply: canReply ? (name, text) => latest.current.reply?.(name, text) : undefined,
      edit: canEdit ? (id) => latest.current.edit?.(id) : undefined,
      bare,
      resend: (id) => latest.current.resend(id),
      answer: (turnId, callId, decision) => latest.current.answer(turnId, callId, decision),
      answerInput: (turnId, callId, result) => latest.current.answerInput(turnId, callId, result),
      onPay: pay ? () => latest.current.onPay?.() : undefined,
      onConnect: connect ? (connection, owner) => latest.current.onConnect?.(connection, owner) : undefined,
      onOpenPage: openPage ? (pageId) => latest.current.onOpenPage?.(pageId) : undefined,
      connecting,
      canConnectWorkspace,
      memoryApi,
    }),
    [bot, crew, connecting, canConnectWorkspace, memoryApi, bare, pay, connect, openPage, canReply, canEdit],
  );
}

/** `value`, or the one of an earlier render while the two are `same`. */
function useSameFields<T>(value: T, same: (a: T, b: T) => boolean): T {
  const kept = useRef(value);
  if (!same(kept.current, value)) kept.current = value;
  return kept.current;
}

function sameFields<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

function sameList<T extends object>(a: readonly T[] | undefined, b: readonly T[] | undefined): boolean {
  if (!a || !b) return a === b;
  return a.length === b.length && a.every((item, i) => sameFields(item, b[i]!));
}

/**
 * One message, or with `height` (px, its border box) the empty row of that height that stands
 * for it while it lies far from the view. Either way the same element, which its observer keeps.
 */
export const MessageRow = memo(function MessageRow({ message: m, context: c, height }: { message: ChatMessage; context: MessageRowContext; height?: number }) {
  if (height !== undefined) return <div className="vesko-chat-row" data-row-key={m.id} data-distant="" style={{ height }} />;
  const files = !c.bare && m.attachments && m.attachments.length > 0 ? <FileNames files={m.attachments} /> : undefined;
  const { reply, edit } = c;
  if (m.role === "user" && m.askedBy) {
    const asker = c.crew?.find((member) => member.id === m.askedBy || member.name === m.askedBy);
    return (
      <div className="vesko-chat-row" data-row-key={m.id}>
        <AskedByBubble name={asker?.name ?? m.askedBy} title={asker?.role} color={asker?.color} eyeColor={asker?.eyeColor} text={m.text} sentAt={m.sentAt} />
      </div>
    );
  }
  if (m.role === "user") {
    return (
      <div className="vesko-chat-row" data-row-key={m.id} data-chat-role="user" data-chat-id={m.id}>
        <UserBubble
          text={m.text}
          sentAt={m.sentAt}
          onReply={reply && ((body) => reply("yourself", body))}
          onEdit={edit && (() => edit(m.id))}
          files={files}
          delivery={m.delivery}
          onResend={() => c.resend(m.id)}
        />
      </div>
    );
  }
  return (
    <div className="vesko-chat-row" data-row-key={m.id} data-chat-role="assistant" data-chat-id={m.id}>
      <AssistantMessage
        agent={c.bot}
        bubble={c.bare && m.cards ? { ...m, cards: undefined } : m}
        onReply={reply && ((text) => reply(c.bot.name, text))}
        onAnswer={c.answer}
        onInput={c.answerInput}
        onPay={c.onPay}
        onConnect={c.onConnect}
        connecting={c.connecting}
        canConnectWorkspace={c.canConnectWorkspace}
        onOpenPage={c.onOpenPage}
        memoryApi={c.memoryApi}
        files={files}
      />
    </div>
  );
});

function FileNames({ files }: { files: readonly { id: string; name: string; size: number; mime?: string }[] }) {
  return (
    <ul className="vesko-msg-files" aria-label="Files">
      {files.map((file) => (
        <li key={file.id}>
          <FileCard file={{ ...file, mime: file.mime ?? "" }} />
        </li>
      ))}
    </ul>
  );
}
