// The welcome screen and the screen shown while the workspaces load.
import { errorCode } from "../../lib/api/errors.js";
import { CrewAvatar } from "../../ui/mascot/CrewAvatar.js";
import { Button, CenteredPage, LogoMark, TermsFooter } from "../common/parts.js";

/** The first six of the sample crew, each in its own crew colour. */
const SAMPLE_CREW = ["chief", "sales", "inbox", "account", "talent", "expense"] as const;

export function WelcomeScreen({ onSignIn, onSignUp }: { onSignIn(): void; onSignUp(): void }) {
  return (
    <CenteredPage footer={<TermsFooter />}>
      <div className="vesko-s-welcome">
        <h1 className="vesko-s-welcome-title">
          <span>Meet</span>
          <LogoMark size={72} />
          <span>Vesko</span>
        </h1>
        <p className="vesko-s-welcome-line">
          AI teammates with their own computer. Give them real work, and they check with you before anything leaves the building.
        </p>
        <Button size="large" onClick={onSignIn}>Sign in</Button>
        <p className="vesko-s-welcome-new">
          New to Vesko? <Button variant="text" onClick={onSignUp}>Create an account</Button>
        </p>
        <div className="vesko-s-faces" aria-hidden="true">
          {SAMPLE_CREW.map((name, index) => (
            <span key={name} className="vesko-s-face">
              <CrewAvatar bot={name} color={name} expression={index % 2 === 0 ? "working" : "talking"} size={36} />
            </span>
          ))}
        </div>
      </div>
    </CenteredPage>
  );
}

export interface StartingScreenProps {
  error?: unknown;
  onRetry?(): void;
  onSignOut?(): void;
}

export function StartingScreen({ error, onRetry, onSignOut }: StartingScreenProps) {
  if (error === undefined || error === null) {
    return (
      <CenteredPage>
        <div className="vesko-s-starting" role="status">
          <LogoMark size={48} />
          <p>Opening your workspace…</p>
        </div>
      </CenteredPage>
    );
  }
  const network = errorCode(error) === "NETWORK";
  return (
    <CenteredPage>
      <div className="vesko-s-starting" role="alert">
        <LogoMark size={48} />
        <h1 className="vesko-s-starting-title">{network ? "Can't reach Vesko" : "Your workspace didn't load"}</h1>
        <p>{network ? "Check your connection and try again." : "Something went wrong on our side. Try again in a moment."}</p>
        <div className="vesko-s-row">
          <Button size="large" onClick={onRetry}>Try again</Button>
          <Button size="large" variant="outline" onClick={onSignOut}>Sign out</Button>
        </div>
      </div>
    </CenteredPage>
  );
}
