export { ComputersScreen, useComputer } from "./ComputersScreen.js";
export { MockWindow, WatchComputerDialog } from "./WatchComputerDialog.js";
export { BrowserTabCard, BrowserTabView, ComputerPanel, FileBrowser, LiveDot, TabThumbnail } from "./views.js";
export * from "./logic.js";
