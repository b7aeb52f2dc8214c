// The rules of the add-to-meeting dialog: which links are meetings the bot can join, and the
// optional stay limit.

export type MeetingPlatform = "google_meet" | "zoom";

/** The meeting services' hosts; a link's host must be one of these or a subdomain of one. */
export const MEETING_HOSTS: Record<MeetingPlatform, string> = {
  google_meet: "meet.google.com",
  zoom: "zoom.us",
};

export const MEETING_LINK_EXAMPLE = "https://meet.google.com/abc-defg-hij";
export const PLATFORM_NAMES: Record<MeetingPlatform, string> = { google_meet: "Google Meet", zoom: "Zoom" };
export const STAY_MINUTES = { min: 5, max: 180 } as const;

/**
 * The service a meeting link belongs to, or null. The link is parsed (a bare "host/path" is
 * read as https) and its host compared as a whole: equal to a meeting host or a subdomain of it,
 * so "https://evil.example/x.zoom.us/1" or "https://zoom.us.evil.example/1" are no meetings.
 * It must be a web address with a path after the host, as every meeting link has.
 */
export function meetingPlatform(link: string): MeetingPlatform | null {
  const text = link.trim();
  if (text === "") return null;
  let url: URL;
  try {
    url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(text) ? text : `https://${text}`);
  } catch {
    return null;
  }
  if ((url.protocol !== "https:" && url.protocol !== "http:") || url.username !== "" || url.password !== "") return null;
  if (url.pathname.length <= 1) return null;
  const host = url.hostname.toLowerCase();
  for (const [platform, base] of Object.entries(MEETING_HOSTS) as [MeetingPlatform, string][]) {
    if (host === base || host.endsWith(`.${base}`)) return platform;
  }
  return null;
}

/** The stay limit as typed: digits only. */
export function minutesInput(typed: string): string {
  return typed.replace(/\D+/g, "");
}

/** The stay limit: undefined for none, a number of minutes, or null when it is out of range. */
export function stayMinutes(text: string): number | undefined | null {
  if (text === "") return undefined;
  const minutes = Number(text);
  return Number.isInteger(minutes) && minutes >= STAY_MINUTES.min && minutes <= STAY_MINUTES.max ? minutes : null;
}
