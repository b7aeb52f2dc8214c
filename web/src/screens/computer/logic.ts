// What the computer screens show, worked out apart from the views so it can be tested alone.
import type { ComputerStatus, ComputerTab } from "../../lib/api/records.js";
import { failureSentence } from "../../lib/api/texts.js";

export interface FileEntry {
  name: string;
  path: string;
  dir: boolean;
  size: number;
  modified: string;
}

/** "<n> B" below 1 KB, else KB or MB with one decimal always shown. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** The path bar: "Workspace" for the root, then one crumb per folder segment. */
export function pathCrumbs(folder: string): Array<{ label: string; path: string }> {
  const crumbs = [{ label: "Workspace", path: "/" }];
  let path = "";
  for (const segment of folder.split("/").filter(Boolean)) {
    path += `/${segment}`;
    crumbs.push({ label: segment, path });
  }
  return crumbs;
}

/** A file listing as the service gives it; anything that is not an entry is left out. */
export function fileEntries(value: unknown): FileEntry[] {
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is FileEntry => typeof entry === "object" && entry !== null && typeof (entry as FileEntry).path === "string");
}

export const isOwnTab = (tab: ComputerTab) => tab.owner === "user";
export const inControl = (tab: ComputerTab) => tab.controller === "user";

/** The host of a URL, the URL itself when it cannot be parsed. */
export function hostOf(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

/** The card's second line: the title, else the URL's host, else "Blank page". */
export function tabHeadline(tab: ComputerTab): string {
  if (tab.title) return tab.title;
  if (tab.url && tab.url !== "about:blank") return hostOf(tab.url);
  return "Blank page";
}

/** "<label> · <short>" when the tab has a short label. */
export function tabOwnerLabel(tab: ComputerTab): string {
  return tab.short ? `${tab.label} · ${tab.short}` : tab.label;
}

/** The tab view's line under the title: whose tab it is, then its URL unless blank. */
export function tabViewSubtitle(tab: ComputerTab): string {
  const whose = isOwnTab(tab) ? "Your tab" : `${tab.label}'s tab${tab.short ? ` · ${tab.short}` : ""}`;
  return tab.url && tab.url !== "about:blank" ? `${whose} · ${tab.url}` : whose;
}

/** The tabs a bot owns, most recently active first. */
export function botTabs(status: ComputerStatus | null | undefined, botId: string): ComputerTab[] {
  const when = (tab: ComputerTab) => Date.parse(tab.last_active) || 0;
  return (status?.tabs ?? []).filter((tab) => tab.owner === botId).sort((a, b) => when(b) - when(a));
}

/** Bots working: distinct owners of bots' tabs; with you: bots' tabs the user controls. */
export function computerCounts(status: ComputerStatus): { working: number; withYou: number } {
  const botTabs = status.tabs.filter((tab) => !isOwnTab(tab));
  return { working: new Set(botTabs.map((tab) => tab.owner)).size, withYou: botTabs.filter(inControl).length };
}

export const workingLabel = (n: number) => `${n} ${n === 1 ? "bot" : "bots"} working`;

export const OFF_STATES: Record<string, { title: string; text: string }> = {
  starting: { title: "Your computer is starting", text: "This takes about a minute. Your files and browser sign-ins come back as you left them." },
  offline: { title: "Computers are off", text: "Computers are switched off in this environment. Your files and browser sign-ins are kept." },
  off: { title: "Your computer is off", text: "It starts by itself when a bot needs it. Your files and browser sign-ins are kept while it's off." },
};

export const offState = (state: string) => OFF_STATES[state] ?? OFF_STATES.off!;

/** The sentence of a failure, as the computer screens show it. */
export const failureText = failureSentence;
