export { ScreenView, type ScreenHandle, type ScreenViewProps } from "./ScreenView.js";
export { TerminalView, loadTerminalEngine, DISCONNECTED_LINE, TERMINAL_OPTIONS, type TerminalEngine, type TerminalLike } from "./TerminalView.js";
