// The design system: import "./ui/theme/index.css" once, then use these.
export * from "./primitives";
export * from "./mascot";
export { Icon, iconNames, type IconName, type IconProps } from "./Icon";
export { AppLogos, findAppLogo, logoAliases, type AppLogo } from "./logos";
export { DesignTokens, isDarkTheme } from "./theme/tokens";
export { useUiSounds, useUiSoundsSwitch, playUiSound, playSound, setUiSounds, uiSoundsOn, UI_SOUNDS_EVENT, UI_SOUNDS_KEY, type UiSound } from "./sounds";
