// What a bot remembers about the user: the list, editing and forgetting one item, and wiping
// it all.

import { useEffect, useState, type KeyboardEvent } from "react";
import { errorMessage, useResource, type ApiGroups, type MemoryItem } from "../../lib/api/index.js";
import { formatLongDate } from "../../lib/format/dates.js";
import { Icon } from "../../ui/Icon.js";
import { Button, ConfirmDialog, ListSkeleton } from "../../ui/primitives/index.js";
import { ErrorLine } from "../common/parts.js";
import { useSave } from "../crew/SpaceDialogs.js";

export const MEMORY_EDIT_MAX = 500;
const SOURCE_LABELS: Record<string, string> = { ASSISTANT: "Learned in chat", USER: "Written by you", SYSTEM: "Added by Vesko" };

export function memorySourceLabel(source: string): string {
  return SOURCE_LABELS[source] ?? source;
}

type MemoryApi = Pick<ApiGroups["agentsApi"], "memory" | "updateMemory" | "forgetMemory" | "wipeMemory">;

export function MemoryPage({ botId, botName, agentsApi }: { botId: string; botName: string; agentsApi: MemoryApi }) {
  const [refresh, setRefresh] = useState(0);
  const [wiping, setWiping] = useState(false);
  return (
    <div className="vesko-profile-page">
      <MemoryList key={`${botId}:${refresh}`} botId={botId} botName={botName} refresh={refresh} agentsApi={agentsApi} />
      <div>
        <Button variant="secondary" onClick={() => setWiping(true)}>Wipe its memory of you</Button>
      </div>
      {wiping && (
        <ConfirmDialog
          title={`Wipe ${botName}'s memory of you?`}
          text={`${botName} forgets everything it saved about you. Your chats stay, and other people's memories with this bot aren't touched.`}
          confirmLabel="Wipe memory"
          busyLabel="Wiping…"
          onConfirm={async () => {
            await agentsApi.wipeMemory(botId);
            setWiping(false);
            setRefresh((n) => n + 1);
          }}
          onClose={() => setWiping(false)}
        />
      )}
    </div>
  );
}

function MemoryList({ botId, botName, refresh, agentsApi }: { botId: string; botName: string; refresh: number; agentsApi: MemoryApi }) {
  const loaded = useResource<MemoryItem[]>(`agent-memory:${botId}:${refresh}`, () => agentsApi.memory(botId));
  // The answer is copied once; edits and forgets change the copy.
  const [items, setItems] = useState<MemoryItem[] | null>(null);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  // One item at a time is busy; `save` keeps the busy flag and the failure's sentence.
  const save = useSave();
  const [busy, setBusy] = useState<string | null>(null);
  useEffect(() => {
    if (items === null && loaded.data) setItems(loaded.data);
  }, [items, loaded.data]);

  const run = async (id: string, work: () => Promise<void>) => {
    setBusy(id);
    await save.run(work);
    setBusy(null);
  };
  const saveEdit = (item: MemoryItem) => {
    if (!editing || editing.text.trim() === "") return;
    if (editing.text === item.content) {
      setEditing(null);
      return;
    }
    const text = editing.text;
    void run(item.id, async () => {
      const answer = await agentsApi.updateMemory(botId, item.id, text);
      setItems((list) => list?.map((m) => (m.id === item.id ? answer : m)) ?? null);
      setEditing(null);
    });
  };
  const forget = (item: MemoryItem) =>
    void run(item.id, async () => {
      await agentsApi.forgetMemory(botId, item.id);
      setItems((list) => list?.filter((m) => m.id !== item.id) ?? null);
    });

  const body = () => {
    if (!items) {
      if (loaded.error) {
        return (
          <>
            <ErrorLine>{errorMessage(loaded.error)}</ErrorLine>
            <Button variant="secondary" onClick={loaded.reload}>Try again</Button>
          </>
        );
      }
      return <ListSkeleton rows={3} label="Loading memory…" />;
    }
    if (items.length === 0) return <p className="vesko-muted">Nothing yet. As you chat, {botName} saves things worth remembering, like your preferences and deadlines.</p>;
    return (
      <ul className="vesko-profile-memories">
        {items.map((item) => {
          const edit = editing?.id === item.id ? editing : null;
          const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
            if (event.key === "Enter" && !event.shiftKey) {
              event.preventDefault();
              saveEdit(item);
            } else if (event.key === "Escape") {
              event.stopPropagation();
              setEditing(null);
            }
          };
          return (
            <li key={item.id} className="vesko-profile-memory">
              <Icon name="memory" size={16} />
              <div className="vesko-profile-memory-text">
                {edit ? (
                  <textarea aria-label="Edit memory" autoFocus maxLength={MEMORY_EDIT_MAX} value={edit.text} onChange={(event) => setEditing({ id: item.id, text: event.target.value })} onKeyDown={onKeyDown} />
                ) : (
                  <span>{item.content}</span>
                )}
                <span className="vesko-muted">
                  {memorySourceLabel(item.source)} · {formatLongDate(item.updated_at)}
                </span>
                <span className="vesko-profile-memory-actions">
                  {edit ? (
                    <>
                      <Button size="sm" disabled={busy !== null || edit.text.trim() === ""} onClick={() => saveEdit(item)}>{busy === item.id ? "Saving…" : "Save"}</Button>
                      <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => setEditing(null)}>Cancel</Button>
                    </>
                  ) : (
                    <>
                      <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => setEditing({ id: item.id, text: item.content })}>Edit</Button>
                      <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => forget(item)}>Forget</Button>
                    </>
                  )}
                </span>
              </div>
            </li>
          );
        })}
      </ul>
    );
  };

  return (
    <section className="vesko-profile-section" aria-label="Memory">
      <h3 className="vesko-tools-title">Memory</h3>
      <p className="vesko-muted">What {botName} remembers about you from your chats. Only you see these. Edit or forget anything.</p>
      {body()}
      {save.error && <ErrorLine>{save.error}</ErrorLine>}
    </section>
  );
}
