// The user's notifications: the first page, older pages on demand, read marks shown at once,
// and live arrivals and read marks from the chat socket.

import { useCallback, useEffect, useRef, useState } from "react";
import type { ApiGroups } from "../api/groups.js";
import type { UserNotification } from "../api/records.js";
import { useResource } from "../api/useResource.js";
import { useWorkspaceFollow } from "./follow.js";
import { pageChatHub } from "./pageHub.js";

export const NOTIFICATIONS_PAGE_SIZE = 30;

interface NotificationPage {
  notifications: UserNotification[];
  unread: number;
  has_more: boolean;
}

type NotificationsApi = Pick<ApiGroups["notificationsApi"], "list" | "markRead" | "markAllRead">;

export interface NotificationOptions {
  live?: boolean;
  onArrive?: (notification: UserNotification) => void;
  orgId?: string | null;
}

function isNotification(value: unknown): value is UserNotification {
  return value !== null && typeof value === "object" && typeof (value as { id?: unknown }).id === "string";
}

export function useNotifications(
  api: NotificationsApi,
  userId: string | null | undefined,
  { live = true, onArrive, orgId }: NotificationOptions = {},
) {
  const resource = useResource<NotificationPage>(userId ? `notifications:${userId}` : null, () =>
    api.list({ limit: NOTIFICATIONS_PAGE_SIZE }),
  );
  const { data, setData, reload } = resource;
  const [loadingMore, setLoadingMore] = useState(false);
  const arrive = useRef(onArrive);
  useEffect(() => {
    arrive.current = onArrive;
  });

  const listening = Boolean(userId && live);
  useWorkspaceFollow(orgId, listening, {});
  useEffect(() => {
    if (!listening) return;
    return pageChatHub().notifications((event) => {
      if (event.type === "resync") {
        reload();
        return;
      }
      const frame = event as Record<string, unknown>;
      if (event.type === "notifications_read") {
        const all = frame.all === true;
        const ids = Array.isArray(frame.ids) ? frame.ids : [];
        const now = new Date().toISOString();
        setData((page) =>
          page && {
            ...page,
            unread: all ? 0 : typeof frame.unread === "number" ? frame.unread : page.unread,
            notifications: page.notifications.map((n) => (!n.read_at && (all || ids.includes(n.id)) ? { ...n, read_at: now } : n)),
          },
        );
        return;
      }
      if (event.type === "notification" && isNotification(frame.notification)) {
        const notification = frame.notification;
        // Replies are told (a toast, a system notification) but never kept in the list.
        if (notification.kind !== "reply") {
          setData((page) =>
            page && {
              ...page,
              unread: typeof frame.unread === "number" ? frame.unread : page.unread,
              notifications: [notification, ...page.notifications.filter((n) => n.id !== notification.id)],
            },
          );
        }
        arrive.current?.(notification);
      }
    });
  }, [listening, reload, setData]);

  const markRead = useCallback(
    (id: string) => {
      const item = data?.notifications.find((n) => n.id === id);
      if (!item || item.read_at) return;
      const now = new Date().toISOString();
      setData((page) =>
        page && {
          ...page,
          unread: Math.max(0, page.unread - 1),
          notifications: page.notifications.map((n) => (n.id === id ? { ...n, read_at: now } : n)),
        },
      );
      api.markRead([id]).then(
        (answer) => setData((page) => page && { ...page, unread: answer.unread }),
        () => {},
      );
    },
    [api, data, setData],
  );

  const markAllRead = useCallback(() => {
    const now = new Date().toISOString();
    setData((page) => page && { ...page, unread: 0, notifications: page.notifications.map((n) => (n.read_at ? n : { ...n, read_at: now })) });
    api.markAllRead().catch(() => reload());
  }, [api, reload, setData]);

  const loadMore = useCallback(async () => {
    const last = data?.notifications[data.notifications.length - 1];
    if (!last || !data?.has_more || loadingMore) return;
    setLoadingMore(true);
    try {
      const older = await api.list({ limit: NOTIFICATIONS_PAGE_SIZE, before: last.created_at });
      setData((page) => {
        if (!page) return page;
        const known = new Set(page.notifications.map((n) => n.id));
        return { ...page, has_more: older.has_more, notifications: [...page.notifications, ...older.notifications.filter((n) => !known.has(n.id))] };
      });
    } catch {
      // The button stays; the user can try again.
    } finally {
      setLoadingMore(false);
    }
  }, [api, data, loadingMore, setData]);

  return {
    notifications: data?.notifications ?? [],
    unread: data?.unread ?? 0,
    loaded: data !== undefined,
    error: data === undefined ? resource.error : undefined,
    hasMore: data?.has_more ?? false,
    loadingMore,
    loadMore,
    markRead,
    markAllRead,
    reload,
  };
}
