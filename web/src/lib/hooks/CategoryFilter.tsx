// The marketplace's category pills, shared by the marketplace, the bot builder and onboarding.

import type { CSSProperties } from "react";
import { apiClient } from "../api/client.js";
import type { ApiGroups } from "../api/groups.js";
import { useResource } from "../api/useResource.js";

interface Category {
  key: string;
  name: string;
}

export interface CategoryFilterProps {
  value: string;
  onChange: (value: string) => void;
  /** For tests; the page's own marketplace API otherwise. */
  api?: Pick<ApiGroups["marketplaceApi"], "categories">;
}

const group: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 6 };

function pill(selected: boolean): CSSProperties {
  return {
    border: "1px solid var(--vesko-line)",
    borderRadius: 999,
    padding: "4px 12px",
    font: "inherit",
    cursor: "pointer",
    background: selected ? "var(--vesko-primary)" : "var(--vesko-surface)",
    color: selected ? "var(--vesko-on-primary)" : "var(--vesko-text)",
  };
}

export function CategoryFilter({ value, onChange, api }: CategoryFilterProps) {
  const { data } = useResource<Category[]>("marketplace-categories", () => (api ?? apiClient().marketplaceApi).categories());
  const categories = data ?? [];
  if (categories.length === 0) return null;
  const options = [{ key: "", name: "All" }, ...categories];
  return (
    <div role="group" aria-label="Filter by category" style={group}>
      {options.map((category) => (
        <button
          key={category.key || "all"}
          type="button"
          aria-pressed={value === category.key}
          style={pill(value === category.key)}
          onClick={() => onChange(category.key)}
        >
          {category.name}
        </button>
      ))}
    </div>
  );
}
