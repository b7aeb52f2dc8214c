// Where a notification goes: a toast, the desktop's notification, or nowhere because the user
// is already looking at that bot; and where opening one takes the user.
import type { UserNotification } from "../api/records.js";
import type { IconName } from "../../ui/Icon.js";

export type NotificationTone = "needs-you" | "stuck" | "neutral" | "primary" | "working";

export const NOTIFICATION_ICONS: Readonly<Record<string, IconName>> = {
  approval: "approvals",
  failure: "alert",
  reply: "send",
  invite: "mail",
  digest: "bell",
  routine: "routines",
};

export const NOTIFICATION_TONES: Readonly<Record<string, NotificationTone>> = {
  approval: "needs-you",
  failure: "stuck",
  reply: "neutral",
  invite: "primary",
  digest: "neutral",
  routine: "working",
};

export const notificationIcon = (kind: string): IconName => NOTIFICATION_ICONS[kind] ?? "bell";
export const notificationTone = (kind: string): NotificationTone => NOTIFICATION_TONES[kind] ?? NOTIFICATION_TONES.digest!;

export type NotificationTarget =
  | { kind: "invites" }
  | { kind: "chat"; agentId: string; orgId: string | null }
  | { kind: "home"; orgId: string | null };

export function notificationTarget(notification: Pick<UserNotification, "agent_id" | "org_id" | "data">): NotificationTarget {
  const data = notification.data ?? {};
  if (data.screen === "invites") return { kind: "invites" };
  const orgId = notification.org_id ?? data.org_id ?? null;
  const agentId = notification.agent_id ?? data.agent_id ?? null;
  return agentId ? { kind: "chat", agentId, orgId } : { kind: "home", orgId };
}

export type NotificationRoute = "seen" | "silent" | "toast" | "system";

/**
 * "seen": the user is looking at that bot's chat, so it counts as read; "silent": looking at it,
 * but a reply stays unread; "toast" while the window has focus; "system" when it has not.
 */
export function notificationRoute(
  notification: Pick<UserNotification, "kind" | "agent_id" | "data">,
  { focused, viewingAgentId }: { focused: boolean; viewingAgentId: string | null | undefined },
): NotificationRoute {
  const viewed = notification.data?.screen !== "routine" && Boolean(viewingAgentId) && notification.agent_id === viewingAgentId;
  if (focused && viewed) return notification.kind === "reply" ? "silent" : "seen";
  return focused ? "toast" : "system";
}

export const MAX_TOASTS = 3;
export const TOAST_LIFETIME_MS = 6_000;

/** The toasts after one more: an older toast of the same notification is replaced, the oldest dropped past three. */
export function addToast<T extends { id: string }>(toasts: readonly T[], next: T): T[] {
  return [...toasts.filter((toast) => toast.id !== next.id), next].slice(-MAX_TOASTS);
}

/** Count badge text: at most 99. */
export const badgeCount = (count: number) => String(Math.min(99, Math.max(0, count)));
