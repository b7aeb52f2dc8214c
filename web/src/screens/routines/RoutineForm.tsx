// The routine form: its schedule editor, time zone field and the shared bot picker, and the New
// routine dialog that creates a routine with it. The schedule rules live in lib/routines; the form's
// check and the editor's live line both judge the normalised schedule there.
import { useId, useMemo, useState, type ReactNode } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { Agent, Routine, Schedule } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import {
  browserTimeZones,
  COUNTER_FROM,
  DAY_END,
  deviceTimeZone,
  FREQUENCIES,
  instructionsLeft,
  localDate,
  NAME_LIMIT,
  newRoutineBody,
  newRoutineDraft,
  ordinal,
  scheduleLine,
  toggleWeekday,
  validateRoutineDraft,
  WEEKDAY_NAMES,
  withFrequency,
  type RoutineDraft,
  type RoutineDraftErrors,
} from "../../lib/routines/index.js";
import { Icon } from "../../ui/Icon.js";
import { Button, Chip, cx, Dialog, Notice, Switch } from "../../ui/primitives/index.js";
// The one bot picker, shared with the marketplace (its own module, so the rest of the
// marketplace is not pulled in).
import { BotPicker } from "../marketplace/BotPicker.js";
import "./routines.css";

/** Mon first, as a week reads on a calendar here. */
const WEEK_ORDER = [1, 2, 3, 4, 5, 6, 0];
const MONTH_DAYS = Array.from({ length: 31 }, (_, i) => i + 1);
const HOURS = Array.from({ length: 12 }, (_, i) => i + 1);

function FieldError({ id, children }: { id?: string; children?: ReactNode }) {
  if (!children) return null;
  return (
    <p id={id} className="vesko-routine-error" role="alert">
      {children}
    </p>
  );
}

export interface ScheduleEditorProps {
  id: string;
  value: Schedule;
  onChange: (schedule: Schedule) => void;
  error?: string;
  disabled?: boolean;
}

export function ScheduleEditor({ id, value, onChange, error, disabled = false }: ScheduleEditorProps) {
  const hourly = value.frequency === "hourly";
  const errorId = `${id}-schedule-error`;
  return (
    <fieldset className="vesko-schedule" disabled={disabled} aria-describedby={error ? errorId : undefined}>
      <legend className="vesko-visually-hidden">Schedule</legend>
      <div className="vesko-schedule-chips" role="group" aria-label="How often">
        {FREQUENCIES.map((f) => (
          <Chip key={f.id} selected={value.frequency === f.id} aria-pressed={value.frequency === f.id} onClick={() => onChange(withFrequency(value, f.id))}>
            {f.label}
          </Chip>
        ))}
      </div>
      {value.frequency === "weekly" && (
        <div className="vesko-schedule-days" role="group" aria-label="Days of the week">
          {WEEK_ORDER.map((day) => {
            const on = (value.weekdays ?? []).includes(day);
            return (
              <button key={day} type="button" aria-pressed={on} className={cx("vesko-schedule-day", on && "vesko-schedule-day-on")} onClick={() => onChange(toggleWeekday(value, day))}>
                {WEEKDAY_NAMES[day]}
              </button>
            );
          })}
        </div>
      )}
      <div className="vesko-schedule-row">
        {value.frequency === "once" && (
          <label className="vesko-schedule-field">
            On
            <input type="date" className="vk-text-input vk-text-input-md" value={value.date ?? ""} min={localDate()} onChange={(event) => onChange({ ...value, date: event.target.value })} />
          </label>
        )}
        {value.frequency === "monthly" && (
          <label className="vesko-schedule-field">
            On the
            <select className="vk-text-input vk-text-input-md" value={String(value.day_of_month ?? 1)} onChange={(event) => onChange({ ...value, day_of_month: Number(event.target.value) })}>
              {MONTH_DAYS.map((day) => (
                <option key={day} value={day}>
                  {ordinal(day)}
                </option>
              ))}
              <option value={-1}>Last day</option>
            </select>
          </label>
        )}
        {hourly && (
          <label className="vesko-schedule-field">
            Every
            <select className="vk-text-input vk-text-input-md" value={String(value.every_hours ?? 1)} onChange={(event) => onChange({ ...value, every_hours: Number(event.target.value) })}>
              {HOURS.map((n) => (
                <option key={n} value={n}>
                  {n === 1 ? "1 hour" : `${n} hours`}
                </option>
              ))}
            </select>
          </label>
        )}
        <label className="vesko-schedule-field">
          {hourly ? "From" : "At"}
          <input type="time" step={60} className="vk-text-input vk-text-input-md" value={value.time} onChange={(event) => onChange({ ...value, time: event.target.value })} />
        </label>
        {hourly && (
          <label className="vesko-schedule-field">
            Until
            <input type="time" step={60} className="vk-text-input vk-text-input-md" value={value.until ?? DAY_END} onChange={(event) => onChange({ ...value, until: event.target.value })} />
          </label>
        )}
      </div>
      <p className="vesko-schedule-line" aria-live="polite">
        <Icon name="routines" size={16} />
        <span>{scheduleLine(value)}</span>
      </p>
      <FieldError id={errorId}>{error}</FieldError>
    </fieldset>
  );
}

export interface TimeZoneFieldProps {
  id: string;
  value: string;
  onChange: (zone: string) => void;
  disabled?: boolean;
}

export function TimeZoneField({ id, value, onChange, disabled = false }: TimeZoneFieldProps) {
  const zones = useMemo(() => browserTimeZones(), []);
  const device = deviceTimeZone();
  const listId = `${id}-zones`;
  return (
    <div className="vk-field">
      <label className="vk-field-label" htmlFor={`${id}-zone`}>
        Time zone
      </label>
      <div className="vesko-zone-row">
        <input
          id={`${id}-zone`}
          className="vk-text-input vk-text-input-md"
          value={value}
          disabled={disabled}
          spellCheck={false}
          autoComplete="off"
          list={zones.length > 0 ? listId : undefined}
          onChange={(event) => onChange(event.target.value)}
        />
        {value !== device && !disabled && (
          <Button variant="secondary" size="sm" className="vesko-zone-device" onClick={() => onChange(device)}>
            {`Use this device's (${device})`}
          </Button>
        )}
      </div>
      {zones.length > 0 && (
        <datalist id={listId}>
          {zones.map((zone) => (
            <option key={zone} value={zone} />
          ))}
        </datalist>
      )}
    </div>
  );
}

export interface RoutineFormProps {
  id: string;
  draft: RoutineDraft;
  onChange: (change: Partial<RoutineDraft>) => void;
  agents: readonly Agent[];
  errors: RoutineDraftErrors;
  disabled?: boolean;
}

export function RoutineForm({ id, draft, onChange, agents, errors, disabled = false }: RoutineFormProps) {
  const left = instructionsLeft(draft.instructions);
  return (
    <div className="vesko-routine-form">
      <div className="vk-field">
        <label className="vk-field-label" htmlFor={`${id}-name`}>
          Name
        </label>
        <input
          id={`${id}-name`}
          className="vk-text-input vk-text-input-md"
          value={draft.name}
          maxLength={NAME_LIMIT}
          placeholder="Morning briefing"
          disabled={disabled}
          aria-invalid={Boolean(errors.name)}
          onChange={(event) => onChange({ name: event.target.value })}
        />
        <FieldError>{errors.name}</FieldError>
      </div>
      <div className="vk-field">
        <span className="vk-field-label">Bot</span>
        <BotPicker agents={agents} value={draft.agent_id} onChange={(agent_id) => onChange({ agent_id })} disabled={disabled} />
        <FieldError>{errors.agent_id}</FieldError>
      </div>
      <div className="vk-field">
        <div className="vesko-routine-label-row">
          <label className="vk-field-label" htmlFor={`${id}-instructions`}>
            What it does each time
          </label>
          {left < COUNTER_FROM && (
            <span className={cx("vesko-routine-counter", left < 0 && "vesko-routine-counter-over")} aria-live="polite">
              {left}
            </span>
          )}
        </div>
        <textarea
          id={`${id}-instructions`}
          className="vk-textarea"
          rows={5}
          value={draft.instructions}
          placeholder="Check my calendar and inbox, and send me one summary of what needs me today."
          disabled={disabled}
          aria-invalid={Boolean(errors.instructions)}
          onChange={(event) => onChange({ instructions: event.target.value })}
        />
        <FieldError>{errors.instructions}</FieldError>
      </div>
      <div className="vk-field">
        <span className="vk-field-label">When</span>
        <ScheduleEditor id={id} value={draft.schedule} onChange={(schedule) => onChange({ schedule })} error={errors.schedule} disabled={disabled} />
      </div>
      <div>
        <TimeZoneField id={id} value={draft.timezone} onChange={(timezone) => onChange({ timezone })} disabled={disabled} />
        <FieldError>{errors.timezone}</FieldError>
      </div>
      <div className="vesko-routine-notify">
        <div>
          <span className="vesko-routine-notify-title">Tell me when it's done</span>
          <span className="vesko-muted">Questions, approvals and failures always notify you.</span>
        </div>
        <Switch label="Tell me when it's done" checked={draft.notify_when_done} disabled={disabled} onChange={(notify_when_done) => onChange({ notify_when_done })} />
      </div>
    </div>
  );
}

type CreateRoutine = (body: ReturnType<typeof newRoutineBody>) => Promise<Routine>;

export interface NewRoutineDialogProps {
  workspaceId: string;
  agents: readonly Agent[];
  onClose: () => void;
  onCreated: (routine: Routine) => void;
  /** The call that creates it; the page's own unless a test gives another. */
  create?: CreateRoutine;
}

export function NewRoutineDialog({ workspaceId, agents, onClose, onCreated, create }: NewRoutineDialogProps) {
  const id = useId().replace(/:/g, "");
  const [draft, setDraft] = useState<RoutineDraft>(() => newRoutineDraft(agents.length === 1 ? agents[0]!.id : ""));
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const errors = tried ? validateRoutineDraft(draft) : {};

  const submit = async () => {
    if (busy) return;
    setTried(true);
    if (Object.keys(validateRoutineDraft(draft)).length > 0) return;
    setBusy(true);
    setFailure(null);
    try {
      const routine = await (create ?? ((body) => apiClient().routinesApi.create({ ...body })))(newRoutineBody(workspaceId, draft));
      onCreated(routine);
    } catch (error) {
      setFailure(errorMessage(error));
      setBusy(false);
    }
  };

  return (
    <Dialog
      label="New routine"
      onClose={onClose}
      dismissOnBackdrop={!busy}
      dismissOnEscape={!busy}
      className="vesko-routine-dialog"
      style={{ width: 600, maxWidth: "calc(100vw - 32px)", maxHeight: "88vh" }}
    >
      <form
        className="vesko-routine-dialog-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <div className="vesko-routine-dialog-head">
          <h2 className="vk-confirm-title">New routine</h2>
          <p className="vesko-muted">A job a bot does for you on a schedule, without being asked. You can stop or answer it any time.</p>
        </div>
        <div className="vesko-routine-dialog-body">
          <RoutineForm id={`new-routine-${id}`} draft={draft} onChange={(change) => setDraft((now) => ({ ...now, ...change }))} agents={agents} errors={errors} disabled={busy} />
        </div>
        <div className="vesko-routine-dialog-foot">
          {failure && <Notice tone="error">{failure}</Notice>}
          <div className="vk-confirm-actions">
            <Button variant="secondary" onClick={onClose} disabled={busy}>
              Cancel
            </Button>
            <Button type="submit" disabled={busy || agents.length === 0}>
              {busy ? "Creating…" : "Create routine"}
            </Button>
          </div>
        </div>
      </form>
    </Dialog>
  );
}
