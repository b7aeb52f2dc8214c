// The dashboard's sections and tabs, in rail and menu order.
import type { IconName } from "../../ui/Icon.js";
import type { MarketplaceTab, Section, SettingsTab } from "./history.js";

export interface Entry<Id extends string> {
  id: Id;
  label: string;
  icon: IconName;
}

export const mainSections: ReadonlyArray<Entry<Section>> = [
  { id: "crew", label: "Crew", icon: "crew" },
  { id: "approvals", label: "Approvals", icon: "approvals" },
  { id: "computers", label: "Computers", icon: "computer" },
  { id: "routines", label: "Routines", icon: "routines" },
  { id: "audit", label: "Audit", icon: "audit" },
];

export const footerSections: ReadonlyArray<Entry<Section>> = [
  { id: "marketplace", label: "Marketplace", icon: "marketplace" },
  { id: "settings", label: "Settings", icon: "settings" },
];

export const marketplaceTabs: ReadonlyArray<Entry<MarketplaceTab>> = [
  { id: "bots", label: "Bots", icon: "crew" },
  { id: "skills", label: "Skills", icon: "skills" },
  { id: "mcp", label: "MCP", icon: "apps" },
];

export const settingsTabs: ReadonlyArray<Entry<SettingsTab>> = [
  { id: "profile", label: "Profile", icon: "profile" },
  { id: "members", label: "Members", icon: "crew" },
  { id: "workspaces", label: "Workspaces", icon: "apps" },
  { id: "integrations", label: "Slack and Teams", icon: "send" },
  { id: "templates", label: "Published bots", icon: "globe" },
  { id: "billing", label: "Plan and billing", icon: "billing" },
  { id: "usage", label: "Usage", icon: "routines" },
  { id: "model-keys", label: "Model keys", icon: "memory" },
  { id: "security", label: "Security and SSO", icon: "audit" },
  { id: "notifications", label: "Notifications", icon: "bell" },
  { id: "voice", label: "Voice", icon: "mic" },
  { id: "memory", label: "Memory", icon: "memory" },
  { id: "about", label: "About", icon: "help" },
];

export const sectionEntry = (id: Section) => [...mainSections, ...footerSections].find((entry) => entry.id === id)!;

/** The name of the section's list column, for the Collapse and Open buttons. */
export const COLUMN_NAMES: Partial<Record<Section, string>> = {
  crew: "crew list",
  approvals: "approvals list",
  marketplace: "marketplace menu",
  settings: "settings menu",
};

// Addresses of the help centre and the support mailbox: build settings, with these defaults.
const env: Record<string, unknown> | undefined = import.meta.env;
const setting = (name: string, fallback: string) => {
  const value = env?.[name];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
};
export const HELP_CENTER_URL = setting("VITE_VESKO_HELP_URL", "https://vesko.app/help");
export const SUPPORT_MAIL_URL = `mailto:${setting("VITE_VESKO_SUPPORT_EMAIL", "support@vesko.app")}`;
