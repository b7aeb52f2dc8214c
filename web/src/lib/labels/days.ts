// Day and time labels of message lists, and the day dividers between messages. Dates show in
// the given locale (undefined: the web view's own) and in local time.
import { dateFormatter } from "../format/formatters";

export const DAY_MS = 86_400_000;

/** Local midnight of the day that holds `time`. */
export function startOfDay(time: number): number {
  const d = new Date(time);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** Whole days from a's day to b's day; a day with a daylight-saving shift still counts as one. */
export function daysBetween(a: number, b: number): number {
  return Math.round((startOfDay(b) - startOfDay(a)) / DAY_MS);
}

/** "Today", "Yesterday", a weekday within the week, else the date (with the year when it differs). */
export function dayLabel(time: number, now: number = Date.now(), locale?: string): string {
  const d = daysBetween(time, now);
  if (d <= 0) return "Today";
  if (d === 1) return "Yesterday";
  if (d < 7) return dateFormatter(locale, { weekday: "long" }).format(time);
  const sameYear = new Date(time).getFullYear() === new Date(now).getFullYear();
  return dateFormatter(locale, sameYear ? { day: "numeric", month: "short" } : { day: "numeric", month: "short", year: "numeric" }).format(time);
}

/** The hour and two-digit minutes in the locale's form. */
export function timeLabel(time: number, locale?: string): string {
  return dateFormatter(locale, { hour: "numeric", minute: "2-digit" }).format(time);
}

export interface DatedMessage {
  id: string;
  sentAt?: number;
  startedAt?: number;
}

export type TimelineItem<M extends DatedMessage> =
  | { type: "day"; key: string; label: string }
  | { type: "message"; key: string; message: M };

/**
 * Messages with a day item before the first one and before every change of day. A message
 * without a time belongs to the previous message's day (today for the first).
 */
export function withDayDividers<M extends DatedMessage>(
  messages: readonly M[],
  now: number = Date.now(),
  locale?: string,
): TimelineItem<M>[] {
  const out: TimelineItem<M>[] = [];
  let previous: number | null = null;
  for (const message of messages) {
    const time = message.sentAt ?? message.startedAt;
    const day: number = time !== undefined ? startOfDay(time) : (previous ?? startOfDay(now));
    if (day !== previous) {
      out.push({ type: "day", key: `day-${day}`, label: dayLabel(day, now, locale) });
      previous = day;
    }
    out.push({ type: "message", key: message.id, message });
  }
  return out;
}
