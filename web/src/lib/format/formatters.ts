// One date formatter per locale and option set, shared by every helper that formats dates.
// Building an Intl.DateTimeFormat is far slower than using one (in the web view a list of a few
// thousand time labels spends nearly all its time building them), so each is built once.

const formatters = new Map<string, Intl.DateTimeFormat>();

/**
 * The formatter for `locale` (undefined: the web view's own) and `options`. It reads dates in the
 * time zone the options name, else in local time.
 */
export function dateFormatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ""}\u0000${JSON.stringify(options)}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, formatter);
  }
  return formatter;
}

/** The calendar day of `date` in local time, as a whole number that grows by one each day. */
export function localDayNumber(date: Date): number {
  return Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / 86_400_000);
}
