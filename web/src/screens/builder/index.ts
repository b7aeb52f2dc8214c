// Loaded on demand: the builder is opened once in a while.
export { BotBuilder, type BotBuilderProps } from "./BotBuilder.js";
