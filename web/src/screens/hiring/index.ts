// The hiring experience shared by the bot builder, onboarding and the bot profile.
export { LookPicker, lookLabel, NAME_MAX, type LookPickerProps } from "./LookPicker.js";
export { HiringScreen, HIRE_LINES, HIRE_MS, type HiringScreenProps } from "./HiringScreen.js";
export { HireWarp, prefersReducedMotion, type HireWarpProps } from "./HireWarp.js";
