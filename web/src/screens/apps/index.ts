// Apps and connected accounts: the catalogue tab, its rows, and the step after a hire.
export { AppIcon, type AppIconProps } from "./AppIcon.js";
export { AppAccountRow, AppRow, type AppAccountRowProps, type AppRowProps } from "./AppRow.js";
export { AppBotAccess, AppBotAccessRow } from "./AppBotAccess.js";
export { AppsCatalog } from "./AppsCatalog.js";
export { ConnectAppsStep, type ConnectAppsStepProps } from "./ConnectAppsStep.js";
