import { describe, expect, it } from "vitest";
import { ApiError } from "./errors.js";
import {
  AUTH_PROBLEM_TEXT,
  DEFAULT_ERROR_TEXT,
  WORKSPACE_TYPE_LABELS,
  authProblem,
  canManageMember,
  codeExpiredText,
  codeTimerSeconds,
  displayName,
  errorMessage,
  failureSentence,
  initials,
  isEmail,
  isValidPassword,
  passwordTooLong,
  utf8Length,
  validationText,
} from "./texts.js";

const err = (code: string, message = "", status = 400) => new ApiError(code, message, status);

describe("errorMessage", () => {
  it.each([
    [err("NETWORK"), "Can't reach Vesko. Check your connection and try again."],
    [err("UNAUTHORIZED"), "Your session ended. Sign in again."],
    [err("CONFLICT", "user already exists"), "User already exists."],
    [err("NOT_FOUND", "no such bot!"), "No such bot!"],
    [err("VALIDATION_ERROR", "   "), DEFAULT_ERROR_TEXT],
    [err("USAGE_LIMIT_REACHED", "you hit the monthly limit"), "You hit the monthly limit."],
    [err("INTERNAL_ERROR", "could not send INVITE EMAIL"), "We couldn't email the invite, so it wasn't sent. Try again in a moment."],
    [err("INTERNAL_ERROR", "database down"), DEFAULT_ERROR_TEXT],
    [err("TEMPLATE_VERSION_NOT_FOUND"), "This template isn't available anymore."],
    [err("AGENT_NOT_FOUND", "ignored"), "This bot isn't available anymore."],
    [err("UNKNOWN", "Request failed (502)"), DEFAULT_ERROR_TEXT],
    [err("SOMETHING_NEW", "whatever"), DEFAULT_ERROR_TEXT],
    [new Error("boom"), DEFAULT_ERROR_TEXT],
    ["a string", DEFAULT_ERROR_TEXT],
  ])("%s", (error, text) => {
    expect(errorMessage(error)).toBe(text);
  });

  it.each([
    ["already a sentence?", "Already a sentence?"],
    ["  trimmed  ", "Trimmed."],
    ["", DEFAULT_ERROR_TEXT],
  ])("validationText(%j)", (message, text) => {
    expect(validationText(message)).toBe(text);
  });

  it.each([
    ["a service refusal", err("NOT_FOUND", "computer not found", 404), "Computer not found."],
    ["a service failure", err("INTERNAL_ERROR", "pq: relation does not exist", 500), DEFAULT_ERROR_TEXT],
    ["the page's own sentence", new Error("Download failed (500)"), "Download failed (500)"],
    ["an error without words", new Error(" "), DEFAULT_ERROR_TEXT],
    ["not an error at all", "boom", DEFAULT_ERROR_TEXT],
  ])("failureSentence of %s", (_, error, text) => {
    expect(failureSentence(error)).toBe(text);
  });
});

describe("authProblem", () => {
  it.each([
    [err("NETWORK"), "network"],
    [err("INVALID_REQUEST_BODY"), "invalid-input"],
    [err("UNAUTHORIZED", "invalid credentials", 401), "invalid-credentials"],
    [err("REGISTRATION_FAILED", "failed to queue email; user already exists"), "email-not-sent"],
    [err("REGISTRATION_FAILED", "user already exists (signup expired)"), "account-exists"],
    [err("REGISTRATION_FAILED", "a code was Already Sent"), "code-already-sent"],
    [err("VERIFICATION_FAILED", "invalid verification code"), "invalid-code"],
    [err("REGISTRATION_FAILED", "password exceeds 72 bytes"), "password-too-long"],
    [err("VERIFICATION_FAILED", "pending signup not found"), "signup-expired"],
    [err("RESEND_VERIFICATION_FAILED", "something else"), "unknown"],
    [err("RESET_PASSWORD_FAILED", "invalid reset code"), "invalid-code"],
    [err("RESET_PASSWORD_FAILED", "invalid verification code"), "unknown"],
    [err("RESET_PASSWORD_FAILED", "reset code expired"), "reset-expired"],
    [err("FORGOT_PASSWORD_FAILED", "failed to queue email"), "email-not-sent"],
    [err("CONFLICT", "already exists"), "unknown"],
    [new TypeError("x"), "unknown"],
  ])("%s gives %s", (error, key) => {
    const problem = authProblem(error);
    expect(problem).toBe(key);
    expect(AUTH_PROBLEM_TEXT[problem]).toBeTruthy();
  });
});

describe("account rules", () => {
  it.each([
    ["ada@example.com", true],
    ["  ada@example.com ", true],
    ["a@b.c", true],
    ["@example.com", false],
    ["ada@", false],
    ["ada@example", false],
    ["ada@.com", false],
    ["ada@example.", false],
    ["ada@ex@ample.com", false],
    ["ada lovelace@example.com", false],
  ])("isEmail(%j) is %s", (text, valid) => {
    expect(isEmail(text)).toBe(valid);
  });

  const emoji = "😀";
  it.each([
    ["7 letters", "abcdefg", false, false],
    ["8 letters", "abcdefgh", true, false],
    ["8 emoji: 8 characters, 32 bytes", emoji.repeat(8), true, false],
    ["4 emoji: 8 UTF-16 units but 4 characters", emoji.repeat(4), false, false],
    ["72 ASCII bytes", "a".repeat(72), true, false],
    ["73 ASCII bytes", "a".repeat(73), false, true],
    ["19 emoji: 76 bytes", emoji.repeat(19), false, true],
    ["36 two-byte letters: 72 bytes", "é".repeat(36), true, false],
  ])("a password of %s", (_name, password, valid, tooLong) => {
    expect(isValidPassword(password)).toBe(valid);
    expect(passwordTooLong(password)).toBe(tooLong);
  });

  it("counts UTF-8 bytes by code point", () => {
    expect(utf8Length("a\u00e9\u20ac😀")).toBe(1 + 2 + 3 + 4);
  });

  it.each([
    [600, 595, "That code expired. Codes last 10 minutes."],
    [20, 15, "That code expired. Codes last 1 minute."],
    [3, 0, "That code expired. Codes last 1 minute."],
  ])("a code of %i seconds", (seconds, timer, expired) => {
    expect(codeTimerSeconds(seconds)).toBe(timer);
    expect(codeExpiredText(seconds)).toBe(expired);
  });

  it.each([
    ["Ada Lovelace", "AL"],
    ["ada-lovelace", "AL"],
    ["  grace   brewster hopper ", "GB"],
    ["j.r_r", "JR"],
    ["x", "X"],
    ["ada", "AD"],
    ["", "?"],
    [" - . _ ", "?"],
    [null, "?"],
    ["😀bot", "😀B"],
  ])("initials(%j) is %s", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it.each([
    [{ first_name: "Ada", last_name: "Lovelace", email: "a@x.io" }, "Ada Lovelace"],
    [{ first_name: "Ada", last_name: "", email: "a@x.io" }, "Ada"],
    [{ first_name: null, last_name: null, email: "grace@x.io" }, "grace"],
    [{}, ""],
    [null, ""],
  ])("displayName(%j) is %j", (person, name) => {
    expect(displayName(person)).toBe(name);
    expect(() => initials(displayName(person))).not.toThrow();
  });

  it.each([
    ["OWNER", "OWNER", false],
    ["OWNER", "ADMIN", true],
    ["OWNER", "MEMBER", true],
    ["ADMIN", "OWNER", false],
    ["ADMIN", "ADMIN", false],
    ["ADMIN", "MEMBER", true],
    ["MEMBER", "MEMBER", false],
  ])("%s manages %s: %s", (mine, theirs, allowed) => {
    expect(canManageMember(mine, theirs)).toBe(allowed);
  });

  it("labels every workspace type", () => {
    expect(WORKSPACE_TYPE_LABELS).toEqual({ INDIVIDUAL: "Personal", TEAM: "Team", ENTERPRISE: "Company" });
  });
});
