export * from "./palette.js";
export * from "./routing.js";
export * from "./shortcuts.js";
