// The marketplace section: its side menu of tabs beside the tab's page.
import type { Workspace } from "../../lib/api/records.js";
import { AppsCatalog } from "../apps/index.js";
import { SectionNav } from "../settings/parts.js";
import type { MarketplaceTab } from "../shell/history.js";
import { marketplaceTabs } from "../shell/sections.js";
import { BotsCatalog, useCatalogState } from "./BotsCatalog.js";
import { SkillsTab } from "./SkillsTab.js";


export interface MarketplaceScreenProps {
  workspace: Workspace;
  tab: MarketplaceTab;
  onTabChange(tab: MarketplaceTab): void;
  onHired(agentId: string): void;
}

export function MarketplaceNav({ active, onSelect }: { active: MarketplaceTab; onSelect(tab: MarketplaceTab): void }) {
  return <SectionNav section="marketplace" title="Marketplace" tabs={marketplaceTabs} active={active} onSelect={onSelect} />;
}

export function MarketplaceScreen({ workspace, tab, onTabChange, onHired }: MarketplaceScreenProps) {
  // Held here: the Bots tab's filters last while the section is shown, across its other tabs.
  const catalog = useCatalogState();
  return (
    <div className="vesko-mk-layout">
      <MarketplaceNav active={tab} onSelect={onTabChange} />
      <div className="vesko-mk-main">
        {tab === "bots" ? <BotsCatalog workspace={workspace} onHired={onHired} state={catalog} /> : tab === "skills" ? <SkillsTab /> : <AppsCatalog workspace={workspace} />}
      </div>
    </div>
  );
}
