// Voice conversations: the event-stream codec of the speech-to-text socket, the socket itself,
// the speech chunker and the engine that joins microphone, transcripts, chat and speech.
export * from "./eventStream.js";
export * from "./sttSocket.js";
export * from "./chunker.js";
export * from "./state.js";
export * from "./engine.js";
