// The chat core: thread values and their reducer, the helpers that read them, and the socket
// and hub that carry them.
export * from "./types.js";
export * from "./reducer.js";
export * from "./read.js";
export * from "./compose.js";
export * from "./speech.js";
export * from "./keys.js";
export * from "./socket.js";
export * from "./hub.js";
export * from "./drafts.js";
