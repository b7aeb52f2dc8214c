// The official templates of a list, in its four states.
import type { MarketplaceTemplate } from "../../lib/api/records.js";
import type { Resource } from "../../lib/api/useResource.js";
import { errorMessage } from "../../lib/api/texts.js";
import { Button } from "../../ui/index.js";
import { TemplateCard } from "./TemplateCard.js";

export function TemplateGrid({ list, loading, empty, isChosen, onChoose, showCheck = true }: {
  list: Resource<{ templates: MarketplaceTemplate[] }>;
  loading: React.ReactNode;
  empty: string;
  isChosen(template: MarketplaceTemplate): boolean;
  onChoose(template: MarketplaceTemplate): void;
  showCheck?: boolean;
}) {
  const templates = list.data?.templates;
  if (!templates && list.error) {
    return (
      <div role="alert" className="vesko-w-row">
        <p className="vesko-w-error">{errorMessage(list.error)}</p>
        <Button size="sm" variant="outline" onClick={list.reload}>Try again</Button>
      </div>
    );
  }
  if (!templates) return <>{loading}</>;
  if (templates.length === 0) return <p className="vesko-w-note">{empty}</p>;
  return (
    <div className="vesko-w-grid">
      {templates.map((template) => (
        <TemplateCard key={template.id} template={template} selected={isChosen(template)} showCheck={showCheck} onSelect={() => onChoose(template)} />
      ))}
    </div>
  );
}
