import { describe, expect, it } from "vitest";
import { countryName, detectCountry, formatAmount, formatListTime, formatLongDate, formatMoney, formatPaymentLine, formatShortDate, regionFromTagText } from "./index";

describe("formatMoney", () => {
  it.each([
    [0, "USD", "$0"],
    [4900, "USD", "$49"],
    [4950, "USD", "$49.50"],
    [4955, "USD", "$49.55"],
    [123456789, "USD", "$1,234,567.89"],
    [-1250, "USD", "-$12.50"],
    [1500, "JPY", "¥1,500"],
    [1500, "KRW", "₩1,500"],
    [12345, "EUR", "€123.45"],
    [12345, "KWD", "KWD 12.345"],
    [2000, "INR", "₹20"],
  ])("%d %s is %s", (amount, currency, text) => {
    expect(formatMoney(amount, currency).replace(/\u00a0/g, " ")).toBe(text);
  });

  it("falls back to the code and the value for a code it cannot format", () => {
    expect(formatMoney(4950, "not a code")).toBe("not a code 49.50");
  });
});

describe("formatAmount", () => {
  it.each([
    [{ amount: 12.5, currency: "USD" }, "en-US", "$12.50"],
    [{ amount: 12.5, currency: " usd " }, "en-US", "$12.50"],
    [{ amount: 1200, currency: "JPY" }, "en-US", "¥1,200"],
    [{ amount: 12.5, currency: "EUR" }, "de-DE", "12,50 €"],
    [{ amount: Number.NaN, currency: "USD" }, "en-US", "$0.00"],
    [{ amount: Number.NaN, currency: "eur ", rawAmount: "twelve" }, "en-US", "EUR twelve"],
    [{ amount: 3, currency: "ZZZZ" }, "en-US", "ZZZZ 3.00"],
    [{ amount: 3, currency: "" }, "en-US", "3.00"],
  ])("%j in %s is %s", (payment, locale, text) => {
    expect(formatAmount(payment, locale).replace(/\u00a0/g, " ")).toBe(text);
  });

  it("names the merchant in the payment line", () => {
    expect(formatPaymentLine({ amount: 5, currency: "USD", merchant: "Acme" }, "en-US")).toBe("$5.00 at Acme");
    expect(formatPaymentLine({ amount: 5, currency: "USD", merchant: "  " }, "en-US")).toBe("$5.00");
  });
});

describe("dates", () => {
  it.each([
    [new Date(2026, 0, 5, 13, 0), "January 5, 2026", "Jan 5, 2026"],
    [new Date(2025, 11, 31, 23, 59), "December 31, 2025", "Dec 31, 2025"],
    ["not a date", "", ""],
    [null, "", ""],
    [Number.NaN, "", ""],
  ])("%s reads %s and %s", (value, long, short) => {
    expect(formatLongDate(value)).toBe(long);
    expect(formatShortDate(value)).toBe(short);
  });

  // Tuesday, March 10 2026, 10:00 local time.
  const now = new Date(2026, 2, 10, 10, 0);
  it.each([
    ["today's morning", new Date(2026, 2, 10, 9, 5), "9:05 AM"],
    ["local midnight today", new Date(2026, 2, 10, 0, 0), "12:00 AM"],
    ["later today (clock ahead)", new Date(2026, 2, 10, 21, 30), "9:30 PM"],
    ["23 hours ago, yesterday", new Date(2026, 2, 9, 11, 0), "Yesterday"],
    ["yesterday's midnight", new Date(2026, 2, 9, 0, 0), "Yesterday"],
    ["just before yesterday", new Date(2026, 2, 8, 23, 59), "Sun"],
    ["six days before today's midnight", new Date(2026, 2, 4, 0, 0), "Wed"],
    ["seven days before", new Date(2026, 2, 3, 23, 0), "Mar 3"],
    ["last year", new Date(2025, 11, 24, 8, 0), "Dec 24"],
    ["unreadable", "soon", ""],
  ])("%s", (_name, instant, text) => {
    expect(formatListTime(instant, now).replace(/[\u202f\u00a0]/g, " ")).toBe(text);
  });

  it("crosses the year boundary", () => {
    const newYear = new Date(2026, 0, 1, 8, 0);
    expect(formatListTime(new Date(2025, 11, 31, 22, 0), newYear)).toBe("Yesterday");
    expect(formatListTime(new Date(2025, 11, 26, 9, 0), newYear)).toBe("Fri");
    expect(formatListTime(new Date(2025, 11, 25, 9, 0), newYear)).toBe("Dec 25");
  });
});

describe("detectCountry", () => {
  it.each([
    [["en-US"], "Asia/Calcutta", "IN"],
    [["en-US"], "Asia/Kolkata", "IN"],
    [["fr-FR"], "America/Vancouver", "CA"],
    [["en-GB"], "Antarctica/Troll", "GB"],
    // An unlisted zone; the browser's own zone, read when none is given, is checked in the
    // test files that pin one (auckland.test.ts, newYork.test.ts).
    [["de"], "Atlantic/Reykjavik", "DE"],
    [["ja"], "Etc/UTC", "JP"],
    [["!!", "pt-BR"], "Etc/UTC", "BR"],
    [[], "Etc/UTC", "US"],
    [null, null, "US"],
  ])("%j in %s gives %s", (languages, zone, code) => {
    expect(detectCountry(languages, zone)).toBe(code);
  });

  it("reads the region text of a tag without locale support", () => {
    expect(regionFromTagText("en-gb")).toBe("GB");
    expect(regionFromTagText("zh-Hant-TW")).toBe("TW");
    expect(regionFromTagText("en")).toBeUndefined();
  });

  it("names a region in English", () => {
    expect(countryName("DE")).toBe("Germany");
  });
});
