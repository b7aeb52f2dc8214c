// The bot's model: a button with the current name and a searchable menu of the catalogue.

import { useEffect, useState } from "react";
import { apiClient, errorMessage, useResource, type ModelCatalog } from "../../lib/api/index.js";
import { Icon } from "../../ui/Icon.js";
import { Menu, menuTrigger, useMenu } from "../../ui/primitives/index.js";

export interface ModelPickerProps {
  value: string;
  onChange: (key: string) => Promise<unknown>;
  disabled?: boolean;
  placement?: "above-end" | "below-end";
  /** For tests; the page loads the catalogue through its client. */
  load?: () => Promise<ModelCatalog>;
}

export interface ModelGroup {
  provider: string;
  models: ModelCatalog["models"];
}

/** The name shown for a key: "Auto", the catalogue name, else the key itself. */
export function modelName(key: string, catalog: ModelCatalog | undefined): string {
  if (key === "" || key === "auto") return "Auto";
  return catalog?.models.find((m) => m.key === key)?.name ?? key;
}

/** The models matching the query, grouped by provider in the order providers first appear. */
export function modelGroups(catalog: ModelCatalog, query: string): { auto: boolean; groups: ModelGroup[] } {
  const q = query.trim().toLowerCase();
  const groups: ModelGroup[] = [];
  for (const model of catalog.models) {
    if (q && !model.name.toLowerCase().includes(q) && !model.provider_name.toLowerCase().includes(q)) continue;
    let group = groups.find((g) => g.provider === model.provider_name);
    if (!group) groups.push((group = { provider: model.provider_name, models: [] }));
    group.models.push(model);
  }
  return { auto: q === "" || "auto".includes(q), groups };
}

export function ModelPicker({ value, onChange, disabled = false, placement = "above-end", load }: ModelPickerProps) {
  const models = useResource<ModelCatalog>("ai-models", load ?? (async () => apiClient().aiApi.models()), { persist: true });
  const menu = useMenu({ placement, focusItem: false });
  const { open } = menu;
  const [query, setQuery] = useState("");
  const [saving, setSaving] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const current = value || "auto";
  const name = modelName(current, models.data);

  // However the menu closes, it opens again with an empty search and no error.
  useEffect(() => {
    if (open) return;
    setQuery("");
    setError(null);
  }, [open]);

  const close = () => menu.close();

  const choose = async (key: string) => {
    if (key === current) {
      close();
      return;
    }
    setSaving(key);
    setError(null);
    try {
      await onChange(key);
      close();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(null);
    }
  };

  const entry = (key: string, label: string, side?: string) => {
    const checked = key === current;
    return (
      <li key={key}>
        <button type="button" role="menuitemradio" aria-checked={checked} disabled={saving !== null} onClick={() => void choose(key)}>
          <span className={checked ? "vesko-radio vesko-radio-on" : "vesko-radio"} aria-hidden="true" />
          <span>{saving === key ? "Saving…" : label}</span>
          {side && <span className="vesko-muted">{side}</span>}
        </button>
      </li>
    );
  };

  const found = models.data ? modelGroups(models.data, query) : null;
  const autoName = models.data?.auto?.model?.name;

  // Home and End keep their meaning inside the search field.
  const onKeyDown = (event: React.KeyboardEvent<HTMLElement>) => {
    if ((event.key === "Home" || event.key === "End") && event.target instanceof HTMLInputElement) return;
    menu.onKeyDown(event);
  };

  return (
    <div className="vesko-model-picker">
      <button
        type="button"
        className="vesko-model-button"
        aria-label={`Model: ${name}`}
        {...menuTrigger(menu)}
        disabled={disabled}
      >
        <Icon name="memory" size={16} />
        <span className="vesko-ellipsis" style={{ maxWidth: 180 }}>
          {name}
        </span>
        {!disabled && <Icon name="chevron-down" size={14} />}
      </button>
      <Menu menu={{ ...menu, onKeyDown }} label="Models" width={320} className="vesko-model-menu">
          <input type="search" aria-label="Search models" placeholder="Search models" autoFocus value={query} onChange={(e) => setQuery(e.target.value)} />
          {!models.data ? (
            models.error ? (
              <p role="alert" className="vesko-error-line">
                {errorMessage(models.error)}
              </p>
            ) : (
              <p className="vesko-muted vesko-shimmer" aria-busy="true">
                Loading models…
              </p>
            )
          ) : (
            <ul>
              {found?.auto && entry("auto", "Auto", autoName ? `Now ${autoName}` : "Vesko picks")}
              {found?.groups.map((group) => (
                <li key={group.provider} role="group" aria-label={group.provider}>
                  <div className="vesko-menu-heading">{group.provider}</div>
                  <ul>{group.models.map((m) => entry(m.key, m.name))}</ul>
                </li>
              ))}
              {found && !found.auto && found.groups.length === 0 && <li className="vesko-muted">No model matches.</li>}
            </ul>
          )}
          {error && (
            <p role="alert" className="vesko-error-line">
              {error}
            </p>
          )}
      </Menu>
    </div>
  );
}
