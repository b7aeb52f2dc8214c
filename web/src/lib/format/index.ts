export { formatAmount, formatMoney, formatPaymentLine, minorDigits, type PaymentAmount } from "./money";
export { formatListTime, formatLongDate, formatShortDate } from "./dates";
export { countryName, detectCountry, regionFromTagText, trialCountry } from "./country";
