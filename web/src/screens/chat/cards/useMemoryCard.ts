// The state of a memory card: accept, edit, undo or dismiss a memory the bot saved or suggests.
// Each card's state outlives the component, so a card redrawn after scrolling or switching
// chats shows what the user already did with it; what the user settled (a suggestion dismissed,
// accepted or forgotten) is also kept in the page's local storage, so the chat history loaded
// after a restart does not offer it again.

import { useState } from "react";
import { errorMessage, type ApiGroups } from "../../../lib/api/index.js";
import type { MemoryCard } from "../../../lib/chat/index.js";

export type MemoryCardState = "open" | "busy" | "accepted" | "undone" | "dismissed";
export type MemoryApi = Pick<ApiGroups["memoryApi"], "add" | "update" | "forget">;

type Memory = MemoryCard["memory"] & { replaces?: string; reason?: string };

interface Kept {
  state: Exclude<MemoryCardState, "busy">;
  content: string;
}

/** Where the settled cards are kept across reloads, and how many of the newest are kept. */
export const MEMORY_CARDS_STORAGE_KEY = "vesko.memoryCards";
export const MEMORY_CARDS_KEPT = 200;

const SETTLED: ReadonlySet<string> = new Set(["accepted", "undone", "dismissed"]);

let kept: Map<string, Kept> | null = null;

function stored(): Map<string, Kept> {
  const out = new Map<string, Kept>();
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(MEMORY_CARDS_STORAGE_KEY) ?? "[]");
    if (!Array.isArray(parsed)) return out;
    for (const entry of parsed) {
      if (!Array.isArray(entry) || typeof entry[0] !== "string") continue;
      const value = entry[1] as Partial<Kept> | null;
      if (value && SETTLED.has(String(value.state)) && typeof value.content === "string") out.set(entry[0], { state: value.state!, content: value.content });
    }
  } catch {
    // Unreadable storage keeps nothing from earlier pages.
  }
  return out;
}

function keptCards(): Map<string, Kept> {
  kept ??= stored();
  return kept;
}

function remember(key: string, next: Kept): void {
  const cards = keptCards();
  // Newest last, so the oldest go first once there are more than the storage keeps.
  cards.delete(key);
  cards.set(key, next);
  try {
    const settled = [...cards].filter(([, value]) => SETTLED.has(value.state)).slice(-MEMORY_CARDS_KEPT);
    localStorage.setItem(MEMORY_CARDS_STORAGE_KEY, JSON.stringify(settled));
  } catch {
    // Without storage the state lasts for this page only.
  }
}

/** Forgets the card states of this page; a new page (or a test) reads the stored ones again. */
export function resetMemoryCards(): void {
  kept = null;
}

function cardKey(card: MemoryCard): string {
  return card.memory?.id || card.call_id || card.memory?.content || "";
}

function isNotFound(error: unknown): boolean {
  const e = error as { code?: unknown; status?: unknown } | null;
  return !!e && (e.code === "NOT_FOUND" || e.status === 404);
}


export function useMemoryCard(card: MemoryCard, memoryApi: MemoryApi) {
  const key = cardKey(card);
  const memory = card.memory as Memory | undefined;
  const suggestion = card.kind === "memory_suggestion";
  const [local, setLocal] = useState<Kept>(() => (key ? keptCards().get(key) : undefined) ?? { state: "open", content: memory?.content ?? "" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const settle = (next: Kept) => {
    if (key) remember(key, next);
    setLocal(next);
  };

  const run = async (work: () => Promise<Kept | null>) => {
    setError(null);
    setBusy(true);
    try {
      const next = await work();
      if (next) settle(next);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const savedId = !suggestion && memory?.id ? memory.id : null;

  return {
    state: (busy ? "busy" : local.state) as MemoryCardState,
    content: local.content,
    error,
    suggestion,
    memory,
    undo: () =>
      run(async () => {
        if (savedId) {
          try {
            await memoryApi.forget(savedId);
          } catch (e) {
            if (!isNotFound(e)) throw e;
          }
        }
        return { state: "undone", content: local.content };
      }),
    edit: (text: string) =>
      run(async () => {
        const content = text.trim();
        if (!savedId) return { state: local.state, content };
        const answer = await memoryApi.update(savedId, content);
        return { state: local.state, content: answer.content };
      }),
    accept: (text: string = local.content) =>
      run(async () => {
        const content = text.trim();
        if (!memory) return { state: "accepted", content };
        if (memory.replaces_id) {
          try {
            const answer = await memoryApi.update(memory.replaces_id, content);
            return { state: "accepted", content: answer.content };
          } catch (e) {
            // The memory it would replace is gone: add it as a new one instead.
            if (!isNotFound(e)) throw e;
          }
        }
        const answer = await memoryApi.add(memory.agent_id ?? "", memory.shared ? { content, shared: true } : { content });
        return { state: "accepted", content: answer.content };
      }),
    dismiss: () => settle({ state: "dismissed", content: local.content }),
  };
}
