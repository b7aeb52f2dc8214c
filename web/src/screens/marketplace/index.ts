// The marketplace section and the dialogs a bot's profile opens from it.
export { MarketplaceScreen, MarketplaceNav, type MarketplaceScreenProps } from "./MarketplaceScreen.js";
export { BotsCatalog, MarketplaceCard } from "./BotsCatalog.js";
export { TemplateDetail, type TemplateDetailProps } from "./TemplateDetail.js";
export { ManageTemplateDialog, PublishDialog, ReportDialog, UpgradeDialog } from "./dialogs.js";
export { BotPicker, type BotPickerProps } from "./BotPicker.js";
export { SkillsTab } from "./SkillsTab.js";
export { TemplateAvatar } from "./parts.js";
export { formatHires, openReportsLabel, sampleCrew, templateCharacter, VISIBILITY_SHORT } from "./logic.js";
