// The sentences a user reads for a failure, and the small account rules the sign-in screens
// and member lists share. Screens never show a raw error code.
import { ApiError } from "./errors.js";
import type { AccessType, MemberStatus, Role, WorkspaceType } from "./records.js";

export const DEFAULT_ERROR_TEXT = "Something went wrong on our side. Try again in a moment.";

const FIXED: Record<string, string> = {
  NETWORK: "Can't reach Vesko. Check your connection and try again.",
  BROWSER_UNAVAILABLE: "Couldn't open the page in your browser. Try again.",
  UNAUTHORIZED: "Your session ended. Sign in again.",
  INVALID_REQUEST_BODY: "Check the details and try again.",
  TEXT_TOO_SHORT: "Write a little more about what the bot should do first.",
  TOO_MANY_REQUESTS: "You've used the AI helper a lot in the last hour. Try again later, or write it yourself.",
  AI_UNAVAILABLE: "The AI helper isn't available right now. You can still write it yourself.",
  AI_PROVIDER_ERROR: "The AI helper couldn't answer just now. Try again in a moment.",
  PERMISSION_EXPIRED: "That request waited too long and expired. Send your message again.",
  TEMPLATE_NOT_FOUND: "This template isn't available anymore.",
  TEMPLATE_VERSION_NOT_FOUND: "This template isn't available anymore.",
  AGENT_NOT_FOUND: "This bot isn't available anymore.",
  BILLING_DISABLED: "Plans can't be bought yet. Try again later.",
  PLAN_NOT_PRICED: "This plan isn't priced for sale yet. Pick another one or try later.",
  PAYMENT_PROVIDER_ERROR: "The payment service didn't answer. Nothing was charged; try again in a moment.",
};

const INVITE_EMAIL_TEXT = "We couldn't email the invite, so it wasn't sent. Try again in a moment.";

/** Codes whose sentence is the service's own message. */
const SERVICE_MESSAGE_CODES: ReadonlySet<string> = new Set([
  "INVALID_REQUEST", "FORBIDDEN", "NOT_FOUND", "CONFLICT",
  "NO_FREE_SEAT", "INVALID_SEATS", "SEATS_IN_USE", "SAME_PLAN", "CHANGE_PENDING", "ALREADY_SUBSCRIBED",
  "SUBSCRIPTION_NOT_ACTIVE", "NO_SUBSCRIPTION", "INDIVIDUAL_ONE_SEAT", "PLAN_NOT_FOR_SALE", "PLAN_NOT_FOR_ORGANIZATION",
  "USAGE_LIMIT_REACHED", "MEMBER_USAGE_LIMIT_REACHED", "COMPUTER_HOURS_LIMIT_REACHED", "ROUTINE_INTERVAL_TOO_SHORT",
  "UPLOAD_TOO_LARGE", "UNKNOWN_TOP_UP_PACK",
  "TEMPLATE_HIDDEN", "NOT_TEMPLATE_MANAGER", "ACKNOWLEDGEMENT_REQUIRED", "ALREADY_REPORTED", "NO_NEWER_VERSION",
  "NO_CHANGES", "ALREADY_PUBLISHED", "SOURCE_AGENT_MISSING", "NOT_FROM_TEMPLATE", "CATEGORY_NOT_FOUND",
  "VALIDATION_ERROR",
  "TOOL_NOT_OPTIONAL", "INVALID_DECISION", "INVALID_CALL",
]);

export const USAGE_LIMIT_CODES: readonly string[] = [
  "USAGE_LIMIT_REACHED",
  "MEMBER_USAGE_LIMIT_REACHED",
  "COMPUTER_HOURS_LIMIT_REACHED",
];

export function isUsageLimit(error: unknown): boolean {
  return error instanceof ApiError && USAGE_LIMIT_CODES.includes(error.code);
}

/** A service message as a sentence: capitalised, with a final period unless it has one. */
export function validationText(message: string | null | undefined): string {
  const text = (message ?? "").trim();
  if (text === "") return DEFAULT_ERROR_TEXT;
  const sentence = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?]$/.test(sentence) ? sentence : `${sentence}.`;
}

export function errorMessage(error: unknown): string {
  if (!(error instanceof ApiError)) return DEFAULT_ERROR_TEXT;
  const fixed = FIXED[error.code];
  if (fixed !== undefined) return fixed;
  if (SERVICE_MESSAGE_CODES.has(error.code)) return validationText(error.message);
  if (error.code === "INTERNAL_ERROR" && /invite email/i.test(error.message)) return INVITE_EMAIL_TEXT;
  return DEFAULT_ERROR_TEXT;
}

/**
 * The sentence for a failure of the page's own work: a service error gives its sentence (never
 * the service's raw message), an error the page raised itself its own sentence.
 */
export function failureSentence(error: unknown): string {
  if (error instanceof ApiError) return errorMessage(error);
  return error instanceof Error && error.message.trim() !== "" ? error.message : DEFAULT_ERROR_TEXT;
}

// Sign-in, sign-up and password reset

export type AuthProblem =
  | "invalid-credentials"
  | "account-exists"
  | "code-already-sent"
  | "invalid-input"
  | "password-too-long"
  | "invalid-code"
  | "signup-expired"
  | "reset-expired"
  | "email-not-sent"
  | "network"
  | "unknown";

export const AUTH_PROBLEM_TEXT: Readonly<Record<AuthProblem, string>> = {
  "invalid-credentials": "That email and password don't match an account.",
  "account-exists": "There's already an account for this email.",
  "code-already-sent": "We already sent a code to this email. Enter it here, or send a new one.",
  "invalid-input": "Check the details and try again.",
  "password-too-long": "That password is too long. Use at most 72 characters, fewer with emoji or accented letters.",
  "invalid-code": "That code doesn't match. Check the latest email and try again.",
  "signup-expired": "This sign-up timed out. Start again and we'll send a new code.",
  "reset-expired": "That code expired. Send a new one and use it within a few minutes.",
  "email-not-sent": "We couldn't send the email just now. Try again in a moment.",
  network: "Can't reach Vesko. Check your connection and try again.",
  unknown: "Something went wrong on our side. Try again in a moment.",
};

export const SIGNUP_RESUMED_TEXT =
  "You'd already started signing up with this email, so we sent a new code. Your password is the one you chose then.";
export const SESSION_ENDED_TEXT = "Your session ended. Sign in again to pick up where you left off.";
export const PASSWORD_RESET_TEXT = "Your password is reset. Sign in with the new one.";

type Patterns = ReadonlyArray<readonly [RegExp, AuthProblem]>;

const SIGNUP_PATTERNS: Patterns = [
  [/failed to queue/i, "email-not-sent"],
  [/already exists/i, "account-exists"],
  [/already sent/i, "code-already-sent"],
  [/invalid verification code/i, "invalid-code"],
  [/72 bytes/i, "password-too-long"],
  [/expired|not found/i, "signup-expired"],
];

const RESET_PATTERNS: Patterns = [
  [/failed to queue/i, "email-not-sent"],
  [/invalid reset code/i, "invalid-code"],
  [/72 bytes/i, "password-too-long"],
  [/expired|not found/i, "reset-expired"],
];

const firstMatch = (message: string, patterns: Patterns): AuthProblem =>
  patterns.find(([pattern]) => pattern.test(message))?.[1] ?? "unknown";

export function authProblem(error: unknown): AuthProblem {
  if (!(error instanceof ApiError)) return "unknown";
  switch (error.code) {
    case "NETWORK":
      return "network";
    case "INVALID_REQUEST_BODY":
      return "invalid-input";
    case "UNAUTHORIZED":
      return "invalid-credentials";
    case "REGISTRATION_FAILED":
    case "VERIFICATION_FAILED":
    case "RESEND_VERIFICATION_FAILED":
      return firstMatch(error.message, SIGNUP_PATTERNS);
    case "FORGOT_PASSWORD_FAILED":
    case "RESET_PASSWORD_FAILED":
      return firstMatch(error.message, RESET_PATTERNS);
    default:
      return "unknown";
  }
}

// Account rules

export const PASSWORD_MIN_CHARACTERS = 8;
/** The service refuses longer passwords, counted in UTF-8 bytes. */
export const PASSWORD_MAX_BYTES = 72;

export function isEmail(text: string): boolean {
  const value = text.trim();
  if (/\s/.test(value)) return false;
  const at = value.indexOf("@");
  if (at < 1 || value.indexOf("@", at + 1) !== -1) return false;
  const domain = value.slice(at + 1);
  const dot = domain.indexOf(".", 1);
  return dot > 0 && dot < domain.length - 1;
}

export function utf8Length(text: string): number {
  let bytes = 0;
  for (const character of text) {
    const point = character.codePointAt(0) ?? 0;
    bytes += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
  }
  return bytes;
}

export function passwordTooLong(password: string): boolean {
  return utf8Length(password) > PASSWORD_MAX_BYTES;
}

/** At least 8 characters, counted as code points, so an emoji counts once; and not too long. */
export function isValidPassword(password: string): boolean {
  return [...password].length >= PASSWORD_MIN_CHARACTERS && !passwordTooLong(password);
}

/** The countdown shown for an e-mailed code ends five seconds before the service's expiry. */
export function codeTimerSeconds(expiresInSeconds: number): number {
  return Math.max(0, expiresInSeconds - 5);
}

export function codeExpiredText(seconds: number): string {
  const minutes = Math.max(1, Math.round(seconds / 60));
  return `That code expired. Codes last ${minutes} minute${minutes === 1 ? "" : "s"}.`;
}

export interface PersonName {
  first_name?: string | null;
  last_name?: string | null;
  email?: string | null;
}

export function displayName(person: PersonName | null | undefined): string {
  const parts = [person?.first_name, person?.last_name]
    .map((part) => (typeof part === "string" ? part.trim() : ""))
    .filter((part) => part !== "");
  if (parts.length > 0) return parts.join(" ");
  const email = typeof person?.email === "string" ? person.email : "";
  return email.split("@")[0] ?? "";
}

export function initials(name: string | null | undefined): string {
  const parts = (typeof name === "string" ? name : "").trim().split(/[\s._-]+/).filter((part) => part !== "");
  const first = parts[0];
  if (first === undefined) return "?";
  const second = parts[1];
  const letters = second !== undefined ? firstCharacter(first) + firstCharacter(second) : [...first].slice(0, 2).join("");
  return letters.toUpperCase();
}

function firstCharacter(text: string): string {
  return [...text][0] ?? "";
}

export function canManageMember(myRole: Role | string | null | undefined, theirRole: Role | string): boolean {
  if (myRole === "OWNER") return theirRole !== "OWNER";
  if (myRole === "ADMIN") return theirRole === "MEMBER";
  return false;
}

/** Only an owner may change roles. */
export function canChangeRoles(myRole: Role | string | null | undefined): boolean {
  return myRole === "OWNER";
}

// Labels

export const WORKSPACE_TYPE_LABELS: Readonly<Record<WorkspaceType, string>> = {
  INDIVIDUAL: "Personal",
  TEAM: "Team",
  ENTERPRISE: "Company",
};

export const ROLE_LABELS: Readonly<Record<Role, string>> = { OWNER: "Owner", ADMIN: "Admin", MEMBER: "Member" };

/** An active member shows no status. */
export const MEMBER_STATUS_LABELS: Readonly<Partial<Record<MemberStatus, string>>> = {
  PENDING_INVITE: "Invited",
  SUSPENDED: "Suspended",
};

export const ACCESS_LABELS: Readonly<Record<AccessType, string>> = {
  OWNER: "Owner",
  EDITOR: "Can edit",
  VIEWER: "Can view",
};
