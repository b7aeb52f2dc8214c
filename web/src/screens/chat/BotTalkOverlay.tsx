// The card over the chat while the bot asks another bot something, and briefly after.

import { useEffect, useState } from "react";
import type { ChatMessage } from "../../lib/chat/index.js";
import { BotFace } from "./BotFace.js";
import { currentBotTalk, TALK_LINGER_MS } from "./talks.js";
import type { ChatBot } from "./types.js";

export interface BotTalkOverlayProps {
  messages: readonly ChatMessage[];
  bot: ChatBot;
  crew?: readonly (ChatBot & { id: string })[];
}

export function BotTalkOverlay({ messages, bot, crew = [] }: BotTalkOverlayProps) {
  const talk = currentBotTalk(messages);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const finished = talk !== null && talk.status !== "talking";
  const callId = talk?.callId ?? null;

  useEffect(() => {
    if (!finished || callId === null) return;
    const timer = setTimeout(() => setHidden((set) => new Set(set).add(callId)), TALK_LINGER_MS);
    return () => clearTimeout(timer);
  }, [finished, callId]);

  if (!talk || hidden.has(talk.callId)) return null;
  const find = (who: string): ChatBot =>
    crew.find((c) => c.id === who || c.name === who) ?? (who === "self" || who === bot.name || who === bot.id ? bot : { ...bot, name: who });
  const from = find(talk.from);
  const to = find(talk.to);
  const talking = talk.status === "talking";
  const ok = !talking && talk.status !== "error";
  const lastStep = talk.steps[talk.steps.length - 1];
  const status = talking
    ? lastStep
      ? `${to.name}: ${lastStep}…`
      : `${to.name} is working on it…`
    : ok
      ? talk.reply
        ? `${to.name}: ${talk.reply}`
        : `${to.name} answered`
      : `${to.name} couldn't answer`;

  return (
    <div className="vesko-talk-overlay" role="status" aria-live="polite" aria-label={`${from.name} is talking with ${to.name}`}>
      <div className="vesko-talk-faces">
        <div className="vesko-talk-bot">
          <BotFace color={from.color} eyeColor={from.eyeColor} size={40} expression={talking ? "talking" : "ready"} />
          <span>{from.name}</span>
          {from.role && <span className="vesko-muted">{from.role}</span>}
        </div>
        <div className="vesko-talk-line">
          {talking ? (
            <>
              <span className="vesko-talk-dot" style={{ background: from.color, animationDelay: "0ms" }} />
              <span className="vesko-talk-dot" style={{ background: from.color, animationDelay: "450ms" }} />
              <span className="vesko-talk-dot vesko-talk-dot-back" style={{ background: to.color, animationDelay: "900ms" }} />
            </>
          ) : (
            <span className="vesko-pill">{ok ? "Done" : "No answer"}</span>
          )}
        </div>
        <div className="vesko-talk-bot">
          <BotFace color={to.color} eyeColor={to.eyeColor} size={40} expression={talking ? "working" : ok ? "done" : "stuck"} />
          <span>{to.name}</span>
          {to.role && <span className="vesko-muted">{to.role}</span>}
        </div>
      </div>
      <p className="vesko-talk-task">
        {from.name} asked: {talk.task}
      </p>
      <p className="vesko-muted">{status}</p>
    </div>
  );
}
