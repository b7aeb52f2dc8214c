// The Files tab of a bot chat: what the user and the bot shared, with delete.

import { useEffect, useRef, useState } from "react";
import { apiClient, useResource, type ApiGroups } from "../../lib/api/index.js";
import { Icon } from "../../ui/Icon.js";
import { ConfirmDialog, ListSkeleton, Tooltip } from "../../ui/primitives/index.js";
import { formatFileSize, uploadErrorText } from "../../lib/files/index.js";
import { FileCard } from "../../ui/files/index.js";

type ListedFile = { id: string; name: string; size: number; mime: string; source?: string; expired?: boolean; created_at?: string };
type FilesApi = Pick<ApiGroups["chatFilesApi"], "list" | "remove">;

export interface ChatFilesPanelProps {
  botId: string;
  botName: string;
  refreshKey: number;
  filesApi?: FilesApi;
}

function dateText(iso: string | undefined): string {
  if (!iso) return "";
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
}

export function ChatFilesPanel({ botId, botName, refreshKey, filesApi }: ChatFilesPanelProps) {
  const api = () => filesApi ?? apiClient().chatFilesApi;
  const files = useResource<ListedFile[]>(`chat-files:${botId}`, async () => (await api().list({ agentId: botId })) as ListedFile[]);
  // A sent message or a finished reply may have added files: look again, keeping the list shown.
  const reload = files.reload;
  const seen = useRef(refreshKey);
  useEffect(() => {
    if (seen.current === refreshKey) return;
    seen.current = refreshKey;
    reload();
  }, [refreshKey, reload]);
  const [asking, setAsking] = useState<ListedFile | null>(null);

  if (!files.data) {
    if (files.error) return <p role="alert" className="vesko-error-line">{uploadErrorText(files.error)}</p>;
    return <ListSkeleton rows={3} label="Loading files…" />;
  }
  if (files.data.length === 0) {
    return (
      <p className="vesko-muted">
        No files in this chat yet. Attach one to a message, or ask {botName} to make you a spreadsheet, a document or a report.
      </p>
    );
  }

  // The dialog shows a refusal itself and stays open; it closes after a success.
  const remove = async () => {
    if (!asking) return;
    const id = asking.id;
    await api().remove(id);
    files.setData((list) => list?.filter((f) => f.id !== id));
    setAsking(null);
  };

  const section = (title: string, list: ListedFile[]) =>
    list.length === 0 ? null : (
      <section key={title} aria-label={title}>
        <h3 className="vesko-panel-heading">{title}</h3>
        <ul className="vesko-file-list">
          {list.map((file) => (
            <li key={file.id} className={file.expired ? "vesko-file-row vesko-file-expired" : "vesko-file-row"}>
              {file.expired ? (
                <>
                  <Icon name="file" size={16} />
                  <span className="vesko-ellipsis">{file.name}</span>
                  <span className="vesko-muted">Deleted after its time ({formatFileSize(file.size)})</span>
                </>
              ) : (
                <FileCard file={file} />
              )}
              <span className="vesko-sr-only">{dateText(file.created_at)}</span>
              <Tooltip label="Delete">
                <button type="button" aria-label={`Delete ${file.name}`} onClick={() => setAsking(file)}>
                  <Icon name="close" size={14} />
                </button>
              </Tooltip>
            </li>
          ))}
        </ul>
      </section>
    );

  return (
    <div className="vesko-chat-files">
      {section("From you", files.data.filter((f) => f.source !== "bot"))}
      {section(`From ${botName}`, files.data.filter((f) => f.source === "bot"))}
      {asking && (
        <ConfirmDialog
          title={`Delete ${asking.name}?`}
          text="It goes from this chat and can't be opened from its message any more. This can't be undone."
          confirmLabel="Delete file"
          busyLabel="Deleting…"
          onConfirm={remove}
          onClose={() => setAsking(null)}
        />
      )}
    </div>
  );
}
