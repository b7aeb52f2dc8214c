// Day and step labels, and the question-form answer model shared by the chat core and cards.
export * from "./days";
export * from "./steps";
export * from "./inputForm";
