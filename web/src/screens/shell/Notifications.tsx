// The bell menu and the toasts of the dashboard.
import { useEffect } from "react";
import type { UserNotification } from "../../lib/api/records.js";
import { formatListTime } from "../../lib/format/dates.js";
import { badgeCount, notificationIcon, notificationTone, TOAST_LIFETIME_MS } from "../../lib/notifications/index.js";
import { Icon } from "../../ui/Icon.js";
import { Menu, menuTrigger, Tooltip, useMenu } from "../../ui/primitives/index.js";

export function CountBadge({ count }: { count: number }) {
  if (count <= 0) return null;
  return <span className="vesko-s-badge" aria-hidden="true">{badgeCount(count)}</span>;
}

function KindBubble({ kind, size = 32 }: { kind: string; size?: number }) {
  return (
    <span className="vesko-s-bubble" data-tone={notificationTone(kind)} style={{ width: size, height: size }}>
      <Icon name={notificationIcon(kind)} size={size / 2} />
    </span>
  );
}

export function NotificationItem({ notification, onOpen }: { notification: UserNotification; onOpen(): void }) {
  const unread = !notification.read_at;
  return (
    <button type="button" role="menuitem" className="vk-menu-item vesko-s-note" onClick={onOpen}>
      <KindBubble kind={notification.kind} />
      <span className="vesko-s-note-text">
        <span className="vesko-s-note-head">
          <span className="vesko-s-note-title" data-unread={unread ? "" : undefined}>{notification.title}</span>
          <span className="vesko-s-note-time">{formatListTime(notification.created_at)}</span>
        </span>
        <span className="vesko-s-note-body">{notification.body}</span>
      </span>
      {unread && <span className="vesko-s-dot" role="img" aria-label="Unread" />}
    </button>
  );
}

export interface NotificationsMenuProps {
  notifications: readonly UserNotification[];
  unread: number;
  loaded: boolean;
  error: unknown;
  hasMore: boolean;
  loadingMore: boolean;
  loadMore(): void;
  markAllRead(): void;
  onOpen(notification: UserNotification): void;
}

export function NotificationsMenu({ notifications, unread, loaded, error, hasMore, loadingMore, loadMore, markAllRead, onOpen }: NotificationsMenuProps) {
  const menu = useMenu({ placement: "below-end" });
  return (
    <>
      <Tooltip label="Notifications" disabled={menu.open}>
        <button type="button" className="vesko-s-icon-button" data-open={menu.open ? "" : undefined}
          aria-label={unread > 0 ? `Notifications, ${unread} unread` : "Notifications"}
          {...menuTrigger(menu)} style={{ width: 30, height: 30 }}>
          <Icon name="bell" size={18} />
          <CountBadge count={unread} />
        </button>
      </Tooltip>
      <Menu menu={menu} label="Notifications" className="vesko-s-notes">
        <div className="vesko-s-notes-head">
          <strong>Notifications</strong>
          {unread > 0 && <button type="button" className="vesko-s-link" onClick={markAllRead}>Mark all read</button>}
        </div>
        {error && !loaded ? (
          <p className="vesko-s-muted">Couldn't load notifications.</p>
        ) : !loaded ? (
          <p className="vesko-s-muted">Loading…</p>
        ) : notifications.length === 0 ? (
          <p className="vesko-s-muted">Nothing yet. You'll hear here when a bot needs you, gets stuck or sends its summary.</p>
        ) : (
          notifications.map((notification) => (
            <NotificationItem key={notification.id} notification={notification} onOpen={() => menu.choose(() => onOpen(notification))} />
          ))
        )}
        {hasMore && (
          <button type="button" className="vesko-s-link" disabled={loadingMore} onClick={loadMore}>
            {loadingMore ? "Loading…" : "Show older"}
          </button>
        )}
      </Menu>
    </>
  );
}

function Toast({ notification, onOpen, onDismiss }: { notification: UserNotification; onOpen(): void; onDismiss(): void }) {
  useEffect(() => {
    const timer = setTimeout(onDismiss, TOAST_LIFETIME_MS);
    return () => clearTimeout(timer);
    // Each toast keeps the time it appeared with; a re-render does not restart it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div className="vesko-s-toast" role="status">
      <button type="button" className="vesko-s-toast-main" onClick={onOpen}>
        <KindBubble kind={notification.kind} size={28} />
        <span className="vesko-s-note-text">
          <span className="vesko-s-note-title">{notification.title}</span>
          <span className="vesko-s-note-body">{notification.body}</span>
        </span>
      </button>
      <button type="button" className="vesko-s-icon-button" aria-label="Dismiss" onClick={onDismiss}>
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}

export function NotificationToasts({ toasts, onOpen, onDismiss }: { toasts: readonly UserNotification[]; onOpen(n: UserNotification): void; onDismiss(id: string): void }) {
  return (
    <div className="vesko-s-toasts" aria-live="polite">
      {toasts.map((toast) => (
        <Toast key={toast.id} notification={toast} onOpen={() => onOpen(toast)} onDismiss={() => onDismiss(toast.id)} />
      ))}
    </div>
  );
}
