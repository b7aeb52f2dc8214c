// Settings → Model keys (sample data): the workspace's own keys for the model providers. Only
// a key's provider and its last four characters are ever kept; the key typed into the form lives
// in the field alone and goes with the form.
import { useRef, useState, type FormEvent } from "react";
import type { Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { formatShortDate } from "../../lib/format/dates.js";
import { Button, Chip, ConfirmDialog, InitialsTile, PasswordField } from "../../ui/primitives/index.js";
import { ResourceView, SettingsHeading } from "./parts.js";
import { MODEL_KEY_MIN, MODEL_KEY_PROVIDERS, providerName, sampleStore, type ModelKey, type ModelKeyProvider } from "./SecuritySample.js";
import "./Preferences.css";

export const isManagerRole = (workspace: Pick<Workspace, "role">) => workspace.role === "OWNER" || workspace.role === "ADMIN";

/** The provider the form starts on: the first without a key, else the first of all. */
export function presetProvider(taken: readonly string[]): ModelKeyProvider {
  return MODEL_KEY_PROVIDERS.find((provider) => !taken.includes(provider.id))?.id ?? "anthropic";
}

export function ModelKeysTab({ workspace }: { workspace: Workspace }) {
  const store = sampleStore();
  const keys = useResource<ModelKey[]>(`model-keys:${workspace.id}`, () => store.keys(workspace.id));
  const manages = isManagerRole(workspace);
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<ModelKey | null>(null);

  return (
    <>
      <SettingsHeading title="Model keys" sample
        subtitle="Bots use Vesko's models by default. Add your own key and the provider bills you directly; computer hours stay on your plan."
        actions={manages && !adding ? <Button size="sm" onClick={() => setAdding(true)}>Add key</Button> : undefined} />
      <ResourceView resource={keys} loadingLabel="Loading model keys…" render={(list) => (
        <>
          {adding ? (
            <AddModelKeyForm taken={list.map((key) => key.provider)} onCancel={() => setAdding(false)}
              onAdd={async (provider, key) => {
                const next = await store.addKey(workspace.id, provider, key);
                keys.setData(() => next);
                setAdding(false);
              }} />
          ) : null}
          {list.length === 0 && !adding ? <p className="vesko-st-muted">No keys yet. Bots run on Vesko's models.</p> : null}
          {list.length > 0 ? (
            <div className="vesko-st-list">
              {list.map((key) => (
                <div key={key.id} className="vesko-st-member" role="group" aria-label={`${providerName(key.provider)} key`}>
                  <InitialsTile initials={providerName(key.provider).charAt(0)} size="md" />
                  <div className="vesko-st-member-text">
                    <p className="vesko-st-member-name">{providerName(key.provider)}</p>
                    <p className="vesko-st-muted vesko-st-figures">••••{key.last4} · added {formatShortDate(key.addedAt)}</p>
                  </div>
                  {manages ? <Button size="sm" variant="outline" onClick={() => setRemoving(key)}>Remove</Button> : null}
                </div>
              ))}
            </div>
          ) : null}
        </>
      )} />
      {!manages ? <p className="vesko-st-muted">Only owners and admins can add or remove keys.</p> : null}
      {removing ? (
        <ConfirmDialog
          title={`Remove the ${providerName(removing.provider)} key?`}
          confirmLabel="Remove key"
          busyLabel="Removing…"
          text="Bots that used it switch back to Vesko's models straight away."
          onClose={() => setRemoving(null)}
          onConfirm={async () => {
            const next = await store.removeKey(workspace.id, removing.id);
            keys.setData(() => next);
            setRemoving(null);
          }}
        />
      ) : null}
    </>
  );
}

export function AddModelKeyForm({ taken, onAdd, onCancel }: {
  taken: readonly string[]; onAdd(provider: ModelKeyProvider, key: string): Promise<void>; onCancel(): void;
}) {
  const [provider, setProvider] = useState<ModelKeyProvider>(() => presetProvider(taken));
  // The key stays in the field only; the form keeps whether it is long enough.
  const field = useRef<HTMLInputElement>(null);
  const [longEnough, setLongEnough] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const chosen = MODEL_KEY_PROVIDERS.find((entry) => entry.id === provider)!;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const key = field.current?.value.trim() ?? "";
    if (busy || key.length < MODEL_KEY_MIN) return;
    setBusy(true);
    setError(null);
    try {
      await onAdd(provider, key);
    } catch (failure) {
      setError(errorMessage(failure));
      setBusy(false);
    }
  };

  return (
    <form className="vesko-st-card vesko-st-card-body" aria-label="Add a model key" onSubmit={(event) => void submit(event)}>
      <div className="vesko-st-stack">
        <p className="vesko-st-strong" id="model-key-provider">Provider</p>
        <div className="vesko-st-chips vesko-st-wrap" role="radiogroup" aria-labelledby="model-key-provider">
          {MODEL_KEY_PROVIDERS.map((entry) => (
            <Chip key={entry.id} role="radio" aria-checked={provider === entry.id} selected={provider === entry.id} onClick={() => setProvider(entry.id)}>{entry.name}</Chip>
          ))}
        </div>
        {taken.includes(provider) ? <p className="vesko-st-muted">This replaces the {chosen.name} key you added before.</p> : null}
      </div>
      <PasswordField label="API key" autoComplete="off" spellCheck={false} placeholder={chosen.placeholder} disabled={busy}
        onChange={(event) => setLongEnough(event.target.value.trim().length >= MODEL_KEY_MIN)} {...{ ref: field }} />
      {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
      <div className="vesko-st-actions">
        <Button type="submit" disabled={busy || !longEnough}>{busy ? "Adding…" : "Add key"}</Button>
        <Button variant="secondary" disabled={busy} onClick={onCancel}>Cancel</Button>
      </div>
    </form>
  );
}
