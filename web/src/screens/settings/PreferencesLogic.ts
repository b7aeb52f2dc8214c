// The notification switches as a small state machine, so that quick changes of several switches
// settle correctly: what shows is the stored map with the switches still on their way laid over
// it; a refused switch drops only its own change (and shows the stored value of that switch
// again), and an answer older than one already taken never replaces the stored map.
import type { NotificationSettingKey } from "../../lib/api/records.js";

export const NOTIFICATION_CATEGORIES: ReadonlyArray<{ id: NotificationSettingKey; label: string }> = [
  { id: "approvals", label: "When a bot needs a yes" },
  { id: "failures", label: "When a bot gets stuck" },
  { id: "replies", label: "When a bot answers while Vesko is closed" },
  { id: "daily", label: "Chief's daily summary" },
  { id: "weekly", label: "Weekly report" },
];

export type NotificationMap = Record<NotificationSettingKey, boolean>;

/** Every category, on unless the stored value is false. */
export function notificationMap(stored: Partial<Record<string, unknown>> | null | undefined): NotificationMap {
  const map = {} as NotificationMap;
  for (const { id } of NOTIFICATION_CATEGORIES) map[id] = stored?.[id] !== false;
  return map;
}

export interface NotificationState {
  stored: NotificationMap;
  /** Changes not yet answered, each with the number of the request that carries it. */
  pending: Partial<Record<NotificationSettingKey, { value: boolean; request: number }>>;
  /** The number of the latest request whose answer became the stored map. */
  settled: number;
  requests: number;
}

export const initialNotifications = (stored: NotificationMap): NotificationState => ({ stored, pending: {}, settled: 0, requests: 0 });

export function shownNotifications(state: NotificationState): NotificationMap {
  const shown = { ...state.stored };
  for (const [key, change] of Object.entries(state.pending)) if (change) shown[key as NotificationSettingKey] = change.value;
  return shown;
}

/** A switch changes: shown at once; the request sends the whole shown map. */
export function toggleNotification(state: NotificationState, key: NotificationSettingKey, value: boolean) {
  const request = state.requests + 1;
  const next: NotificationState = { ...state, requests: request, pending: { ...state.pending, [key]: { value, request } } };
  return { state: next, request, body: shownNotifications(next) };
}

/** The service took request `request` and answered with the stored map. */
export function notificationSaved(state: NotificationState, key: NotificationSettingKey, request: number, answer: NotificationMap): NotificationState {
  const pending = { ...state.pending };
  if (pending[key]?.request === request) delete pending[key];
  if (request < state.settled) return { ...state, pending };
  return { ...state, stored: answer, settled: request, pending };
}

/** The service refused request `request`: only its own switch goes back, unless changed again since. */
export function notificationRefused(state: NotificationState, key: NotificationSettingKey, request: number): NotificationState {
  if (state.pending[key]?.request !== request) return state;
  const pending = { ...state.pending };
  delete pending[key];
  return { ...state, pending };
}

/**
 * "Active now" under five minutes, then minutes, then whole hours ("1 hour ago"), and from a day
 * on the short date. A time in the future counts as now.
 */
export function activityLabel(time: Date | string | number, now: Date | number, shortDate: (value: Date) => string): string {
  const at = new Date(time);
  const minutes = Math.floor((new Date(now).getTime() - at.getTime()) / 60_000);
  if (!(minutes >= 5)) return "Active now";
  if (minutes < 60) return `${minutes} minutes ago`;
  if (minutes < 1440) {
    const hours = Math.floor(minutes / 60);
    return hours === 1 ? "1 hour ago" : `${hours} hours ago`;
  }
  return shortDate(at);
}
