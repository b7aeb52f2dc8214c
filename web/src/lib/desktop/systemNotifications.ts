// Notifications of the desktop (or of the browser), shown when the window is not in front.
import { invoke, isInShell } from "./bridge.js";

let permission: Promise<boolean> | null = null;

async function askShell(): Promise<boolean> {
  const granted = await invoke("plugin:notification|is_permission_granted");
  if (granted === true) return true;
  return (await invoke("plugin:notification|request_permission")) === "granted";
}

async function askBrowser(): Promise<boolean> {
  if (typeof Notification === "undefined") return false;
  if (Notification.permission === "granted") return true;
  if (Notification.permission === "denied") return false;
  return (await Notification.requestPermission()) === "granted";
}

/** Asked once per page; every caller shares the first answer. */
export function notificationPermission(): Promise<boolean> {
  permission ??= (isInShell() ? askShell() : askBrowser()).catch(() => false);
  return permission;
}

export async function showSystemNotification(title: string, body: string): Promise<void> {
  try {
    if (!(await notificationPermission())) return;
    if (isInShell()) await invoke("plugin:notification|notify", { title, body });
    else new Notification(title, { body });
  } catch {
    // A notification that cannot be shown is simply not shown.
  }
}

/** For tests: ask again on the next call. */
export function resetNotificationPermission(): void {
  permission = null;
}
