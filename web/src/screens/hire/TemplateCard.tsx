// A ready-made bot to pick, in the builder's list and on onboarding's hire step.
import type { MarketplaceTemplate } from "../../lib/api/records.js";
import { BotAvatar, OptionCard, parseBotLook, Pill, RadioDot } from "../../ui/index.js";
import { hiresLabel } from "../builder/builderLogic.js";

export function TemplateCard({ template, selected, onSelect, showCheck = true }: {
  template: MarketplaceTemplate;
  selected: boolean;
  onSelect(): void;
  showCheck?: boolean;
}) {
  const look = parseBotLook(template.icon);
  return (
    <OptionCard selected={selected} onClick={onSelect} className="vesko-t-card" aria-label={template.name}>
      <BotAvatar bot={look?.character ?? "chief"} size={40} state={selected ? "talking" : "ready"} />
      <span className="vesko-t-text">
        <span className="vesko-w-option-title">{template.name}</span>
        <span className="vesko-t-meta">
          {template.category ? <Pill size="sm">{template.category.name}</Pill> : null}
          <span>{hiresLabel(template.install_count)}</span>
        </span>
        <span className="vesko-t-desc">{template.description || template.title}</span>
      </span>
      {showCheck ? <RadioDot checked={selected} /> : null}
    </OptionCard>
  );
}
