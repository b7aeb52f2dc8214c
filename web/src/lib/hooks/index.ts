// The data hooks the screens read their lists through.
export * from "./account.js";
export * from "./agents.js";
export * from "./CategoryFilter.js";
export * from "./chat.js";
export * from "./crew.js";
export * from "./follow.js";
export * from "./notifications.js";
export * from "./pageHub.js";
export * from "./timers.js";
export * from "./usage.js";
export * from "./workspaces.js";
