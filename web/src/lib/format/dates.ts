// Dates in the two en-US styles the page uses outside chats, and the timestamp of list rows.

import { dateFormatter } from "./formatters";

type DateInput = Date | string | number | null | undefined;

function toDate(value: DateInput): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const date = value instanceof Date ? new Date(value.getTime()) : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

const longDate = dateFormatter("en-US", { month: "long", day: "numeric", year: "numeric" });
const shortDate = dateFormatter("en-US", { month: "short", day: "numeric", year: "numeric" });
const listClock = dateFormatter("en-US", { hour: "numeric", minute: "2-digit", hour12: true });
const listWeekday = dateFormatter("en-US", { weekday: "short" });
const listMonthDay = dateFormatter("en-US", { month: "short", day: "numeric" });

/** "January 5, 2026"; an unreadable date gives an empty text. */
export function formatLongDate(value: DateInput): string {
  const date = toDate(value);
  return date ? longDate.format(date) : "";
}

/** "Jan 5, 2026"; an unreadable date gives an empty text. */
export function formatShortDate(value: DateInput): string {
  const date = toDate(value);
  return date ? shortDate.format(date) : "";
}

function startOfDay(date: Date, daysBack = 0): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - daysBack).getTime();
}

/** The timestamp of a list row: a time today, "Yesterday", a weekday this week, else month and day. */
export function formatListTime(instant: DateInput, now: DateInput = new Date()): string {
  const date = toDate(instant);
  const today = toDate(now);
  if (!date || !today) return "";
  const time = date.getTime();
  if (time >= startOfDay(today)) return listClock.format(date);
  if (time >= startOfDay(today, 1)) return "Yesterday";
  if (time >= startOfDay(today, 6)) return listWeekday.format(date);
  return listMonthDay.format(date);
}
