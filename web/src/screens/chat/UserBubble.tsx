// The user's own messages, messages a bot asked on the user's behalf, and other people's
// messages in a group.

import type { ReactNode } from "react";
import { splitQuote, type DeliveryState } from "../../lib/chat/index.js";
import { Icon } from "../../ui/Icon.js";
import { splitMath } from "../../lib/markdown/index.js";
import { MathBlock } from "../../ui/content/index.js";
import { BotFace } from "./BotFace.js";
import { BubbleActions, MessageTime } from "./parts.js";

export interface UserBubbleProps {
  text: string;
  sentAt?: number;
  onReply?: (body: string) => void;
  onEdit?: () => void;
  files?: ReactNode;
  /** Set while the message has not gone out; a message that was not sent offers Send again. */
  delivery?: DeliveryState;
  onResend?: () => void;
}

/** The line under a message that has not reached the service. */
export function DeliveryNote({ delivery, onResend }: { delivery: DeliveryState; onResend?: () => void }) {
  if (delivery === "queued") {
    return (
      <p role="status" className="vesko-delivery">
        Not sent yet. It goes out when the connection is back.
      </p>
    );
  }
  return (
    <p role="alert" className="vesko-delivery vesko-delivery-failed">
      <Icon name="alert" size={14} />
      Not sent.
      {onResend && (
        <button type="button" onClick={onResend}>
          Send again
        </button>
      )}
    </p>
  );
}

function MathText({ text }: { text: string }) {
  const parts = splitMath(text);
  return (
    <>
      {parts.map((part, i) =>
        part.type === "text" ? <span key={i}>{part.text}</span> : <MathBlock key={i} tex={part.tex} display={part.display} />,
      )}
    </>
  );
}

export function UserBubble({ text, sentAt: sent, onReply, onEdit, files, delivery, onResend }: UserBubbleProps) {
  const { quote, body } = splitQuote(text);
  // A message that has not gone out has no time it was sent at.
  const sentAt = delivery ? undefined : sent;
  const note = delivery && <DeliveryNote delivery={delivery} onResend={onResend} />;
  const row = delivery ? "vesko-user-row vesko-user-row-unsent" : "vesko-user-row";
  if (files && body.trim() === "" && !quote) {
    return (
      <div className={row}>
        <div className="vesko-user-files">{files}</div>
        {sentAt !== undefined && <MessageTime at={sentAt} />}
        {note}
      </div>
    );
  }
  return (
    <div className={row}>
      {files && <div className="vesko-user-files">{files}</div>}
      <div className="vesko-user-bubble-wrap">
        <BubbleActions side="left" copyText={body} onReply={onReply && (() => onReply(body))} onEdit={onEdit} />
        <div className="vesko-user-bubble">
          {quote && <blockquote className="vesko-user-quote">{quote}</blockquote>}
          <div className="vesko-user-body">
            <MathText text={body} />
          </div>
          {sentAt !== undefined && <MessageTime at={sentAt} />}
        </div>
      </div>
      {note}
    </div>
  );
}

export function AskedByBubble({ name, title, color, eyeColor, text, sentAt }: { name: string; title?: string; color?: string; eyeColor?: string; text: string; sentAt?: number }) {
  return (
    <div className="vesko-asked-row" aria-label={`${name} asked`}>
      <BotFace color={color ?? "var(--vesko-crew-ink-face)"} eyeColor={eyeColor ?? "#fff"} size={28} expression="talking" />
      <div>
        <div className="vesko-muted">
          {name} asked{title ? ` · ${title}` : ""}
        </div>
        <div className="vesko-asked-bubble">
          {text}
          {sentAt !== undefined && <MessageTime at={sentAt} />}
        </div>
      </div>
    </div>
  );
}

function initials(name: string | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  return words
    .slice(0, 2)
    .map((w) => Array.from(w)[0]!.toUpperCase())
    .join("");
}

export function PersonBubble({ name, text, sentAt }: { name?: string; text: string; sentAt?: number }) {
  return (
    <div className="vesko-person-row">
      <span className="vesko-initials" aria-hidden="true">
        {initials(name)}
      </span>
      <div>
        <div className="vesko-muted">{name ?? "Someone"}</div>
        <div className="vesko-person-bubble">
          {text}
          {sentAt !== undefined && <MessageTime at={sentAt} />}
        </div>
      </div>
    </div>
  );
}
