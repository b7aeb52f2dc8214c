// The credentials form: signing in, or the first step of creating an account.
import { useState, type FormEvent } from "react";
import type { AuthApi } from "../../lib/api/groups.js";
import type { CodeSent, LoginAnswer } from "../../lib/api/index.js";
import {
  AUTH_PROBLEM_TEXT,
  SIGNUP_RESUMED_TEXT,
  authProblem,
  isEmail,
  isValidPassword,
  passwordTooLong,
  type AuthProblem,
} from "../../lib/api/texts.js";
import { AuthFrame, Button, ErrorLine, Hint, InfoLine, PasswordField, TextField } from "../common/parts.js";

export type AuthMode = "sign-in" | "sign-up";

export interface Credentials {
  name: string;
  email: string;
  password: string;
}

export const EMAIL_PLACEHOLDER = "you@company.com";
/** Shown under the e-mail of a new account once the field is left with text that is no address. */
export const EMAIL_INVALID_TEXT = "Enter your full email address, like you@company.com.";

export interface SignInFormProps {
  authApi: Pick<AuthApi, "login" | "register" | "resendCode">;
  mode: AuthMode;
  notice: string | null;
  credentials: Credentials;
  onCredentials(change: Partial<Credentials>): void;
  onModeChange(mode: AuthMode): void;
  onSignedIn(login: LoginAnswer): void;
  onCodeSent(sent: CodeSent, notice: string | null): void;
  onForgot(): void;
}

export function canSubmitCredentials(mode: AuthMode, { name, email, password }: Credentials): boolean {
  if (!isEmail(email)) return false;
  if (mode === "sign-up") return name.trim() !== "" && isValidPassword(password);
  return password !== "";
}

export function SignInForm({ authApi, mode, notice, credentials, onCredentials, onModeChange, onSignedIn, onCodeSent, onForgot }: SignInFormProps) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<AuthProblem | null>(null);
  const signUp = mode === "sign-up";
  const tooLong = passwordTooLong(credentials.password);
  // Said only on sign-up, and only after the user has left the field once, not at the first keys.
  const [emailLeft, setEmailLeft] = useState(false);
  const emailWrong = signUp && emailLeft && credentials.email.trim() !== "" && !isEmail(credentials.email);

  const edit = (change: Partial<Credentials>) => {
    setProblem(null);
    onCredentials(change);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || !canSubmitCredentials(mode, credentials)) return;
    setBusy(true);
    setProblem(null);
    const email = credentials.email.trim();
    try {
      if (!signUp) {
        // Busy stays on: the app shell moves on to the workspace.
        onSignedIn(await authApi.login({ email, password: credentials.password }));
        return;
      }
      try {
        const sent = await authApi.register({ name: credentials.name.trim(), email, password: credentials.password });
        onCodeSent(sent, null);
      } catch (error) {
        if (authProblem(error) !== "code-already-sent") throw error;
        onCodeSent(await authApi.resendCode({ email }), SIGNUP_RESUMED_TEXT);
      }
    } catch (error) {
      setProblem(authProblem(error));
      setBusy(false);
    }
  };

  const switchMode = () => {
    setProblem(null);
    onModeChange(signUp ? "sign-in" : "sign-up");
  };

  return (
    <AuthFrame
      title={signUp ? "Create your account" : "Sign in to Vesko"}
      subtitle={signUp ? "Your crew starts working in a few minutes." : "Use your work email and password."}
      below={
        <span>
          {signUp ? "Already have an account? " : "New to Vesko? "}
          <Button variant="text" onClick={switchMode}>
            {signUp ? "Sign in" : "Create an account"}
          </Button>
        </span>
      }
    >
      <form noValidate onSubmit={submit}>
        {notice && !problem && <InfoLine>{notice}</InfoLine>}
        {signUp && (
          <TextField id="name" label="Your name" large autoComplete="name" autoFocus maxLength={100}
            value={credentials.name} onChange={(name) => edit({ name })} />
        )}
        <TextField id="email" label="Work email" large type="email" autoComplete="email" autoFocus={!signUp}
          placeholder={EMAIL_PLACEHOLDER} value={credentials.email} onChange={(email) => edit({ email })}
          invalid={emailWrong} onBlur={() => setEmailLeft(true)}
          below={emailWrong ? <ErrorLine>{EMAIL_INVALID_TEXT}</ErrorLine> : signUp ? <Hint>We'll send a code here to check it's yours.</Hint> : undefined} />
        <PasswordField id="password" label="Password" autoComplete={signUp ? "new-password" : "current-password"}
          maxLength={72} invalid={problem === "invalid-credentials"} value={credentials.password}
          onChange={(password) => edit({ password })}
          below={
            signUp ? (
              tooLong ? <ErrorLine>{AUTH_PROBLEM_TEXT["password-too-long"]}</ErrorLine> : <Hint>At least 8 characters.</Hint>
            ) : (
              <div>
                <Button variant="text" onClick={onForgot}>Forgot password?</Button>
              </div>
            )
          } />
        {problem && (
          <div>
            <ErrorLine>{AUTH_PROBLEM_TEXT[problem]}</ErrorLine>
            {problem === "account-exists" && (
              <Button variant="text" onClick={() => { setProblem(null); onModeChange("sign-in"); }}>Sign in instead</Button>
            )}
            {problem === "invalid-credentials" && <Button variant="text" onClick={onForgot}>Reset your password</Button>}
          </div>
        )}
        <Button type="submit" size="large" disabled={busy || !canSubmitCredentials(mode, credentials)}>
          {signUp ? (busy ? "Sending code…" : "Continue") : busy ? "Signing in…" : "Sign in"}
        </Button>
      </form>
    </AuthFrame>
  );
}
