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

function useCodeTimers(sent: CodeSent) {
  const expiry = useCountdown(codeTimerSeconds(sent.expires_in_seconds));
  const resend = useCountdown(RESEND_WAIT_SECONDS);
  return { expiry, resend };
}

export function useSignupVerification(
  authApi: Pick<AuthApi, "verifyCode" | "resendCode">,
  sent: CodeSent,
  initialNotice: string | null = null,
) {
  const { expiry, resend } = useCodeTimers(sent);
  const [code, setCodeText] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<AuthProblem | null>(null);
  const [notice, setNotice] = useState<string | null>(initialNotice);
  const email = sent.email;
  const expired = expiry.left === 0;
  const timedOut = problem === "signup-expired";

  const setCode = useCallback((next: string) => {
    setCodeText(next);
    setProblem((current) => (current === "invalid-code" ? null : current));
  }, []);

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

  const sendNew = async (): Promise<void> => {
    if (resend.left > 0 || busy) return;
    setBusy(true);
    try {
      const answer = await authApi.resendCode({ email });
      setCodeText("");
      setProblem(null);
      expiry.restart(codeTimerSeconds(answer.expires_in_seconds));
      resend.restart(RESEND_WAIT_SECONDS);
      setNotice(expired ? "That code expired, so we sent you a new one." : "We sent you a new code.");
    } catch (error) {
      setProblem(authProblem(error));
    } finally {
      setBusy(false);
    }
  };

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
  const { expiry, resend } = useCodeTimers(sent);
  const [code, setCodeText] = useState("");
  const [password, setPasswordText] = useState("");
  const [lifetime, setLifetime] = useState(sent.expires_in_seconds);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<AuthProblem | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const email = sent.email;
  const expired = expiry.left === 0 || problem === "reset-expired";
  const ready = codeComplete(code) && isValidPassword(password) && !expired;

  const setCode = useCallback((next: string) => {
    setCodeText(next);
    setProblem((current) => (current === "invalid-code" ? null : current));
  }, []);

  const setPassword = useCallback((next: string) => {
    setPasswordText(next);
    setProblem((current) => (current === "password-too-long" ? null : current));
  }, []);

  const sendNew = async (): Promise<void> => {
    if (resend.left > 0 || busy) return;
    setBusy(true);
    try {
      const answer = await authApi.forgotPassword({ email });
      setCodeText("");
      setProblem(null);
      setLifetime(answer.expires_in_seconds);
      expiry.restart(codeTimerSeconds(answer.expires_in_seconds));
      resend.restart(RESEND_WAIT_SECONDS);
      setNotice(expired ? "That code expired, so we sent you a new one." : "We sent you a new code.");
    } catch (error) {
      setProblem(authProblem(error));
    } finally {
      setBusy(false);
    }
  };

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
