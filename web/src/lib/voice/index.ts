// Voice conversations: the event-stream codec of the speech-to-text socket, the socket itself,
// the speech chunker, the engine that joins microphone, transcripts, chat and speech, the
// microphone capture and speech player, and the hooks that bind them to a bot's chat.
export * from "./eventStream.js";
export * from "./sttSocket.js";
export * from "./chunker.js";
export * from "./state.js";
export * from "./engine.js";
export * from "./pcm.js";
export * from "./micWorklet.js";
export * from "./microphone.js";
export * from "./player.js";
export * from "./settings.js";
export * from "./voiceChat.js";
