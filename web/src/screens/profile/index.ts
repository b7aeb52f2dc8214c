// A bot's profile (the crew side panel's Settings tab) and the meeting the profile starts.
import "./profile.css";

export { BotProfile, ChangeLookDialog, InlineTextField, accessLabel, lookChange, type BotProfileProps, type ProfilePage } from "./BotProfile.js";
export { AddToMeetingDialog, MeetingChip } from "./Meeting.js";
export { MemoryPage, memorySourceLabel } from "./MemoryPage.js";
export { ProactivePage, WATCH_KINDS, clampCap, watchAfter } from "./ProactivePage.js";
export { MEETING_HOSTS, meetingPlatform, minutesInput, stayMinutes } from "./meetingLink.js";
