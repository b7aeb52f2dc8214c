// The voice settings shared by every bot and every mounted voice hook: the language the user
// speaks and each bot's voice. Loaded once per API; a change shows at once, is saved, and when
// the service refuses it returns to the stored value with the error's sentence.

import { onSessionReset } from "../api/session.js";
import { errorMessage } from "../api/texts.js";

export interface VoiceLanguage {
  code: string;
  name: string;
}

export interface VoiceChoice {
  id: string;
  name: string;
  language: string;
  language_name: string;
  gender: string;
}

export interface VoiceChoices {
  languages: VoiceLanguage[];
  voices: VoiceChoice[];
}

export interface VoiceSettingsValue {
  language: string;
  voices: Record<string, string>;
}

export interface VoiceSettingsApi {
  settings(): Promise<{ language?: string; voices?: Record<string, string> }>;
  options(): Promise<{ languages?: unknown[]; voices?: unknown[] }>;
  saveSettings(body: { language: string } | { voices: Record<string, string | null> }): Promise<unknown>;
}

export interface VoiceSettingsSnapshot {
  loaded: boolean;
  settings: VoiceSettingsValue;
  options: VoiceChoices;
  /** The sentence of the last refused change, until the next change. */
  error: string | null;
  /**
   * Why the stored settings could not be loaded (null once they are). A voice chat goes on with
   * Auto meanwhile; the Voice settings tab shows the failure with a way to try again.
   */
  loadError: unknown;
}

const NO_OPTIONS: VoiceChoices = { languages: [], voices: [] };

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** Options as the service sends them; entries without a code or id are dropped. */
export function readVoiceChoices(raw: { languages?: unknown[]; voices?: unknown[] } | null | undefined): VoiceChoices {
  const record = (v: unknown) => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});
  const languages = (raw?.languages ?? []).map(record).flatMap((l) => {
    const code = text(l.code);
    return code ? [{ code, name: text(l.name) || text(l.language_name) || code }] : [];
  });
  const voices = (raw?.voices ?? []).map(record).flatMap((v) => {
    const id = text(v.id);
    return id
      ? [{ id, name: text(v.name) || id, language: text(v.language), language_name: text(v.language_name) || text(v.language), gender: text(v.gender) }]
      : [];
  });
  return { languages, voices };
}

export class VoiceSettingsStore {
  private snapshot: VoiceSettingsSnapshot = {
    loaded: false,
    settings: { language: "auto", voices: {} },
    options: NO_OPTIONS,
    error: null,
    loadError: null,
  };
  private readonly listeners = new Set<() => void>();
  private loading: Promise<void> | null = null;
  // The value each setting has on the service, to return to when a change is refused.
  private stored: VoiceSettingsValue = { language: "auto", voices: {} };
  private changes = 0;

  constructor(private readonly api: VoiceSettingsApi) {}

  get = (): VoiceSettingsSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    void this.load();
    return () => this.listeners.delete(listener);
  };

  load(): Promise<void> {
    let failure: unknown = null;
    this.loading ??= Promise.all([
      this.api.settings().catch((error: unknown) => {
        failure = error ?? new Error("The voice settings could not be loaded.");
        return null;
      }),
      this.api.options().catch(() => null),
    ]).then(([settings, options]) => {
      const value: VoiceSettingsValue = {
        language: text(settings?.language) || "auto",
        voices: { ...(settings?.voices ?? {}) },
      };
      this.stored = value;
      // A change made while loading wins over what was loaded.
      this.set({
        loaded: true,
        settings: this.changes === 0 ? value : this.snapshot.settings,
        options: readVoiceChoices(options),
        loadError: failure,
      });
    });
    return this.loading;
  }

  /** Loads again after a failed load; nothing happens while a load runs or once it worked. */
  reload(): Promise<void> {
    if (!this.snapshot.loaded || this.snapshot.loadError === null) return this.loading ?? this.load();
    this.loading = null;
    this.set({ loaded: false, loadError: null });
    return this.load();
  }

  setLanguage(code: string): Promise<void> {
    const change = ++this.changes;
    this.set({ settings: { ...this.snapshot.settings, language: code }, error: null });
    return this.api.saveSettings({ language: code }).then(
      () => {
        this.stored = { ...this.stored, language: code };
      },
      (error: unknown) => {
        if (change !== this.changes) return;
        this.set({ settings: { ...this.snapshot.settings, language: this.stored.language }, error: errorMessage(error) });
      },
    );
  }

  setVoice(botId: string, voiceId: string | null): Promise<void> {
    const change = ++this.changes;
    this.set({ settings: { ...this.snapshot.settings, voices: withVoice(this.snapshot.settings.voices, botId, voiceId) }, error: null });
    return this.api.saveSettings({ voices: { [botId]: voiceId } }).then(
      () => {
        this.stored = { ...this.stored, voices: withVoice(this.stored.voices, botId, voiceId) };
      },
      (error: unknown) => {
        if (change !== this.changes) return;
        const back = this.stored.voices[botId] ?? null;
        this.set({ settings: { ...this.snapshot.settings, voices: withVoice(this.snapshot.settings.voices, botId, back) }, error: errorMessage(error) });
      },
    );
  }

  private set(change: Partial<VoiceSettingsSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    this.listeners.forEach((l) => l());
  }
}

function withVoice(voices: Record<string, string>, botId: string, voiceId: string | null): Record<string, string> {
  const next = { ...voices };
  if (voiceId) next[botId] = voiceId;
  else delete next[botId];
  return next;
}

let stores = new WeakMap<VoiceSettingsApi, VoiceSettingsStore>();
// The settings are the signed-in user's: the next login loads its own.
onSessionReset(() => {
  stores = new WeakMap();
});

/** The one settings store of an API, shared by every hook that uses it. */
export function voiceSettingsStore(api: VoiceSettingsApi): VoiceSettingsStore {
  let store = stores.get(api);
  if (!store) {
    store = new VoiceSettingsStore(api);
    stores.set(api, store);
  }
  return store;
}
