// Money amounts. Billing and usage amounts are integers in the currency's minor units and are
// always shown for en-US; a bot's payment request is in major units and follows the system locale.

export interface PaymentAmount {
  amount: number;
  currency: string;
  merchant?: string | null;
  /** What the service sent when it was no finite number: shown as it is, never as 0. */
  rawAmount?: string;
}

/** The number of fraction digits en-US currency formatting uses for a currency (2 when unknown). */
export function minorDigits(currency: string): number {
  try {
    const digits = new Intl.NumberFormat("en-US", { style: "currency", currency }).resolvedOptions()
      .maximumFractionDigits;
    return typeof digits === "number" ? digits : 2;
  } catch {
    return 2;
  }
}

export function formatMoney(minorAmount: number, currency: string): string {
  const digits = minorDigits(currency);
  const amount = Number.isFinite(minorAmount) ? minorAmount : 0;
  const value = amount / 10 ** digits;
  const fraction = Number.isInteger(value) ? 0 : digits;
  try {
    return new Intl.NumberFormat("en-US", {
      style: "currency",
      currency,
      minimumFractionDigits: fraction,
      maximumFractionDigits: fraction,
    }).format(value);
  } catch {
    return `${currency} ${value.toFixed(digits)}`;
  }
}

/** A payment request's amount in the system's locale (`locale` is for tests). */
export function formatAmount(payment: PaymentAmount, locale?: string): string {
  const currency = String(payment.currency ?? "").trim().toUpperCase();
  // A bot asking to pay an amount nobody can read must not look like a payment of nothing.
  const raw = payment.rawAmount?.trim();
  if (!Number.isFinite(payment.amount) && raw) return [currency, raw].filter(Boolean).join(" ");
  const amount = Number.isFinite(payment.amount) ? payment.amount : 0;
  try {
    return new Intl.NumberFormat(locale, { style: "currency", currency }).format(amount);
  } catch {
    return `${currency} ${amount.toFixed(2)}`.trim();
  }
}

export function formatPaymentLine(payment: PaymentAmount, locale?: string): string {
  const merchant = payment.merchant?.trim();
  const amount = formatAmount(payment, locale);
  return merchant ? `${amount} at ${merchant}` : amount;
}
