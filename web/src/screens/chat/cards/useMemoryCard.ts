// The state of a memory card: accept, edit, undo or dismiss a memory the bot saved or suggests.
// Each card's state outlives the component, so a card redrawn after scrolling or switching
// chats shows what the user already did with it.

import { useState } from "react";
import type { ApiGroups } from "../../../lib/api/index.js";
import type { MemoryCard } from "../../../lib/chat/index.js";

export type MemoryCardState = "open" | "busy" | "accepted" | "undone" | "dismissed";
export type MemoryApi = Pick<ApiGroups["memoryApi"], "add" | "update" | "forget">;

type Memory = MemoryCard["memory"] & { replaces?: string; reason?: string };

interface Kept {
  state: Exclude<MemoryCardState, "busy">;
  content: string;
}

const kept = new Map<string, Kept>();

/** Forgets every remembered card state (a new page, or a test). */
export function resetMemoryCards(): void {
  kept.clear();
}

function cardKey(card: MemoryCard): string {
  return card.memory?.id || card.call_id || card.memory?.content || "";
}

function isNotFound(error: unknown): boolean {
  const e = error as { code?: unknown; status?: unknown } | null;
  return !!e && (e.code === "NOT_FOUND" || e.status === 404);
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "Something went wrong";
}

export function useMemoryCard(card: MemoryCard, memoryApi: MemoryApi) {
  const key = cardKey(card);
  const memory = card.memory as Memory | undefined;
  const suggestion = card.kind === "memory_suggestion";
  const [local, setLocal] = useState<Kept>(() => kept.get(key) ?? { state: "open", content: memory?.content ?? "" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const settle = (next: Kept) => {
    kept.set(key, next);
    setLocal(next);
  };

  const run = async (work: () => Promise<Kept | null>) => {
    setError(null);
    setBusy(true);
    try {
      const next = await work();
      if (next) settle(next);
    } catch (e) {
      setError(messageOf(e));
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
