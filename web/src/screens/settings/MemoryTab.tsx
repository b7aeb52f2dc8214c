// Settings → Memory: what the workspace's bots remember about the user, the memory every bot
// shares and each bot's own, with search, edit, forget and forget all.
import { useEffect, useState, type FormEvent } from "react";
import { apiClient } from "../../lib/api/client.js";
import type { MemoryItem, Workspace } from "../../lib/api/records.js";
import { errorMessage } from "../../lib/api/texts.js";
import { useResource } from "../../lib/api/useResource.js";
import { CrewAvatar } from "../../ui/mascot/CrewAvatar.js";
import { Button, ConfirmDialog, SearchField, TextArea, TextField } from "../../ui/primitives/index.js";
import { ResourceView, SettingsHeading } from "./parts.js";
import "./Preferences.css";

export const MEMORY_SEARCH_DELAY_MS = 300;
const SHARED_MAX = 500;

export interface BotMemories {
  agent_id: string;
  name: string;
  title?: string | null;
  icon?: string | null;
  memories: MemoryItem[];
}

export interface MemoryOverview {
  shared: MemoryItem[];
  bots: BotMemories[];
}

export const memoryCount = (n: number) => `${n} ${n === 1 ? "memory" : "memories"}`;

/** Merges an item's new fields wherever it is listed, or (with `null`) drops it everywhere. */
export function replaceMemory(overview: MemoryOverview, id: string, next: Partial<MemoryItem> | null): MemoryOverview {
  const apply = (items: MemoryItem[]) =>
    next === null ? items.filter((item) => item.id !== id) : items.map((item) => (item.id === id ? { ...item, ...next } : item));
  return { shared: apply(overview.shared), bots: overview.bots.map((bot) => ({ ...bot, memories: apply(bot.memories) })) };
}

function useSettledText(text: string, delay: number): string {
  const [settled, setSettled] = useState(text.trim());
  useEffect(() => {
    const timer = setTimeout(() => setSettled(text.trim()), delay);
    return () => clearTimeout(timer);
  }, [text, delay]);
  return settled;
}

type Wipe = { kind: "shared" } | { kind: "bot"; bot: BotMemories };

export function MemoryTab({ workspace }: { workspace: Workspace }) {
  const api = apiClient().memoryApi;
  const [typed, setTyped] = useState("");
  const search = useSettledText(typed, MEMORY_SEARCH_DELAY_MS);
  const overview = useResource<MemoryOverview>(`memory:${workspace.id}:${search}`,
    async () => (await api.overview(workspace.id, search)) as unknown as MemoryOverview);
  const [error, setError] = useState<string | null>(null);
  const [busyItem, setBusyItem] = useState<string | null>(null);
  const [wiping, setWiping] = useState<Wipe | null>(null);
  const searching = search !== "";

  const itemAction = async (id: string, action: () => Promise<Partial<MemoryItem> | null>) => {
    setBusyItem(id);
    setError(null);
    try {
      const next = await action();
      overview.setData((now) => (now ? replaceMemory(now, id, next) : now));
      return true;
    } catch (failure) {
      setError(errorMessage(failure));
      return false;
    } finally {
      setBusyItem(null);
    }
  };
  const save = (item: MemoryItem, content: string) => itemAction(item.id, () => api.update(item.id, content.trim()));
  const forget = (item: MemoryItem) => itemAction(item.id, async () => (await api.forget(item.id), null));

  return (
    <>
      <SettingsHeading title="Memory"
        subtitle={`What your bots in ${workspace.name} remember about you, from your chats. Only you see these. Edit or forget anything; a bot also shows a card in the chat whenever it saves something.`} />
      <SearchField placeholder="Search memory" aria-label="Search memory" value={typed} onChange={(event) => setTyped(event.target.value)} />
      {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
      <ResourceView resource={overview} loadingLabel="Loading memory…" render={(data) => (
        <>
          <section className="vesko-st-stack" aria-label="Shared with every bot">
            <div className="vesko-st-row">
              <div className="vesko-st-grow">
                <h2 className="vesko-st-section-title">Every bot</h2>
                <p className="vesko-st-muted">Things all your bots here know, like your name, role and how you like answers.</p>
              </div>
              {!searching && data.shared.length > 0 ? <Button size="sm" variant="danger" onClick={() => setWiping({ kind: "shared" })}>Forget all</Button> : null}
            </div>
            {!searching ? (
              <AddSharedForm onAdd={async (content) => {
                const item = await api.addShared(workspace.id, content);
                overview.setData((now) => (now ? { ...now, shared: [item, ...now.shared] } : now));
              }} />
            ) : null}
            <MemoryList items={data.shared} empty={searching ? "Nothing shared matches." : "Nothing shared yet."} busyItem={busyItem} onSave={save} onForget={forget} />
          </section>
          {data.bots.map((bot) => (
            <section key={bot.agent_id} className="vesko-st-stack" aria-label={bot.name}>
              <div className="vesko-st-row">
                {bot.icon ? <CrewAvatar color={bot.icon} size={32} /> : null}
                <div className="vesko-st-grow">
                  <h2 className="vesko-st-section-title">{bot.name}</h2>
                  <p className="vesko-st-muted">{bot.title ?? ""}{bot.memories.length > 0 ? ` · ${memoryCount(bot.memories.length)}` : ""}</p>
                </div>
                {!searching && bot.memories.length > 0 ? <Button size="sm" variant="danger" onClick={() => setWiping({ kind: "bot", bot })}>Forget all</Button> : null}
              </div>
              <MemoryList items={bot.memories} busyItem={busyItem} onSave={save} onForget={forget}
                empty={searching ? "Nothing matches." : `Nothing yet. As you chat, ${bot.name} saves things worth remembering.`} />
            </section>
          ))}
        </>
      )} />
      {wiping ? (
        <ConfirmDialog
          title={wiping.kind === "bot" ? `Forget everything ${wiping.bot.name} remembers?` : "Forget everything every bot shares?"}
          text={wiping.kind === "bot"
            ? `${wiping.bot.name} starts over knowing nothing about you from your chats. This can't be undone.`
            : "Your bots here stop knowing what they shared about you. Each bot's own memories stay. This can't be undone."}
          confirmLabel="Forget all"
          busyLabel="Forgetting…"
          onClose={() => setWiping(null)}
          onConfirm={async () => {
            if (wiping.kind === "bot") {
              await api.wipeBot(wiping.bot.agent_id);
              overview.setData((now) => (now ? { ...now, bots: now.bots.map((bot) => (bot.agent_id === wiping.bot.agent_id ? { ...bot, memories: [] } : bot)) } : now));
            } else {
              await api.wipeShared(workspace.id);
              overview.setData((now) => (now ? { ...now, shared: [] } : now));
            }
            setWiping(null);
          }}
        />
      ) : null}
    </>
  );
}

function AddSharedForm({ onAdd }: { onAdd(content: string): Promise<void> }) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const content = text.trim();
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!content || busy) return;
    setBusy(true);
    setError(null);
    try {
      await onAdd(content);
      setText("");
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <form className="vesko-st-inline-form" onSubmit={(event) => void submit(event)}>
        <TextField className="vesko-st-grow" aria-label="Add something every bot should know" placeholder="Add something every bot should know"
          maxLength={SHARED_MAX} value={text} onChange={(event) => setText(event.target.value)} />
        <Button type="submit" disabled={!content || busy}>{busy ? "Adding…" : "Add"}</Button>
      </form>
      {error ? <p role="alert" className="vesko-st-error">{error}</p> : null}
    </>
  );
}

function MemoryList({ items, empty, busyItem, onSave, onForget }: {
  items: MemoryItem[]; empty: string; busyItem: string | null;
  onSave(item: MemoryItem, content: string): Promise<boolean>; onForget(item: MemoryItem): Promise<boolean>;
}) {
  if (items.length === 0) return <p className="vesko-st-muted">{empty}</p>;
  return (
    <div className="vesko-st-list">
      {items.map((item) => <MemoryRow key={item.id} item={item} busy={busyItem === item.id} onSave={onSave} onForget={onForget} />)}
    </div>
  );
}

export function MemoryRow({ item, busy, onSave, onForget }: {
  item: MemoryItem; busy: boolean; onSave(item: MemoryItem, content: string): Promise<boolean>; onForget(item: MemoryItem): Promise<boolean>;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  if (draft !== null) {
    const changed = draft.trim() !== "" && draft.trim() !== item.content;
    return (
      <div className="vesko-st-memory" role="group" aria-label="Edit memory">
        <TextArea aria-label="Memory" value={draft} rows={3} autoFocus disabled={busy} onChange={(event) => setDraft(event.target.value)} />
        <div className="vesko-st-actions">
          <Button size="sm" disabled={busy || !changed} onClick={() => void onSave(item, draft).then((done) => done && setDraft(null))}>{busy ? "Saving…" : "Save"}</Button>
          <Button size="sm" variant="secondary" disabled={busy} onClick={() => setDraft(null)}>Cancel</Button>
        </div>
      </div>
    );
  }
  return (
    <div className="vesko-st-memory vesko-st-memory-row" role="group" aria-label={item.content}>
      <p className="vesko-st-grow vesko-st-memory-text">{item.content}</p>
      <div className="vesko-st-actions">
        <Button size="sm" variant="outline" disabled={busy} onClick={() => setDraft(item.content)}>Edit</Button>
        <Button size="sm" variant="outline" disabled={busy} onClick={() => void onForget(item)}>{busy ? "Forgetting…" : "Forget"}</Button>
      </div>
    </div>
  );
}
