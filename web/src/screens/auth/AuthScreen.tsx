// The signed-out screens: credentials, the sign-up code, and the password reset.
import { useState } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { AuthApi } from "../../lib/api/groups.js";
import type { CodeSent, LoginAnswer } from "../../lib/api/index.js";
import { PASSWORD_RESET_TEXT } from "../../lib/api/texts.js";
import { ForgotPasswordForm, ResetPasswordForm, VerifyEmailForm } from "./CodeForms.js";
import { SignInForm, type AuthMode, type Credentials } from "./SignInForm.js";

export type { AuthMode } from "./SignInForm.js";

type SubScreen =
  | { screen: "credentials" }
  | { screen: "code"; sent: CodeSent; notice: string | null; run: number }
  | { screen: "forgot" }
  | { screen: "reset"; sent: CodeSent; run: number };

export interface AuthScreenProps {
  initialMode: AuthMode;
  notice?: string | null;
  onSignedIn(login: LoginAnswer): void;
  authApi?: AuthApi;
}

let runs = 0;

export function AuthScreen({ initialMode, notice: initialNotice = null, onSignedIn, authApi = apiClient().authApi }: AuthScreenProps) {
  const [mode, setMode] = useState<AuthMode>(initialMode);
  const [notice, setNotice] = useState<string | null>(initialNotice);
  const [credentials, setCredentials] = useState<Credentials>({ name: "", email: "", password: "" });
  const [sub, setSub] = useState<SubScreen>({ screen: "credentials" });
  const change = (part: Partial<Credentials>) => setCredentials((now) => ({ ...now, ...part }));
  const toCredentials = () => setSub({ screen: "credentials" });

  switch (sub.screen) {
    case "code":
      return (
        <VerifyEmailForm key={`code-${sub.run}`} authApi={authApi} sent={sub.sent} notice={sub.notice}
          onSignedIn={onSignedIn} onBack={toCredentials} />
      );
    case "forgot":
      return (
        <ForgotPasswordForm authApi={authApi} email={credentials.email} onEmail={(email) => change({ email })}
          onCodeSent={(sent) => setSub({ screen: "reset", sent, run: ++runs })} onBack={toCredentials} />
      );
    case "reset":
      return (
        <ResetPasswordForm key={`reset-${sub.run}`} authApi={authApi} sent={sub.sent} onSignedIn={onSignedIn}
          onChangeEmail={() => setSub({ screen: "forgot" })}
          onResetWithoutSignIn={() => {
            change({ email: sub.sent.email, password: "" });
            setMode("sign-in");
            setNotice(PASSWORD_RESET_TEXT);
            toCredentials();
          }} />
      );
    default:
      return (
        <SignInForm key={mode} authApi={authApi} mode={mode} notice={notice} credentials={credentials}
          onCredentials={change} onModeChange={setMode} onSignedIn={onSignedIn}
          onCodeSent={(sent, codeNotice) => setSub({ screen: "code", sent, notice: codeNotice, run: ++runs })}
          onForgot={() => setSub({ screen: "forgot" })} />
      );
  }
}
