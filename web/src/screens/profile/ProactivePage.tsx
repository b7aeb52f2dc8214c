// What a bot does on its own: the switch, what it watches and how often a day at most.

import { useState } from "react";
import { errorMessage, useResource, type ApiGroups, type ProactiveSettings, type ProactiveWatch } from "../../lib/api/index.js";
import { Button, ListSkeleton, Switch } from "../../ui/primitives/index.js";
import { ErrorLine } from "../common/parts.js";
import { useSave } from "../crew/SpaceDialogs.js";

export const WATCH_KINDS: { kind: ProactiveWatch; label: string; hint: string }[] = [
  { kind: "calendar", label: "Calendar", hint: "Through its connected calendar app, read only" },
  { kind: "email", label: "Email", hint: "Through its connected mail app, read only" },
  { kind: "deadlines", label: "Deadlines", hint: "Dates in your routines and what you told it" },
  { kind: "routines", label: "Routines", hint: "Runs that failed or wait on you" },
];
export const DAILY_CAP = { min: 1, max: 10 } as const;

/** The watch list with `kind` ticked or unticked, in the fixed kind order. */
export function watchAfter(watch: readonly ProactiveWatch[], kind: ProactiveWatch, on: boolean): ProactiveWatch[] {
  return WATCH_KINDS.map((w) => w.kind).filter((k) => (k === kind ? on : watch.includes(k)));
}

export function clampCap(cap: number): number {
  return Math.min(DAILY_CAP.max, Math.max(DAILY_CAP.min, Math.round(cap)));
}

function deviceTimeZone(): string | undefined {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || undefined;
  } catch {
    return undefined;
  }
}

type ProactiveApi = Pick<ApiGroups["proactiveApi"], "get" | "update">;

export function ProactivePage({ botId, botName, proactiveApi }: { botId: string; botName: string; proactiveApi: ProactiveApi }) {
  const loaded = useResource<ProactiveSettings>(`proactive:${botId}`, () => proactiveApi.get(botId));
  const [saved, setSaved] = useState<ProactiveSettings | null>(null);
  const save = useSave();
  const saving = save.busy;
  const shown = saved ?? loaded.data;

  if (!shown) {
    return loaded.error ? <ErrorLine>{errorMessage(loaded.error)}</ErrorLine> : <ListSkeleton rows={3} label="Loading its proactive settings" />;
  }

  // The whole settings go with every change; the answer replaces what is shown.
  const change = (next: Pick<ProactiveSettings, "enabled" | "watch" | "daily_cap">) =>
    save.run(async () => {
      const timezone = deviceTimeZone();
      const answer = await proactiveApi.update(botId, { enabled: next.enabled, watch: next.watch, daily_cap: next.daily_cap, ...(timezone ? { timezone } : {}) });
      setSaved(answer);
      loaded.setData(() => answer);
    });
  const off = !shown.enabled;
  const cap = shown.daily_cap;
  const setCap = (value: number) => void change({ ...shown, daily_cap: clampCap(value) });

  return (
    <div className="vesko-profile-page">
      <section className="vesko-profile-box vesko-profile-card" aria-label="Proactive">
        <div className="vesko-tools-row">
          <div className="vesko-tools-text">
            <strong>Proactive</strong>
            <span className="vesko-muted">Looks about once an hour in the daytime and starts on what needs doing, or asks you first before changing, sending or buying anything. Counts toward your usage.</span>
          </div>
          <Switch checked={shown.enabled} label={`Let ${botName} start on things by itself`} disabled={saving} onChange={(enabled) => void change({ ...shown, enabled })} />
        </div>
      </section>
      <section className={off ? "vesko-profile-section vesko-profile-dim" : "vesko-profile-section"} aria-label="What to watch">
        <h3 className="vesko-profile-heading">What to watch</h3>
        <div className="vesko-profile-box">
          {WATCH_KINDS.map((w) => (
            <label key={w.kind} className="vesko-profile-row">
              <input type="checkbox" checked={shown.watch.includes(w.kind)} disabled={saving || off} onChange={(event) => void change({ ...shown, watch: watchAfter(shown.watch, w.kind, event.target.checked) })} />
              <span className="vesko-tools-text">
                <span>{w.label}</span>
                <span className="vesko-muted">{w.hint}</span>
              </span>
            </label>
          ))}
        </div>
      </section>
      <section className={off ? "vesko-profile-section vesko-profile-dim" : "vesko-profile-section"} aria-label="At most a day">
        <h3 className="vesko-profile-heading">At most a day</h3>
        <div className="vesko-profile-box vesko-profile-row">
          <span className="vesko-profile-label">
            {cap === 1 ? "1 time" : `${cap} times`} <span className="vesko-muted">{shown.runs_today} today</span>
          </span>
          <Button size="sm" variant="secondary" aria-label="Fewer times a day" disabled={saving || off || cap <= DAILY_CAP.min} onClick={() => setCap(cap - 1)}>−</Button>
          <Button size="sm" variant="secondary" aria-label="More times a day" disabled={saving || off || cap >= DAILY_CAP.max} onClick={() => setCap(cap + 1)}>+</Button>
        </div>
      </section>
      {save.error && <ErrorLine>{save.error}</ErrorLine>}
    </div>
  );
}
