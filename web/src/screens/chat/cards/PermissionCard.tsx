// A tool call waiting for the user's approval, and the payment form of the same request.

import type { PermissionDecision, PermissionRequest } from "../../../lib/chat/index.js";
import { Icon } from "../../../ui/Icon.js";
import { formatAmount } from "../../../lib/format/index.js";

export interface PermissionCardProps {
  bot: string;
  request: PermissionRequest;
  onAnswer: (decision: PermissionDecision) => void;
}

export function PermissionCard({ bot, request, onAnswer }: PermissionCardProps) {
  const title = `${bot} wants to use ${request.name}`;
  const always = request.choices.length === 0 || request.choices.includes("always");
  return (
    <div className="vesko-card" role="group" aria-label={title}>
      <div className="vesko-card-head">
        <Icon name="approvals" size={18} className="vesko-card-icon-waiting" />
        <span className="vesko-card-title">{title}</span>
        {request.server && <span className="vesko-pill">{request.server}</span>}
      </div>
      {request.summary && <p className="vesko-card-text">{request.summary}</p>}
      <div className="vesko-card-buttons">
        <button type="button" className="vesko-btn vesko-btn-primary" onClick={() => onAnswer("allow_once")}>
          Allow once
        </button>
        {always && (
          <button type="button" className="vesko-btn vesko-btn-secondary" onClick={() => onAnswer("always")}>
            Always allow
          </button>
        )}
        <button type="button" className="vesko-btn vesko-btn-danger" onClick={() => onAnswer("deny")}>
          Don't allow
        </button>
      </div>
      {always && (
        <p className="vesko-card-foot">
          “Always allow”
          {request.server
            ? ` lets this bot use everything on ${request.server} without asking. You can take it back in its profile.`
            : " is kept for this bot. You can take it back in its profile."}
        </p>
      )}
    </div>
  );
}

/**
 * The amount of a payment as the user reads it. A code the locale formatter rejects falls back
 * to "<CODE> <amount>"; an amount that is not a number is shown as it was sent, never as 0.
 */
export function paymentAmountLabel(amount: unknown, currency: unknown, locale?: string): string {
  const value = typeof amount === "number" ? amount : typeof amount === "string" && amount.trim() !== "" ? Number(amount) : NaN;
  const rawAmount = amount === undefined || amount === null ? undefined : String(amount);
  return formatAmount({ amount: value, currency: String(currency ?? ""), rawAmount }, locale);
}

/** The host of the payment page, or nothing when the address is missing or not a URL. */
export function paymentHost(url: unknown): string {
  if (typeof url !== "string" || url === "") return "";
  try {
    return new URL(url).host;
  } catch {
    return "";
  }
}

export interface PaymentCardProps {
  bot: string;
  request: PermissionRequest;
  onAnswer: (decision: PermissionDecision) => void;
  onPay?: () => void;
}

export function PaymentCard({ bot, request, onAnswer, onPay }: PaymentCardProps) {
  const payment = request.payment;
  if (!payment) return null;
  const host = paymentHost(payment.url);
  const amount = paymentAmountLabel(payment.rawAmount ?? payment.amount, payment.currency);
  return (
    <div className="vesko-card" role="group" aria-label={`${bot} asks to pay ${payment.merchant}`}>
      <div className="vesko-card-head">
        <Icon name="billing" size={18} className="vesko-card-icon-waiting" />
        <span className="vesko-card-title">{bot} wants to pay</span>
      </div>
      <div className="vesko-pay-amount">{amount}</div>
      <p className="vesko-card-text">
        {payment.merchant}
        {host && <span className="vesko-muted"> {host}</span>}
      </p>
      {payment.description && <p className="vesko-card-text">{payment.description}</p>}
      <div className="vesko-card-buttons">
        <button
          type="button"
          className="vesko-btn vesko-btn-primary"
          onClick={() => {
            onAnswer("allow_once");
            onPay?.();
          }}
        >
          Allow once
        </button>
        <button type="button" className="vesko-btn vesko-btn-danger" onClick={() => onAnswer("deny")}>
          Deny
        </button>
      </div>
      <p className="vesko-card-foot">
        When you allow it, you take over {bot}'s browser tab and pay yourself. {bot} never types card details.
      </p>
    </div>
  );
}
