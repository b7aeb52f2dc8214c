// The command palette's rows and their search.
import type { IconName } from "../../ui/Icon.js";
import { formatShortcut } from "./shortcuts.js";

export type CommandGroup = "Actions" | "Go to" | "Bots";

export interface PaletteBot {
  id: string;
  name: string;
  role: string;
  expression?: string | null;
  color?: string;
}

export interface PaletteCommand {
  id: string;
  group: CommandGroup;
  label: string;
  hint?: string;
  icon?: IconName;
  bot?: PaletteBot;
  run(): void;
}

export type PaletteSection = "approvals" | "computers" | "routines" | "audit" | "settings";
export type MarketplaceTab = "bots" | "skills" | "mcp";

export interface PaletteActions {
  togglePaused(): void;
  watch(botId: string): void;
  section(section: PaletteSection): void;
  marketplace(tab: MarketplaceTab): void;
  talkTo(botId: string): void;
}

export function paletteCommands({ bots, paused, approvalsCount, actions }: { bots: readonly PaletteBot[]; paused: boolean; approvalsCount: number; actions: PaletteActions }): PaletteCommand[] {
  const commands: PaletteCommand[] = [
    { id: "pause-all", group: "Actions", label: paused ? "Resume all bots" : "Pause all bots", hint: formatShortcut("p", { shift: true }), icon: "pause", run: actions.togglePaused },
  ];
  const watched = bots.find((bot) => bot.expression === "working") ?? bots[0];
  if (watched) commands.push({ id: "watch", group: "Actions", label: `Watch ${watched.name}'s computer`, icon: "watch", run: () => actions.watch(watched.id) });
  commands.push(
    { id: "teach", group: "Actions", label: "Teach a new skill", icon: "record", run: () => actions.marketplace("skills") },
    { id: "go-approvals", group: "Go to", label: "Approvals", ...(approvalsCount > 0 ? { hint: `${approvalsCount} waiting` } : {}), icon: "approvals", run: () => actions.section("approvals") },
    { id: "go-computers", group: "Go to", label: "Computers", icon: "computer", run: () => actions.section("computers") },
    { id: "go-routines", group: "Go to", label: "Routines", icon: "routines", run: () => actions.section("routines") },
    { id: "go-marketplace", group: "Go to", label: "Marketplace", icon: "marketplace", run: () => actions.marketplace("bots") },
    { id: "go-skills", group: "Go to", label: "Skills", icon: "skills", run: () => actions.marketplace("skills") },
    { id: "go-apps", group: "Go to", label: "MCP apps", icon: "apps", run: () => actions.marketplace("mcp") },
    { id: "go-audit", group: "Go to", label: "Audit log", icon: "audit", run: () => actions.section("audit") },
    { id: "go-settings", group: "Go to", label: "Settings", icon: "settings", run: () => actions.section("settings") },
  );
  for (const bot of bots) {
    commands.push({ id: `bot-${bot.id}`, group: "Bots", label: `Talk to ${bot.name}`, hint: bot.role, bot, run: () => actions.talkTo(bot.id) });
  }
  return commands;
}

export function filterCommands<C extends Pick<PaletteCommand, "group" | "label" | "hint">>(commands: readonly C[], query: string): C[] {
  const wanted = query.trim().toLowerCase();
  if (wanted.startsWith("@")) {
    const name = wanted.slice(1);
    return commands.filter((c) => c.group === "Bots" && c.label.toLowerCase().includes(name));
  }
  if (wanted === "") return [...commands];
  return commands.filter((c) => c.label.toLowerCase().includes(wanted) || (c.hint ?? "").toLowerCase().includes(wanted));
}
