export { ComputersScreen, useComputer } from "./ComputersScreen.js";
export { BrowserTabCard, BrowserTabView, FileBrowser, LiveDot, TabThumbnail } from "./views.js";
export * from "./logic.js";
