// One bot reply: its activity, its asks and cards, and its text as it streams in.

import { type ReactNode, useMemo } from "react";
import type { ChatMessage, ConnectionRequest, InputReply, PermissionDecision } from "../../lib/chat/index.js";
import { isThinking, runningTool } from "../../lib/chat/index.js";
import { stepsOpenByDefault, visibleSteps } from "../../lib/labels/index.js";
import { blocksToText, isWideBlock, parseMarkdown } from "../../lib/markdown/index.js";
import { BlockView } from "../../ui/content/BlockView.js";
import { CopyButton } from "../../ui/content/CopyButton.js";
import { BotFace } from "./BotFace.js";
import type { OwnerType } from "./cards/ConnectionCard.js";
import { CardList, ConnectionCard, InputRequestCard, PaymentCard, PermissionCard } from "./cards/lazy.js";
import type { MemoryApi } from "./cards/useMemoryCard.js";
import { BotTalkList, BubbleActions, MessageTime, StepsDisclosure, StreamingCaret, ThinkingLine, ToolCallList } from "./parts.js";
import type { BotExpression, ChatBot } from "./types.js";

export interface AssistantMessageProps {
  agent: ChatBot;
  bubble: ChatMessage;
  onReply?: (text: string) => void;
  onAnswer?: (turnId: string, callId: string, decision: PermissionDecision) => void;
  onPay?: () => void;
  onInput?: (turnId: string, callId: string, result: InputReply | null) => void;
  onConnect?: (connection: ConnectionRequest, owner: OwnerType) => void;
  connecting?: string | null;
  canConnectWorkspace?: boolean;
  onOpenPage?: (pageId: string) => void;
  preview?: ReactNode;
  files?: ReactNode;
  memoryApi?: MemoryApi;
}

function BotReplyRow({ agent, expression, wide, children }: { agent: ChatBot; expression: BotExpression; wide: boolean; children: ReactNode }) {
  return (
    <div className="vesko-reply-row">
      <BotFace color={agent.color} eyeColor={agent.eyeColor} size={40} expression={expression} ring="var(--vesko-bg)" />
      <div className={wide ? "vesko-reply-col vesko-reply-col-wide" : "vesko-reply-col"}>{children}</div>
    </div>
  );
}

export function AssistantMessage(props: AssistantMessageProps) {
  const { agent, bubble, onReply, onAnswer, onPay, onInput, onConnect, connecting, canConnectWorkspace = false } = props;
  const blocks = useMemo(() => parseMarkdown(bubble.text), [bubble.text]);
  const steps = visibleSteps(bubble);
  const tools = bubble.tools ?? [];
  const streaming = bubble.role === "assistant" && !!bubble.pending && bubble.text !== "";
  const working = !!bubble.pending && !bubble.stopped;
  const defaultOpen = stepsOpenByDefault(bubble);

  const activity =
    steps.length > 0 ? (
      <StepsDisclosure steps={steps} tools={tools} working={working} defaultOpen={defaultOpen} />
    ) : tools.length > 0 ? (
      <ToolCallList tools={tools} />
    ) : null;

  const permission = onAnswer ? bubble.permission : undefined;
  const input = onInput ? bubble.input : undefined;
  const answer = (decision: PermissionDecision) => permission && onAnswer?.(permission.turnId, permission.callId, decision);

  const asks = (
    <>
      {permission &&
        (permission.payment ? (
          <PaymentCard bot={agent.name} request={permission} onAnswer={answer} onPay={onPay} />
        ) : (
          <PermissionCard bot={agent.name} request={permission} onAnswer={answer} />
        ))}
      {input && (
        <InputRequestCard
          key={input.callId}
          bot={agent.name}
          request={input}
          onSubmit={(result) => onInput?.(input.turnId, input.callId, result)}
        />
      )}
      {onConnect &&
        (bubble.connections ?? []).map((connection) => (
          <ConnectionCard
            key={connection.serverId}
            bot={agent.name}
            request={connection}
            busy={connecting === connection.serverId}
            canConnectWorkspace={canConnectWorkspace}
            onConnect={(owner) => onConnect(connection, owner)}
          />
        ))}
      {bubble.cards && bubble.cards.length > 0 && <CardList bot={agent.name} cards={bubble.cards} onOpenPage={props.onOpenPage} memoryApi={props.memoryApi} />}
      {props.files}
    </>
  );

  if (isThinking(bubble) && steps.length === 0) {
    return (
      <BotReplyRow agent={agent} expression="working" wide={false}>
        <ThinkingLine bot={agent.name} startedAt={bubble.startedAt} />
      </BotReplyRow>
    );
  }

  const waitsForYou = !!permission || !!input;
  if (blocks.length === 0 && !bubble.stopped && (activity || waitsForYou)) {
    return (
      <BotReplyRow agent={agent} expression={waitsForYou ? "needs-you" : "working"} wide={false}>
        {activity}
        {bubble.talks && <BotTalkList talks={bubble.talks} />}
        {props.preview}
        {asks}
      </BotReplyRow>
    );
  }

  const wide = blocks.some(isWideBlock);
  const plain = blocksToText(blocks);
  return (
    <BotReplyRow agent={agent} expression={streaming ? "talking" : "ready"} wide>
      {activity}
      {bubble.talks && bubble.talks.length > 0 && <BotTalkList talks={bubble.talks} />}
      {props.preview}
      {blocks.length === 0 ? (
        bubble.stopped || (props.files && !bubble.pending) ? null : (
          <div className="vesko-caret-line">
            <StreamingCaret color={agent.color} />
          </div>
        )
      ) : (
        <div className={wide ? "vesko-bot-bubble vesko-bubble-wide" : "vesko-bot-bubble"}>
          {blocks.map((block, i) => (
            <BlockView
              key={i}
              block={block}
              streaming={streaming}
              trailing={streaming && i === blocks.length - 1 ? <StreamingCaret color={agent.color} /> : undefined}
            />
          ))}
          {!streaming && bubble.sentAt !== undefined && <MessageTime at={bubble.sentAt} />}
          {!streaming && <BubbleActions side="right" copyText={plain} onReply={onReply && (() => onReply(plain))} />}
        </div>
      )}
      {asks}
      {bubble.stopped && <p className="vesko-muted vesko-stopped">Stopped</p>}
      {!streaming && bubble.text.trim() !== "" && <CopyButton text={bubble.text.trim()} label="Copy reply" what="reply" />}
    </BotReplyRow>
  );
}

/** Whether a reply is still busy with a tool, for the mascot and the header. */
export function replyBusy(message: ChatMessage): boolean {
  return !!message.pending && (!!runningTool(message) || message.text === "");
}
