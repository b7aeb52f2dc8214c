// The page's root: one full-window screen at a time, chosen by the stage machine.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { apiClient, useSession } from "../../lib/api/client.js";
import type { LoginAnswer } from "../../lib/api/session.js";
import { SESSION_ENDED_TEXT } from "../../lib/api/texts.js";
import { listenForLinks } from "../../lib/desktop/index.js";
import { useWorkspaces } from "../../lib/hooks/index.js";
import { useUiSounds } from "../../ui/sounds.js";
import { AuthScreen } from "../auth/AuthScreen.js";
import { Dashboard } from "./Dashboard.js";
import { NotYetScreen, StartingScreen, WelcomeScreen } from "./Screens.js";
import { initialStageState, settleStage, stageEvent, stageScreen, type StageEvent, type StageInputs, type StageState } from "./stages.js";
import "./shell.css";

export function AppRoot() {
  const session = apiClient().session;
  const login = useSession(session);
  const loaded = useSyncExternalStore(session.subscribe, session.loaded, session.loaded);
  const endReason = useSyncExternalStore(session.subscribe, session.getEnd, session.getEnd);
  const workspaces = useWorkspaces(login?.user.id ?? null);
  const active = workspaces.active;

  const inputs: StageInputs = { signedIn: login !== null, endReason, loaded: workspaces.loaded, hasActive: active !== null };
  const [stored, setStored] = useState<StageState>(() => initialStageState(login !== null || !loaded));
  // The stage the inputs force is derived here; it is written back so that events start from it.
  const state = loaded ? settleStage(stored, inputs) : stored;
  useEffect(() => {
    if (state !== stored) setStored(state);
  }, [state, stored]);
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const send = (event: StageEvent) => setStored((now) => stageEvent(settleStage(now, inputsRef.current), event));

  useEffect(() => listenForLinks(), []);
  useUiSounds();

  // A different workspace never opens the bot that was hired into the one before.
  const activeId = active?.id ?? null;
  const lastActive = useRef(activeId);
  useEffect(() => {
    if (lastActive.current !== activeId && lastActive.current !== null) send({ type: "workspace-changed" });
    lastActive.current = activeId;
  }, [activeId]);

  const signedIn = (answer: LoginAnswer) => {
    session.save(answer);
    send({ type: "signed-in" });
  };
  const signOut = () => {
    send({ type: "signed-out" });
    session.end("signed-out");
  };

  if (!loaded) return <StartingScreen />;

  switch (stageScreen(state.stage, active !== null)) {
    case "welcome":
      return <WelcomeScreen onSignIn={() => send({ type: "open-auth", mode: "sign-in" })} onSignUp={() => send({ type: "open-auth", mode: "sign-up" })} />;
    case "auth":
      return (
        <AuthScreen key={state.authMode} initialMode={state.authMode} notice={endReason === "expired" ? SESSION_ENDED_TEXT : null} onSignedIn={signedIn} />
      );
    case "starting":
      return <StartingScreen error={workspaces.loaded ? undefined : workspaces.error} onRetry={workspaces.reload} onSignOut={signOut} />;
    case "onboarding":
      return <NotYetScreen title="Set up your workspace" text="Setting up a workspace isn't available in this version yet." backLabel="Sign out" onBack={signOut} />;
    case "new-workspace":
      return <NotYetScreen title="Set up a new workspace" text="Adding a workspace isn't available in this version yet." backLabel="Cancel" onBack={() => send({ type: "finished" })} />;
    case "new-bot":
      return <NotYetScreen title="Hire a bot" text="Hiring a bot isn't available in this version yet." backLabel="Back" onBack={() => send({ type: "builder-exit" })} />;
    case "dashboard":
      return (
        <Dashboard key={active!.id} workspace={active!} workspaces={workspaces.workspaces} initialAgentId={state.openingBot}
          onOpeningBotUsed={() => send({ type: "opening-bot-used" })} onSignOut={signOut} onHire={() => send({ type: "hire" })}
          onNewWorkspace={() => send({ type: "new-workspace" })} onSelectWorkspace={workspaces.select} />
      );
  }
}
