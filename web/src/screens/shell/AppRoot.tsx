// The page's root: one full-window screen at a time, chosen by the stage machine.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { apiClient, useSession } from "../../lib/api/client.js";
import type { LoginAnswer } from "../../lib/api/session.js";
import { SESSION_ENDED_TEXT } from "../../lib/api/texts.js";
import { listenForLinks } from "../../lib/desktop/index.js";
import { useWorkspaces } from "../../lib/hooks/index.js";
import { lazyScreen } from "../../ui/primitives/index.js";
import { useUiSounds } from "../../ui/sounds.js";
import { Dashboard } from "./Dashboard.js";
import { StartingScreen, WelcomeScreen } from "./Screens.js";
import { initialStageState, settleStage, stageEvent, stageScreen, type StageEvent, type StageInputs, type StageState } from "./stages.js";
import "./shell.css";

// The wizards are shown once in a while, and the sign-in screens only until the login is
// stored, so they load when first needed.
const AuthScreen = lazyScreen(() => import("../auth/AuthScreen.js").then((m) => m.AuthScreen));
const OnboardingFlow = lazyScreen(() => import("../onboarding/index.js").then((m) => m.OnboardingFlow));
const BotBuilder = lazyScreen(() => import("../builder/index.js").then((m) => m.BotBuilder));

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
        <AuthScreen fallback={<StartingScreen />} key={state.authMode} initialMode={state.authMode} notice={endReason === "expired" ? SESSION_ENDED_TEXT : null} onSignedIn={signedIn} />
      );
    case "starting":
      return <StartingScreen error={workspaces.loaded ? undefined : workspaces.error} onRetry={workspaces.reload} onSignOut={signOut} />;
    case "onboarding":
    case "new-workspace": {
      const newWorkspace = state.stage === "new-workspace";
      const shown = newWorkspace ? (state.newWorkspaceId ? workspaces.find(state.newWorkspaceId) ?? null : null) : active;
      return (
        <OnboardingFlow fallback={<StartingScreen />} mode={newWorkspace ? "new-workspace" : "onboarding"} workspace={shown}
            onWorkspaceCreated={(created) => {
              workspaces.add(created);
              send({ type: "workspace-created", id: created.id });
            }}
            onWorkspaceJoined={(invite) => {
              workspaces.joined(invite);
              send({ type: "joined" });
            }}
            onFinish={() => send({ type: "finished" })} onCancel={() => send({ type: "finished" })}
            onHired={(botId) => send({ type: "hired", botId })} onSignOut={signOut}
            onStartFromScratch={() => send({ type: "start-from-scratch" })} />
      );
    }
    case "new-bot":
      return (
        <BotBuilder fallback={<StartingScreen />} workspace={active!} initialStep={state.builderStep} onExit={() => send({ type: "builder-exit" })}
            onHired={(botId) => send({ type: "hired", botId })} />
      );
    case "dashboard":
      return (
        <Dashboard key={active!.id} workspace={active!} workspaces={workspaces.workspaces} initialAgentId={state.openingBot}
          onOpeningBotUsed={() => send({ type: "opening-bot-used" })} onSignOut={signOut} onHire={() => send({ type: "hire" })}
          onNewWorkspace={() => send({ type: "new-workspace" })} onSelectWorkspace={workspaces.select} onWorkspacesChanged={workspaces.reload} />
      );
  }
}
