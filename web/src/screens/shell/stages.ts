// Which full-window screen the app shows: a small state machine over the stored login and the
// user's workspaces.
import type { AuthMode } from "../auth/AuthScreen.js";

export type Stage = "welcome" | "auth" | "starting" | "onboarding" | "new-workspace" | "new-bot" | "dashboard";
export type BuilderStep = "pick" | "look";

export interface StageState {
  stage: Stage;
  authMode: AuthMode;
  builderStep: BuilderStep;
  newWorkspaceId: string | null;
  openingBot: string | null;
}

export function initialStageState(hasLogin: boolean): StageState {
  return { stage: hasLogin ? "starting" : "welcome", authMode: "sign-in", builderStep: "pick", newWorkspaceId: null, openingBot: null };
}

export interface StageInputs {
  signedIn: boolean;
  /** Why the last login ended, when it did. */
  endReason: "signed-out" | "expired" | null;
  loaded: boolean;
  hasActive: boolean;
}

const NEEDS_LOGIN: ReadonlySet<Stage> = new Set(["starting", "onboarding", "new-workspace", "dashboard", "new-bot"]);

/** The stage the inputs force, or the state unchanged. */
export function settleStage(state: StageState, { signedIn, endReason, loaded, hasActive }: StageInputs): StageState {
  if (!signedIn) {
    if (!NEEDS_LOGIN.has(state.stage)) return state;
    // Only a login that ended by itself (a refused refresh) asks to sign in again; a sign-out,
    // however it reached the session store, and a start without a stored login land on the
    // welcome screen.
    if (endReason === "expired") return { ...state, stage: "auth", authMode: "sign-in", openingBot: null };
    return { ...state, stage: "welcome", openingBot: null };
  }
  if (state.stage === "starting" && loaded) return { ...state, stage: hasActive ? "dashboard" : "onboarding" };
  if (loaded && !hasActive && (state.stage === "dashboard" || state.stage === "new-bot")) return { ...state, stage: "onboarding" };
  return state;
}

export type StageEvent =
  | { type: "open-auth"; mode: AuthMode }
  | { type: "signed-in" }
  | { type: "signed-out" }
  | { type: "workspace-created"; id: string }
  | { type: "joined" }
  | { type: "finished" }
  | { type: "hired"; botId: string | null }
  | { type: "start-from-scratch" }
  | { type: "new-workspace" }
  | { type: "hire" }
  | { type: "builder-exit" }
  | { type: "opening-bot-used" }
  | { type: "workspace-changed" };

export function stageEvent(state: StageState, event: StageEvent): StageState {
  switch (event.type) {
    case "open-auth":
      return { ...state, authMode: event.mode, stage: "auth" };
    case "signed-in":
      return { ...state, stage: "starting" };
    case "signed-out":
      return { ...state, stage: "welcome", openingBot: null, newWorkspaceId: null };
    case "workspace-created":
      return state.stage === "new-workspace" ? { ...state, newWorkspaceId: event.id } : state;
    case "joined":
    case "finished":
    case "builder-exit":
      return { ...state, stage: "dashboard" };
    case "hired":
      return { ...state, openingBot: event.botId, stage: "dashboard" };
    case "start-from-scratch":
      return { ...state, builderStep: "look", stage: "new-bot" };
    case "new-workspace":
      return { ...state, newWorkspaceId: null, stage: "new-workspace" };
    case "hire":
      return { ...state, builderStep: "pick", stage: "new-bot" };
    case "opening-bot-used":
    case "workspace-changed":
      return state.openingBot === null ? state : { ...state, openingBot: null };
  }
}

export type StageScreen = "auth" | "starting" | "onboarding" | "new-workspace" | "new-bot" | "dashboard" | "welcome";

/** What each stage shows; the dashboard and the builder need an active workspace. */
export function stageScreen(stage: Stage, hasActive: boolean): StageScreen {
  if ((stage === "new-bot" || stage === "dashboard") && !hasActive) return "starting";
  return stage;
}
