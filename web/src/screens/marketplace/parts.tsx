// Pieces the marketplace's pages and dialogs share: a radio group of option cards, the category
// chips of a listing, the template's avatar, and the list of versions.
import type { ReactNode } from "react";
import type { MarketplaceTemplate } from "../../lib/api/records.js";
import { useResource } from "../../lib/api/useResource.js";
import { apiClient } from "../../lib/api/client.js";
import { formatLongDate } from "../../lib/format/dates.js";
import { BotAvatar, Chip, lookColour, OptionCard, parseBotLook, RadioDot, type BotAvatarProps } from "../../ui/index.js";
import { templateCharacter } from "./logic.js";
import "./marketplace.css";

export function OptionRadios<Id extends string>({ label, options, value, onChange, disabled }: {
  label: string;
  options: ReadonlyArray<{ id: Id; label: string; detail?: string }>;
  value: Id | null;
  onChange(id: Id): void;
  disabled?: boolean;
}) {
  return (
    <div role="radiogroup" aria-label={label} className="vesko-mk-options">
      <p className="vesko-mk-label">{label}</p>
      {options.map((option) => (
        <OptionCard key={option.id} role="radio" aria-checked={value === option.id} aria-pressed={undefined} selected={value === option.id}
          disabled={disabled} onClick={() => onChange(option.id)} className="vesko-mk-option">
          <RadioDot checked={value === option.id} />
          <span className="vesko-mk-option-text">
            <span className="vesko-mk-option-title">{option.label}</span>
            {option.detail ? <span className="vesko-mk-muted">{option.detail}</span> : null}
          </span>
        </OptionCard>
      ))}
    </div>
  );
}

interface Category {
  id: string;
  key: string;
  name: string;
}

/** One chip per marketplace category (nothing when there are none); the chosen chip clears the choice. */
export function CategoryChips({ value, onChange, disabled }: { value: string | null; onChange(id: string | null): void; disabled?: boolean }) {
  const { data } = useResource<Category[]>("marketplace-categories", () => apiClient().marketplaceApi.categories() as Promise<Category[]>);
  if (!data || data.length === 0) return null;
  return (
    <div role="group" aria-label="Category" className="vesko-mk-field">
      <p className="vesko-mk-label">Category</p>
      <div className="vesko-mk-chips">
        {data.map((category) => (
          <Chip key={category.id} aria-pressed={value === category.id} selected={value === category.id} disabled={disabled}
            onClick={() => onChange(value === category.id ? null : category.id)}>
            {category.name}
          </Chip>
        ))}
      </div>
    </div>
  );
}

export function TemplateAvatar({ template, size, state = "ready", still = false }: {
  template: Pick<MarketplaceTemplate, "icon">;
  size: number;
  state?: BotAvatarProps["state"];
  still?: boolean;
}) {
  const look = parseBotLook(template.icon);
  return <BotAvatar bot={templateCharacter(template)} tint={look ? lookColour(look) : undefined} size={size} state={state} still={still} />;
}

export function VersionList({ versions }: { versions: ReadonlyArray<{ version: number; changelog: string; published_at: string }> }) {
  return (
    <ul className="vesko-mk-versions">
      {versions.map((entry) => (
        <li key={entry.version}>
          <span className="vesko-mk-strong">v{entry.version}</span>
          <span className="vesko-mk-grow">{entry.changelog || "No notes"}</span>
          <span className="vesko-mk-muted">{formatLongDate(entry.published_at)}</span>
        </li>
      ))}
    </ul>
  );
}

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="vesko-mk-section" aria-label={title}>
      <h3 className="vesko-mk-section-title">{title}</h3>
      {children}
    </section>
  );
}
