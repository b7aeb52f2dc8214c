// The chat of a group: people and bots in one thread, bots answering by mention or by the
// group's reply mode.

import { useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Group } from "../../lib/api/index.js";
import { groupThreadKey, isOwnMessage, shownMessages, writeDraft, type ChatMessage } from "../../lib/chat/index.js";
import { useChatThread, useDraft } from "../../lib/hooks/index.js";
import { withDayDividers } from "../../lib/labels/index.js";
import { crewColourOf, DEFAULT_CHARACTER } from "../../ui/mascot/characters.js";
import { Icon } from "../../ui/Icon.js";
import { AssistantMessage } from "./AssistantMessage.js";
import { BotFace } from "./BotFace.js";
import { ChatSkeleton, DayDivider, JumpButton, lastOwnMessage, outgoingText, ReconnectingLine, retrySend, ThreadErrorBanner } from "./ChatView.js";
import { Composer } from "./Composer.js";
import { PersonBubble, UserBubble } from "./UserBubble.js";
import { useScrollPin } from "./useScrollPin.js";
import type { ChatBot, ReplyContext } from "./types.js";

type CrewBot = ChatBot & { id: string };

/** A group bot as the chat draws it: its crew look, else the chief's colour and white eyes. */
export function groupBot(bot: { id: string; name: string; title?: string }, crew: readonly CrewBot[]): CrewBot {
  const member = crew.find((c) => c.id === bot.id);
  if (member) return member;
  return { id: bot.id, name: bot.name, role: bot.title, color: crewColourOf(DEFAULT_CHARACTER), eyeColor: "#FFFFFF", expression: "ready", message: bot.title };
}

/**
 * Who speaks a group reply. A reply names its bot by id; a bot that has left the group is drawn
 * under its own crew name, or a neutral "A bot" — never as another member. Only a reply with
 * no bot id falls to the group's first bot.
 */
export function groupSpeaker(message: ChatMessage, group: Group, crew: readonly CrewBot[]): CrewBot | null {
  const id = message.agentId;
  if (id) {
    const inGroup = group.bots.find((b) => b.id === id);
    if (inGroup) return groupBot(inGroup, crew);
    const member = crew.find((c) => c.id === id);
    return member ?? groupBot({ id, name: "A bot" }, []);
  }
  const first = group.bots[0];
  return first ? groupBot(first, crew) : null;
}

export interface GroupChatViewProps {
  group: Group;
  crew: readonly CrewBot[];
  headerSlot?: HTMLElement | null;
  onOpenSettings: () => void;
  userId: string | null;
  /** Opens a page of a page card; without it the cards have no "Open". */
  onOpenPage?: (pageId: string) => void;
}

export function GroupChatView({ group, crew, headerSlot, onOpenSettings, userId, onOpenPage }: GroupChatViewProps) {
  const key = groupThreadKey(group.id);
  const thread = useChatThread(key);
  // The composer's text, kept across restarts until it is sent; moving to another group empties it.
  const [text, setText] = useDraft(key);
  const [reply, setReply] = useState<ReplyContext | null>(null);
  const pin = useScrollPin(key, [thread.messages, thread.streaming]);
  const shownKey = useRef(key);
  useEffect(() => {
    setReply(null);
    if (shownKey.current !== key) {
      writeDraft(shownKey.current, "");
      shownKey.current = key;
    }
  }, [key]);

  const bots = group.bots.map((b) => groupBot(b, crew));
  const items = useMemo(() => withDayDividers(shownMessages(thread.messages)), [thread.messages]);
  const own = lastOwnMessage(thread.messages, (m) => isOwnMessage(m, userId));
  const people = group.people.length;

  const send = (value: string) => {
    pin.jump(false);
    const body = outgoingText(value, reply);
    if (body === "") return;
    thread.send(body);
    setReply(null);
  };
  const resend = (value: string) => {
    pin.jump(false);
    retrySend(thread, own, value);
  };

  const header = (
    <div className="vesko-group-head">
      <span className="vesko-muted">
        <strong>{group.name}</strong> {bots.length} bots · {people} {people === 1 ? "person" : "people"}
      </span>
      <button type="button" aria-label="Group settings" onClick={onOpenSettings}>
        <Icon name="settings" size={16} />
      </button>
    </div>
  );

  return (
    <div className="vesko-chat-column">
      {headerSlot ? createPortal(header, headerSlot) : header}
      <div className="vesko-chat-scroll" ref={pin.scrollRef} onScroll={pin.onScroll}>
        <div className="vesko-chat-list" ref={pin.contentRef}>
          {thread.messages.length === 0 && !thread.historyLoaded && !thread.error ? (
            <ChatSkeleton />
          ) : thread.messages.length === 0 ? (
            <div className="vesko-chat-empty">
              <div className="vesko-face-stack">
                {bots.slice(0, 4).map((b) => (
                  <BotFace key={b.id} color={b.color} eyeColor={b.eyeColor} size={44} expression="ready" ring="var(--vesko-bg)" ringWidth={3} />
                ))}
              </div>
              <h2>{group.name}</h2>
              <p className="vesko-muted">
                Mention a bot with @ to ask it, or just write: {group.reply_mode === "LEAD" ? "the lead bot" : "the bot that fits best"} answers. Bots can
                hand the conversation to each other.
              </p>
            </div>
          ) : (
            items.map((item) => {
              if (item.type === "day") return <DayDivider key={item.key} label={item.label} />;
              const m = item.message;
              if (m.role === "user" && !isOwnMessage(m, userId)) {
                return <PersonBubble key={item.key} name={m.fromUser?.name} text={m.text} sentAt={m.sentAt} />;
              }
              if (m.role === "user") {
                return (
                  <UserBubble
                    key={item.key}
                    text={m.text}
                    sentAt={m.sentAt}
                    onReply={(body) => setReply({ name: "yourself", text: body })}
                    delivery={m.delivery}
                    onResend={() => {
                      pin.jump(false);
                      thread.resend(m.id);
                    }}
                  />
                );
              }
              const speaker = groupSpeaker(m, group, crew) ?? { name: "A bot", color: crewColourOf(DEFAULT_CHARACTER), eyeColor: "#FFFFFF" };
              return (
                <div key={item.key}>
                  <div className="vesko-speaker">
                    {speaker.name}
                    {m.handedBy ? ` · asked by ${m.handedBy}` : ""}
                  </div>
                  <AssistantMessage
                    agent={speaker}
                    bubble={m}
                    onReply={(t) => setReply({ name: speaker.name, text: t })}
                    onAnswer={(turnId, callId, decision) => thread.answer(turnId, callId, decision)}
                    onInput={(turnId, callId, result) => thread.answerInput(turnId, callId, result)}
                    onOpenPage={onOpenPage}
                  />
                </div>
              );
            })
          )}
        </div>
      </div>
      {!pin.following && thread.messages.length > 0 && <JumpButton streaming={thread.streaming} onJump={() => pin.jump(true)} />}
      <div className="vesko-chat-foot">
        <ThreadErrorBanner error={thread.error} retry={own?.text ?? null} streaming={thread.streaming} onResend={resend} />
        {thread.reconnecting && thread.messages.length > 0 && <ReconnectingLine />}
        <Composer
          recipient={group.name}
          value={text}
          onChange={setText}
          onSend={send}
          replyTo={reply}
          onCancelReply={() => setReply(null)}
          streaming={thread.streaming}
          onStop={() => thread.stop()}
          mentions={bots.map((b) => ({ id: b.id, name: b.name, title: b.role, face: <BotFace color={b.color} eyeColor={b.eyeColor} size={22} /> }))}
        />
      </div>
    </div>
  );
}
