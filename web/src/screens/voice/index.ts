export { VoiceChatPanel, VOICE_PANEL_WIDTH, type VoiceChatPanelProps } from "./VoiceChatPanel.js";
export { LanguageMenu, VoiceMenu, type LanguageMenuProps, type VoiceMenuProps } from "./VoiceMenus.js";
export { languageEntries, languageName, voiceGroups, type VoiceGroup } from "./order.js";
export { VoiceTray, type VoiceTrayPlace } from "./VoiceTray.js";
