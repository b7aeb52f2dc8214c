// Cards a reply carries besides its questions: memories saved or suggested, and pages made or
// changed.

import { useState } from "react";
import { apiClient } from "../../../lib/api/index.js";
import type { ChatCard, MemoryCard, PageCard as PageCardData } from "../../../lib/chat/index.js";
import { Icon } from "../../../ui/Icon.js";
import { useMemoryCard, type MemoryApi } from "./useMemoryCard.js";

export interface MemorySuggestionCardProps {
  bot: string;
  card: MemoryCard;
  memoryApi?: MemoryApi;
}

/** The page's memory calls, looked up only when a card makes one. */
const pageMemoryApi: MemoryApi = {
  add: (...args) => apiClient().memoryApi.add(...args),
  update: (...args) => apiClient().memoryApi.update(...args),
  forget: (...args) => apiClient().memoryApi.forget(...args),
};

export function MemorySuggestionCard({ bot, card, memoryApi }: MemorySuggestionCardProps) {
  const m = useMemoryCard(card, memoryApi ?? pageMemoryApi);
  const [editing, setEditing] = useState<string | null>(null);
  if (m.state === "dismissed") return null;
  const shared = m.memory?.shared ? " (every bot)" : "";
  const busy = m.state === "busy";
  const open = m.state === "open" || busy;
  const replaces = m.memory?.replaces_id ? m.memory.replaces : undefined;
  const head =
    m.state === "undone"
      ? "Forgotten"
      : m.state === "accepted"
        ? `Saved to memory${shared}`
        : m.suggestion
          ? m.memory?.replaces_id
            ? `${bot} suggests changing a memory`
            : `${bot} suggests remembering`
          : `Saved to memory${shared}`;

  const save = async (text: string) => {
    if (m.suggestion) await m.accept(text);
    else await m.edit(text);
    setEditing(null);
  };

  return (
    <div className="vesko-card" role="group" aria-label={m.suggestion ? "Memory suggestion" : "Saved to memory"}>
      <div className="vesko-card-head">
        <Icon name="memory" size={18} className={m.suggestion && open ? "vesko-card-icon-waiting" : undefined} />
        <span className="vesko-card-title">{head}</span>
      </div>
      {editing !== null ? (
        <div className="vesko-memory-editor">
          <textarea
            aria-label="Memory"
            rows={2}
            maxLength={500}
            autoFocus
            value={editing}
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey) {
                e.preventDefault();
                if (editing.trim() !== "" && !busy) void save(editing);
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                setEditing(null);
              }
            }}
          />
          <div className="vesko-card-buttons">
            <button type="button" className="vesko-btn vesko-btn-primary" disabled={busy || editing.trim() === ""} onClick={() => void save(editing)}>
              Save
            </button>
            <button type="button" className="vesko-btn vesko-btn-ghost" onClick={() => setEditing(null)}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <>
          <p className={m.state === "undone" ? "vesko-card-text vesko-struck" : "vesko-card-text"}>{m.content}</p>
          {m.suggestion && open && replaces && <p className="vesko-muted">Instead of: {replaces}</p>}
          {m.suggestion && open && m.memory?.reason && <p className="vesko-muted">{m.memory.reason}</p>}
        </>
      )}
      {m.error && (
        <p role="alert" className="vesko-error-line">
          {m.error}
        </p>
      )}
      {editing === null && open && (
        <div className="vesko-card-buttons">
          {m.suggestion ? (
            <>
              <button type="button" className="vesko-btn vesko-btn-primary" disabled={busy} onClick={() => void m.accept()}>
                Update
              </button>
              <button type="button" className="vesko-btn vesko-btn-secondary" disabled={busy} onClick={() => setEditing(m.content)}>
                Edit
              </button>
              <button type="button" className="vesko-btn vesko-btn-ghost" disabled={busy} onClick={m.dismiss}>
                Not now
              </button>
            </>
          ) : (
            <>
              <button type="button" className="vesko-btn vesko-btn-secondary" disabled={busy} onClick={() => void m.undo()}>
                Undo
              </button>
              <button type="button" className="vesko-btn vesko-btn-secondary" disabled={busy} onClick={() => setEditing(m.content)}>
                Edit
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}

export function PageCard({ card, onOpen }: { card: PageCardData; onOpen?: (pageId: string) => void }) {
  const page = card.page as PageCardData["page"] & { action?: string; snippet?: string };
  return (
    <div className="vesko-card vesko-page-card" role="group" aria-label={`Page: ${page.title}`}>
      <Icon name="folder" size={18} />
      <div className="vesko-page-card-text">
        <span className="vesko-muted">{page.action === "created" ? "New page" : "Page updated"}</span>
        <span className="vesko-ellipsis">{page.title}</span>
        {page.snippet && <span className="vesko-ellipsis vesko-muted">{page.snippet}</span>}
      </div>
      {onOpen && (
        <button type="button" className="vesko-btn vesko-btn-secondary" onClick={() => onOpen(page.id)}>
          Open
        </button>
      )}
    </div>
  );
}

const isPage = (card: ChatCard): card is PageCardData => card.kind === "page";

/** The cards of one reply: one card per page (the last one wins), then the memory cards. */
export function cardItems(cards: readonly ChatCard[]): { key: string; card: ChatCard }[] {
  const lastOfPage = new Map<string, number>();
  cards.forEach((card, i) => {
    if (isPage(card)) lastOfPage.set(card.page?.id ?? `#${i}`, i);
  });
  const out: { key: string; card: ChatCard }[] = [];
  cards.forEach((card, i) => {
    if (isPage(card)) {
      if (lastOfPage.get(card.page?.id ?? `#${i}`) === i) out.push({ key: card.call_id || `page-${i}`, card });
    } else {
      const memory = card as MemoryCard;
      out.push({ key: memory.call_id || memory.memory?.id || `memory-${i}`, card });
    }
  });
  return out;
}

export interface CardListProps {
  bot: string;
  cards?: readonly ChatCard[];
  onOpenPage?: (pageId: string) => void;
  memoryApi?: MemoryApi;
}

export function CardList({ bot, cards, onOpenPage, memoryApi }: CardListProps) {
  if (!cards || cards.length === 0) return null;
  return (
    <div className="vesko-card-list">
      {cardItems(cards).map(({ key, card }) =>
        isPage(card) ? (
          <PageCard key={key} card={card} onOpen={onOpenPage} />
        ) : (
          <MemorySuggestionCard key={key} bot={bot} card={card as MemoryCard} memoryApi={memoryApi} />
        ),
      )}
    </div>
  );
}
