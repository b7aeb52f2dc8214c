// The region whose prices the plan pages show, guessed from the time zone and then the languages.

const zones: Record<string, string[]> = {
  IN: ["Asia/Kolkata", "Asia/Calcutta"],
  AE: ["Asia/Dubai"],
  PK: ["Asia/Karachi"],
  BD: ["Asia/Dhaka"],
  LK: ["Asia/Colombo"],
  NP: ["Asia/Kathmandu", "Asia/Katmandu"],
  ID: ["Asia/Jakarta"],
  PH: ["Asia/Manila"],
  VN: ["Asia/Ho_Chi_Minh", "Asia/Saigon"],
  TH: ["Asia/Bangkok"],
  MY: ["Asia/Kuala_Lumpur"],
  SG: ["Asia/Singapore"],
  JP: ["Asia/Tokyo"],
  KR: ["Asia/Seoul"],
  CN: ["Asia/Shanghai"],
  SA: ["Asia/Riyadh"],
  QA: ["Asia/Qatar"],
  IL: ["Asia/Jerusalem", "Asia/Tel_Aviv"],
  TR: ["Europe/Istanbul"],
  EG: ["Africa/Cairo"],
  NG: ["Africa/Lagos"],
  KE: ["Africa/Nairobi"],
  ZA: ["Africa/Johannesburg"],
  GB: ["Europe/London"],
  IE: ["Europe/Dublin"],
  FR: ["Europe/Paris"],
  DE: ["Europe/Berlin"],
  NL: ["Europe/Amsterdam"],
  BE: ["Europe/Brussels"],
  AT: ["Europe/Vienna"],
  CH: ["Europe/Zurich"],
  LU: ["Europe/Luxembourg"],
  SE: ["Europe/Stockholm"],
  NO: ["Europe/Oslo"],
  DK: ["Europe/Copenhagen"],
  FI: ["Europe/Helsinki"],
  ES: ["Europe/Madrid"],
  IT: ["Europe/Rome"],
  PT: ["Europe/Lisbon"],
  GR: ["Europe/Athens"],
  PL: ["Europe/Warsaw"],
  CZ: ["Europe/Prague"],
  BR: ["America/Sao_Paulo"],
  MX: ["America/Mexico_City"],
  AR: ["America/Argentina/Buenos_Aires", "America/Buenos_Aires"],
  CL: ["America/Santiago"],
  CO: ["America/Bogota"],
  PE: ["America/Lima"],
  CA: ["America/Toronto", "America/Vancouver", "America/Edmonton", "America/Winnipeg", "America/Halifax"],
  US: [
    "America/New_York",
    "America/Chicago",
    "America/Denver",
    "America/Phoenix",
    "America/Los_Angeles",
    "America/Anchorage",
    "Pacific/Honolulu",
  ],
  AU: ["Australia/Sydney", "Australia/Melbourne", "Australia/Brisbane", "Australia/Perth", "Australia/Adelaide"],
  NZ: ["Pacific/Auckland"],
};

export const zoneCountries: ReadonlyMap<string, string> = new Map(
  Object.entries(zones).flatMap(([code, list]) => list.map((zone) => [zone, code] as const)),
);

function browserTimeZone(): string | undefined {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || undefined;
  } catch {
    return undefined;
  }
}

function browserLanguages(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  return navigator.languages ?? (navigator.language ? [navigator.language] : []);
}

function regionOf(tag: string): string | undefined {
  try {
    const region = new Intl.Locale(tag).maximize().region;
    return region && /^[A-Z]{2}$/.test(region) ? region : undefined;
  } catch {
    return undefined;
  }
}

/** Whether this browser can read language tags (and add their likely subtags). */
function hasLocaleSupport(): boolean {
  return typeof Intl !== "undefined" && typeof Intl.Locale === "function";
}

export interface CountryOptions {
  /**
   * The trial start reads a language tag's region from its text when the browser cannot read
   * tags at all; the plan pickers then skip the languages.
   */
  forTrial?: boolean;
  /** Whether language tags can be read; the browser's own answer unless given. */
  localeSupport?: boolean;
}

/**
 * A two-letter region code: the time zone's region when the table lists it, else the region of the
 * first readable preferred language, else "US". Both inputs default to the browser's.
 */
export function detectCountry(
  languages: readonly string[] | null | undefined = browserLanguages(),
  timeZone: string | null | undefined = browserTimeZone(),
  { forTrial = false, localeSupport = hasLocaleSupport() }: CountryOptions = {},
): string {
  const fromZone = timeZone ? zoneCountries.get(timeZone) : undefined;
  if (fromZone) return fromZone;
  const regionOfTag = localeSupport ? regionOf : forTrial ? regionFromTagText : null;
  for (const tag of regionOfTag ? (languages ?? []) : []) {
    const region = regionOfTag!(tag);
    if (region) return region;
  }
  return "US";
}

/** The country a free trial starts in: `detectCountry`, reading tags as text without locale support. */
export function trialCountry(
  languages: readonly string[] | null | undefined = browserLanguages(),
  timeZone: string | null | undefined = browserTimeZone(),
  localeSupport: boolean = hasLocaleSupport(),
): string {
  return detectCountry(languages, timeZone, { forTrial: true, localeSupport });
}

/**
 * The region of a language tag for the trial start where the browser has no locale support: the
 * first subtag after the first that has two letters, upper-cased.
 */
export function regionFromTagText(tag: string): string | undefined {
  const sub = tag.split(/[-_]/).slice(1).find((part) => /^[A-Za-z]{2}$/.test(part));
  return sub?.toUpperCase();
}

/** The English name of a region; the code itself where the browser has no region names. */
export function countryName(code: string): string {
  try {
    return new Intl.DisplayNames(["en"], { type: "region" }).of(code) ?? code;
  } catch {
    return code;
  }
}
