// Settings → Notifications (which events notify you, and this computer's interface sounds) and
// Settings → Voice (the language voice chats listen for).
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { apiClient, useSession } from "../../lib/api/client.js";
import type { NotificationSettingKey, UserSettings } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { SERVICE_VOICE_API, voiceSettingsStore } from "../../lib/voice/index.js";
import { ListSkeleton, Switch } from "../../ui/primitives/index.js";
import { playUiSound, useUiSoundsSwitch } from "../../ui/sounds.js";
import { LanguageMenu } from "../voice/VoiceMenus.js";
import { LoadError, ResourceView, SettingsHeading } from "./parts.js";
import {
  NOTIFICATION_CATEGORIES,
  initialNotifications,
  notificationMap,
  notificationRefused,
  notificationSaved,
  shownNotifications,
  toggleNotification,
  type NotificationState,
} from "./PreferencesLogic.js";
import "./Preferences.css";

/** One settings row: a title and a line under it, with its control on the right. */
export function SettingRow({ title, description, children }: { title: ReactNode; description?: ReactNode; children: ReactNode }) {
  return (
    <div className="vesko-st-setting">
      <div className="vesko-st-grow">
        <p className="vesko-st-strong">{title}</p>
        {description ? <p className="vesko-st-muted">{description}</p> : null}
      </div>
      <div className="vesko-st-setting-control">{children}</div>
    </div>
  );
}

export function NotificationsTab() {
  const userId = useSession()?.user.id ?? null;
  const settings = useResource<UserSettings>(userId ? `settings:${userId}` : null, () => apiClient().userApi.settings());
  const [machine, setMachine] = useState<NotificationState | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The same state as `machine`, read synchronously by answers that settle in any order.
  const current = useRef<NotificationState | null>(null);
  const update = (next: NotificationState) => {
    current.current = next;
    setMachine(next);
  };

  const loaded = settings.data;
  useEffect(() => {
    if (!loaded) return;
    const stored = notificationMap(loaded.notifications);
    const now = current.current;
    if (!now) update(initialNotifications(stored));
    else if (Object.keys(now.pending).length === 0) update({ ...now, stored });
  }, [loaded]);

  const toggle = (key: NotificationSettingKey, value: boolean) => {
    // The switches show from the loaded settings before the effect above has made the machine;
    // a click in that moment starts it from the same settings, so it is never lost.
    const now = current.current ?? (loaded ? initialNotifications(notificationMap(loaded.notifications)) : null);
    if (!now) return;
    const { state, request, body } = toggleNotification(now, key, value);
    update(state);
    setError(null);
    apiClient().userApi.updateSettings({ notifications: body }).then(
      (answer) => {
        const next = notificationSaved(current.current!, key, request, notificationMap(answer.notifications));
        update(next);
        if (next.settled === request) settings.setData(() => answer);
      },
      (failure: unknown) => {
        update(notificationRefused(current.current!, key, request));
        setError(errorMessage(failure));
      },
    );
  };

  const shown = machine ? shownNotifications(machine) : null;
  return (
    <>
      <SettingsHeading title="Notifications" />
      {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
      <ResourceView resource={settings} loadingLabel="Loading notifications…" rows={5} render={(data) => {
        const map = shown ?? notificationMap(data.notifications);
        return (
          <div className="vesko-st-list">
            {NOTIFICATION_CATEGORIES.map((category) => (
              <SettingRow key={category.id} title={category.label}>
                <Switch label={category.label} checked={map[category.id]} onChange={(on) => toggle(category.id, on)} />
              </SettingRow>
            ))}
          </div>
        );
      }} />
      <div className="vesko-st-list">
        <SoundsToggle />
      </div>
    </>
  );
}

export function SoundsToggle() {
  const [on, setOn] = useUiSoundsSwitch();
  return (
    <SettingRow title="Sounds" description="A tick when you click, a softer one when you point at something. This computer only.">
      <Switch label="Sounds" checked={on} onChange={(next) => {
        setOn(next);
        if (next) playUiSound("click");
      }} />
    </SettingRow>
  );
}

export function VoiceTab() {
  // The one store every voice chat reads too, so a change here is what the next voice chat uses.
  const store = voiceSettingsStore(SERVICE_VOICE_API);
  const voice = useSyncExternalStore(store.subscribe, store.get, store.get);
  return (
    <>
      <SettingsHeading title="Voice" />
      {voice.error ? <p role="alert" className="vesko-st-error">{voice.error}</p> : null}
      {voice.loaded && voice.loadError !== null ? (
        <LoadError error={voice.loadError} onRetry={() => void store.reload()} />
      ) : voice.loaded ? (
        <div className="vesko-st-list">
          <SettingRow title="Language you speak"
            description="What voice chats listen for, with every bot. Auto detects Hindi and English; picking your language is faster and more accurate.">
            <LanguageMenu value={voice.settings.language || "auto"} options={voice.options} loaded onChange={(code) => void store.setLanguage(code)} />
          </SettingRow>
        </div>
      ) : (
        <ListSkeleton rows={1} label="Loading voice settings…" />
      )}
      <p className="vesko-st-muted">Each bot's voice is picked in its voice chat, at the top of the voice panel.</p>
    </>
  );
}
