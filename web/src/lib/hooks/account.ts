// The e-mailed-code forms: confirming a sign-up and resetting a password. Each keeps the code's
// expiry countdown and a 30-second wait before another code can be asked for.

import { useCallback, useState } from "react";
import type { AuthApi } from "../api/groups.js";
import type { CodeSent, LoginAnswer } from "../api/index.js";
import { authProblem, codeTimerSeconds, isValidPassword, passwordTooLong, type AuthProblem } from "../api/texts.js";
import { useCountdown } from "./timers.js";

export const RESEND_WAIT_SECONDS = 30;
export const CODE_LENGTH = 8;

const codeComplete = (code: string) => Array.from(code).length === CODE_LENGTH;

/**
 * What both code forms keep: the code as typed, its expiry and resend countdowns, the busy flag,
 * the problem and the notice, and asking for a new code.
 */
function useEmailedCode(sent: CodeSent, initialNotice: string | null) {
  const expiry = useCountdown(codeTimerSeconds(sent.expires_in_seconds));
  const resend = useCountdown(RESEND_WAIT_SECONDS);
  const [code, setCodeText] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<AuthProblem | null>(null);
  const [notice, setNotice] = useState<string | null>(initialNotice);

  const setCode = useCallback((next: string) => {
    setCodeText(next);
    setProblem((current) => (current === "invalid-code" ? null : current));
  }, []);

  /** Asks for a new code, unless the resend wait is running or something is in flight; `expired` words the notice. */
  const sendNew = async (ask: () => Promise<CodeSent>, expired: boolean, onSent?: (answer: CodeSent) => void): Promise<void> => {
    if (resend.left > 0 || busy) return;
    setBusy(true);
    try {
      const answer = await ask();
      setCodeText("");
      setProblem(null);
      onSent?.(answer);
      expiry.restart(codeTimerSeconds(answer.expires_in_seconds));
      resend.restart(RESEND_WAIT_SECONDS);
      setNotice(expired ? "That code expired, so we sent you a new one." : "We sent you a new code.");
    } catch (error) {
      setProblem(authProblem(error));
    } finally {
      setBusy(false);
    }
  };

  return { expiry, resend, code, busy, setBusy, problem, setProblem, notice, setCode, sendNew };
}

export function useSignupVerification(
  authApi: Pick<AuthApi, "verifyCode" | "resendCode">,
  sent: CodeSent,
  initialNotice: string | null = null,
) {
  const { expiry, resend, code, busy, setBusy, problem, setProblem, notice, setCode, ...form } = useEmailedCode(sent, initialNotice);
  const email = sent.email;
  const expired = expiry.left === 0;
  const timedOut = problem === "signup-expired";

  const verify = async (value: string = code): Promise<LoginAnswer | null> => {
    if (!codeComplete(value) || busy || expired || timedOut) return null;
    setBusy(true);
    try {
      // Busy stays set on success: the screen moves on.
      return await authApi.verifyCode({ email, code: value });
    } catch (error) {
      setProblem(authProblem(error));
      setBusy(false);
      return null;
    }
  };

  const sendNew = () => form.sendNew(() => authApi.resendCode({ email }), expired);

  return {
    email,
    code,
    busy,
    problem,
    notice,
    expired,
    timedOut,
    expiresIn: expiry.left,
    resendIn: resend.left,
    setCode,
    verify,
    sendNew,
  };
}

export function usePasswordReset(authApi: Pick<AuthApi, "forgotPassword" | "resetPassword">, sent: CodeSent) {
  const { expiry, resend, code, busy, setBusy, problem, setProblem, notice, setCode, ...form } = useEmailedCode(sent, null);
  const [password, setPasswordText] = useState("");
  const [lifetime, setLifetime] = useState(sent.expires_in_seconds);
  const email = sent.email;
  const expired = expiry.left === 0 || problem === "reset-expired";
  const ready = codeComplete(code) && isValidPassword(password) && !expired;

  const setPassword = useCallback((next: string) => {
    setPasswordText(next);
    setProblem((current) => (current === "password-too-long" ? null : current));
  }, []);

  const sendNew = () => form.sendNew(() => authApi.forgotPassword({ email }), expired, (answer) => setLifetime(answer.expires_in_seconds));

  const submit = async (): Promise<boolean> => {
    if (busy || !ready) return false;
    setBusy(true);
    try {
      await authApi.resetPassword({ email, code, new_password: password });
      return true;
    } catch (error) {
      setProblem(authProblem(error));
      setBusy(false);
      return false;
    }
  };

  return {
    email,
    code,
    password,
    lifetime,
    busy,
    problem,
    notice,
    expired,
    tooLong: passwordTooLong(password),
    ready,
    expiresIn: expiry.left,
    resendIn: resend.left,
    setCode,
    setPassword,
    sendNew,
    submit,
  };
}
