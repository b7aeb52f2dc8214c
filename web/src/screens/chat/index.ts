// Chatting with a bot: the message list and its parts, the composer
// with its model picker, and the chat's files.
import "./chat.css";

export type { BotExpression, ChatBot, ReplyContext } from "./types.js";
export { BotFace, type BotFaceProps } from "./BotFace.js";
export { AssistantMessage, type AssistantMessageProps } from "./AssistantMessage.js";
export { AskedByBubble, PersonBubble, UserBubble, type UserBubbleProps } from "./UserBubble.js";
export { BotTalkList, BubbleActions, MessageTime, StepsDisclosure, StreamingCaret, ThinkingLine, ToolCallList } from "./parts.js";
export { BotTalkOverlay } from "./BotTalkOverlay.js";
export { currentBotTalk } from "./talks.js";
export { ChatEmptyState, ChatErrorBanner, ChatSkeleton, ChatView, JumpButton, outgoingText, retryText, type ChatViewProps } from "./ChatView.js";
export { GroupChatView, groupSpeaker, type GroupChatViewProps } from "./GroupChatView.js";
export { Composer, type ComposerProps } from "./Composer.js";
export { canSend, type ComposerFile, type MentionCandidate } from "./composerText.js";
export { ModelPicker, modelName, type ModelPickerProps } from "./ModelPicker.js";
export { ChatFilesPanel, type ChatFilesPanelProps } from "./ChatFilesPanel.js";
export { useScrollPin, FOLLOW_DISTANCE } from "./useScrollPin.js";
export { timerDelay, useDeadline, MAX_TIMER_MS } from "./timers.js";
// The cards load the first time a reply shows one (cards/lazy.tsx): import them from their own
// modules, never through here, or they would be part of the page's start.
export type { OwnerType } from "./cards/ConnectionCard.js";
export type { MemoryApi, MemoryCardState } from "./cards/useMemoryCard.js";
