// The e-mailed-code screens: confirming a new account, and setting a new password.
import { useRef, useState, type FormEvent } from "react";
import type { AuthApi } from "../../lib/api/groups.js";
import type { CodeSent, LoginAnswer } from "../../lib/api/index.js";
import { AUTH_PROBLEM_TEXT, authProblem, codeExpiredText, isEmail, type AuthProblem } from "../../lib/api/texts.js";
import { CODE_LENGTH, formatCountdown, usePasswordReset, useSignupVerification } from "../../lib/hooks/index.js";
import { Icon } from "../../ui/Icon.js";
import { AuthFrame, Button, CodeInput, ErrorLine, Hint, InfoLine, PasswordField, TextField } from "../common/parts.js";
import { EMAIL_PLACEHOLDER } from "./SignInForm.js";

const expiresHint = (seconds: number) => <Hint>Letters and numbers. Paste works too. Expires in {formatCountdown(seconds)}.</Hint>;

function ResendRow({ show, resendIn, busy, onSend, onChangeEmail }: { show: boolean; resendIn: number; busy: boolean; onSend(): void; onChangeEmail(): void }) {
  return (
    <>
      <span>
        {show &&
          (resendIn > 0 ? (
            <>Didn't get it? Resend in {formatCountdown(resendIn)}</>
          ) : (
            <>
              Didn't get it?{" "}
              <Button variant="text" disabled={busy} onClick={onSend}>Send a new code</Button>
            </>
          ))}
      </span>
      <Button variant="text" onClick={onChangeEmail}>Change email</Button>
    </>
  );
}

function SendNewButton({ resendIn, busy, onSend }: { resendIn: number; busy: boolean; onSend(): void }) {
  return (
    <Button size="large" disabled={busy || resendIn > 0} onClick={onSend}>
      {resendIn > 0 ? `Send a new code in ${formatCountdown(resendIn)}` : "Send a new code"}
    </Button>
  );
}

export interface VerifyEmailFormProps {
  authApi: Pick<AuthApi, "verifyCode" | "resendCode">;
  sent: CodeSent;
  notice: string | null;
  onSignedIn(login: LoginAnswer): void;
  onBack(): void;
}

export function VerifyEmailForm({ authApi, sent, notice, onSignedIn, onBack }: VerifyEmailFormProps) {
  const code = useSignupVerification(authApi, sent, notice);
  const verify = async (value?: string) => {
    const login = await code.verify(value);
    if (login) onSignedIn(login);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void verify();
  };
  return (
    <AuthFrame
      wide
      icon={<Icon name="mail" size={24} />}
      title="Confirm your email"
      subtitle={
        <>
          We sent an 8-character code to
          <br />
          <strong>{sent.email}</strong>
        </>
      }
      below={<ResendRow show={!code.expired && !code.timedOut} resendIn={code.resendIn} busy={code.busy} onSend={() => void code.sendNew()} onChangeEmail={onBack} />}
    >
      <form noValidate onSubmit={submit}>
        {code.notice && !code.timedOut && <InfoLine>{code.notice}</InfoLine>}
        <fieldset disabled={code.busy || code.timedOut}>
          <legend>Code</legend>
          <CodeInput value={code.code} onChange={code.setCode} onComplete={(value) => void verify(value)} autoFocus
            invalid={code.problem === "invalid-code"} disabled={code.busy || code.timedOut} />
          {code.problem ? (
            <ErrorLine>{AUTH_PROBLEM_TEXT[code.problem]}</ErrorLine>
          ) : code.expired ? (
            <ErrorLine>{codeExpiredText(sent.expires_in_seconds)}</ErrorLine>
          ) : (
            expiresHint(code.expiresIn)
          )}
        </fieldset>
        {code.timedOut ? (
          <Button size="large" onClick={onBack}>Start again</Button>
        ) : code.expired ? (
          <SendNewButton resendIn={code.resendIn} busy={code.busy} onSend={() => void code.sendNew()} />
        ) : (
          <Button type="submit" size="large" disabled={code.busy || code.code.length !== CODE_LENGTH}>
            {code.busy ? "Creating account…" : "Create account"}
          </Button>
        )}
      </form>
    </AuthFrame>
  );
}

export interface ForgotPasswordFormProps {
  authApi: Pick<AuthApi, "forgotPassword">;
  email: string;
  onEmail(email: string): void;
  onCodeSent(sent: CodeSent): void;
  onBack(): void;
}

export function ForgotPasswordForm({ authApi, email, onEmail, onCodeSent, onBack }: ForgotPasswordFormProps) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<AuthProblem | null>(null);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || !isEmail(email)) return;
    setBusy(true);
    setProblem(null);
    try {
      onCodeSent(await authApi.forgotPassword({ email: email.trim() }));
    } catch (error) {
      setProblem(authProblem(error));
      setBusy(false);
    }
  };
  return (
    <AuthFrame
      title="Forgot your password?"
      subtitle="We'll email you a code to set a new one."
      below={
        <span>
          Remembered it? <Button variant="text" onClick={onBack}>Back to sign in</Button>
        </span>
      }
    >
      <form noValidate onSubmit={submit}>
        <TextField id="reset-email" label="Work email" large type="email" autoComplete="email" autoFocus
          placeholder={EMAIL_PLACEHOLDER} value={email}
          onChange={(value) => { setProblem(null); onEmail(value); }} />
        {problem && <ErrorLine>{AUTH_PROBLEM_TEXT[problem]}</ErrorLine>}
        <Button type="submit" size="large" disabled={busy || !isEmail(email)}>
          {busy ? "Sending code…" : "Send code"}
        </Button>
      </form>
    </AuthFrame>
  );
}

export interface ResetPasswordFormProps {
  authApi: Pick<AuthApi, "forgotPassword" | "resetPassword" | "login">;
  sent: CodeSent;
  onSignedIn(login: LoginAnswer): void;
  /** The password changed but signing in with it failed. */
  onResetWithoutSignIn(): void;
  onChangeEmail(): void;
}

export function ResetPasswordForm({ authApi, sent, onSignedIn, onResetWithoutSignIn, onChangeEmail }: ResetPasswordFormProps) {
  const reset = usePasswordReset(authApi, sent);
  const passwordRef = useRef<HTMLInputElement>(null);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!(await reset.submit())) return;
    try {
      onSignedIn(await authApi.login({ email: reset.email, password: reset.password }));
    } catch {
      onResetWithoutSignIn();
    }
  };
  const problemShown =
    reset.problem !== null && reset.problem !== "reset-expired" && !(reset.problem === "password-too-long" && reset.tooLong);
  return (
    <AuthFrame
      wide
      icon={<Icon name="mail" size={24} />}
      title="Set a new password"
      subtitle={
        <>
          If there's an account for <strong>{sent.email}</strong>,
          <br />
          we sent it an 8-character code.
        </>
      }
      below={<ResendRow show={!reset.expired} resendIn={reset.resendIn} busy={reset.busy} onSend={() => void reset.sendNew()} onChangeEmail={onChangeEmail} />}
    >
      <form noValidate onSubmit={submit}>
        {reset.notice && <InfoLine>{reset.notice}</InfoLine>}
        <fieldset disabled={reset.busy || reset.expired}>
          <legend>Code</legend>
          <CodeInput value={reset.code} onChange={reset.setCode} autoFocus invalid={reset.problem === "invalid-code"}
            disabled={reset.busy || reset.expired} onComplete={() => passwordRef.current?.focus()} />
          {reset.expired ? <ErrorLine>{codeExpiredText(reset.lifetime)}</ErrorLine> : expiresHint(reset.expiresIn)}
        </fieldset>
        <PasswordField id="new-password" label="New password" autoComplete="new-password" maxLength={72}
          disabled={reset.busy} inputRef={passwordRef} value={reset.password} onChange={reset.setPassword}
          below={reset.tooLong ? <ErrorLine>{AUTH_PROBLEM_TEXT["password-too-long"]}</ErrorLine> : <Hint>At least 8 characters.</Hint>} />
        {problemShown && <ErrorLine>{AUTH_PROBLEM_TEXT[reset.problem!]}</ErrorLine>}
        {reset.expired ? (
          <SendNewButton resendIn={reset.resendIn} busy={reset.busy} onSend={() => void reset.sendNew()} />
        ) : (
          <Button type="submit" size="large" disabled={reset.busy || !reset.ready}>
            {reset.busy ? "Setting your password…" : "Set password and sign in"}
          </Button>
        )}
      </form>
    </AuthFrame>
  );
}
