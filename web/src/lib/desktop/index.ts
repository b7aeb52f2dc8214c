// Everything the page does with the desktop goes through this folder.
export * from "./bridge.js";
export * from "./chrome.js";
export * from "./connections.js";
export * from "./deepLinks.js";
export * from "./links.js";
export * from "./loginStorage.js";
export * from "./paste.js";
export * from "./systemNotifications.js";
export * from "./tray.js";
export * from "./updates.js";
