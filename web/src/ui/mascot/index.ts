export { BotAvatar, type BotAvatarProps } from "./BotAvatar";
export { CrewAvatar, type CrewAvatarProps } from "./CrewAvatar";
export { LogoMark, type LogoMarkProps } from "./LogoMark";
export * from "./characters";
export { expressionMark, faceParts, gazeToward } from "./faces";
