// Loaded on demand: the wizard is shown once per workspace.
export { OnboardingFlow, type OnboardingFlowProps } from "./OnboardingFlow.js";
