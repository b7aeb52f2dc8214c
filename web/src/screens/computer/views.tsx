// The reusable views of the workspace computer: the file browser, a tab's card, the full tab
// view with take-over and hand-back, the small live thumbnail and the live/held dot.
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { apiClient, type ComputerStatus, type ComputerTab } from "../../lib/api/index.js";
import { createPoller, downloadComputerFile, type Poller, joinComputerPath, uploadComputerFile } from "../../lib/computer/index.js";
import { Button, cx, IconButton, StatusBadge, Tooltip } from "../../ui/primitives/index.js";
import { botColour } from "../../ui/mascot/characters.js";
import { BotFace } from "../chat/BotFace.js";
import { Icon } from "../../ui/Icon.js";
import { ScreenView, type ScreenHandle } from "../../ui/computer/index.js";
import { useAction } from "../hire/useAction.js";
import {
  botTabs,
  failureText,
  fileEntries,
  formatSize,
  inControl,
  isOwnTab,
  pathCrumbs,
  tabHeadline,
  tabOwnerLabel,
  tabViewSubtitle,
  type FileEntry,
} from "./logic.js";
import { LiveDot } from "./status.js";
import "./computer.css";

const FILES_POLL_MS = 4000;

/**
 * An action on what a poller shows: busy while it runs and until the poller's load after it
 * has been shown (so a button cannot be pressed again on the old state), and a failure's raw
 * message stays until the next action.
 */
export function usePolledAction(poller: { current: Poller | null }) {
  const { busy, error, setError, run } = useAction(failureText);
  const act = (work: () => Promise<unknown>) =>
    run(async () => {
      try {
        await work();
      } finally {
        await poller.current?.refresh();
      }
    });
  return { busy, error, setError, act };
}

export { LiveDot };

export interface FileBrowserProps {
  orgId: string;
  /** The calls the browser makes; the page's own unless a test gives others. */
  files?: {
    list: (org: string, path: string) => Promise<unknown>;
    makeFolder: (org: string, path: string) => Promise<unknown>;
    remove: (org: string, path: string) => Promise<unknown>;
    download: (org: string, path: string) => Promise<Blob>;
    upload: (org: string, path: string, bytes: Uint8Array) => Promise<void>;
  };
}

const pageFiles: NonNullable<FileBrowserProps["files"]> = {
  list: (org, path) => apiClient().computerApi.files(org, path),
  makeFolder: (org, path) => apiClient().computerApi.makeFolder(org, path),
  remove: (org, path) => apiClient().computerApi.remove(org, path),
  download: (org, path) => downloadComputerFile(org, path),
  upload: (org, path, bytes) => uploadComputerFile(org, path, bytes),
};

function saveBlob(blob: Blob, name: string) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export function FileBrowser({ orgId, files = pageFiles }: FileBrowserProps) {
  const [folder, setFolder] = useState("/");
  const [entries, setEntries] = useState<FileEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  // An action's failure stays until the next action; the listing's own clears on a good poll.
  const picker = useRef<HTMLInputElement | null>(null);
  const poller = useRef<ReturnType<typeof createPoller> | null>(null);
  const { busy, error: actionError, setError: setActionError, act } = usePolledAction(poller);

  useEffect(() => {
    setEntries(null);
    setError(null);
    setActionError(null);
    const polling = createPoller<unknown>({
      load: () => files.list(orgId, folder),
      onResult: (value) => {
        setEntries(fileEntries(value));
        setError(null);
      },
      onError: (failure) => setError(failureText(failure)),
      intervalMs: FILES_POLL_MS,
    });
    poller.current = polling;
    polling.start();
    return () => polling.stop();
  }, [orgId, folder, files]);


  const newFolder = () => {
    const name = window.prompt("Folder name")?.trim();
    if (!name) return;
    void act(() => files.makeFolder(orgId, joinComputerPath(folder, name)));
  };
  const upload = (chosen: FileList | null) => {
    const list = Array.from(chosen ?? []);
    if (picker.current) picker.current.value = "";
    if (list.length === 0) return;
    void act(() => Promise.all(list.map(async (file) => files.upload(orgId, joinComputerPath(folder, file.name), new Uint8Array(await file.arrayBuffer())))));
  };

  return (
    <div className="vk-files">
      <div className="vk-files-bar">
        <nav className="vk-files-path" aria-label="Folder">
          {pathCrumbs(folder).map((crumb, index) => (
            <span key={crumb.path}>
              {index > 0 && <span className="vk-files-sep">/</span>}
              <button type="button" className="vk-files-crumb" onClick={() => setFolder(crumb.path)} aria-current={crumb.path === folder || undefined}>
                {crumb.label}
              </button>
            </span>
          ))}
        </nav>
        <div className="vk-files-actions">
          <Button variant="outline" size="sm" disabled={busy} onClick={newFolder}>New folder</Button>
          <Button variant="outline" size="sm" disabled={busy} onClick={() => picker.current?.click()}>Upload</Button>
          <input ref={picker} type="file" multiple hidden data-testid="upload-input" onChange={(event) => upload(event.currentTarget.files)} />
        </div>
      </div>
      {(actionError ?? error) && <p role="alert" className="vk-files-error">{actionError ?? error}</p>}
      {entries === null ? (
        <p className="vk-files-empty">Loading…</p>
      ) : entries.length === 0 ? (
        <p className="vk-files-empty">This folder is empty. Upload a file, or ask a bot to save one here.</p>
      ) : (
        <ul className="vk-files-list">
          {entries.map((entry) => (
            <li key={entry.path} className="vk-files-row">
              <Icon name={entry.dir ? "folder" : "attach"} size={16} />
              {entry.dir ? (
                <button type="button" className="vk-files-name vk-files-open" onClick={() => setFolder(entry.path)}>{entry.name}</button>
              ) : (
                <span className="vk-files-name">{entry.name}</span>
              )}
              <span className="vk-files-size">{entry.dir ? "" : formatSize(entry.size)}</span>
              <span className="vk-files-when">{new Date(entry.modified).toLocaleString()}</span>
              <span className="vk-files-row-actions">
                {!entry.dir && (
                  <Button variant="secondary" size="sm" disabled={busy}
                    onClick={() => void act(async () => saveBlob(await files.download(orgId, entry.path), entry.name))}>
                    Download
                  </Button>
                )}
                <Button variant="secondary" size="sm" disabled={busy}
                  onClick={() => window.confirm(`Delete ${entry.name}?`) && void act(() => files.remove(orgId, entry.path))}>
                  Delete
                </Button>
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function cornerBadge(tab: ComputerTab) {
  if (inControl(tab)) return <StatusBadge tone="needs-you">You're in control</StatusBadge>;
  return <StatusBadge tone="working">{isOwnTab(tab) ? "Your tab" : "Live"}</StatusBadge>;
}

export function BrowserTabCard({ orgId, tab, onOpen }: { orgId: string; tab: ComputerTab; onOpen: (tab: ComputerTab) => void }) {
  return (
    <button type="button" className={cx("vk-tab-card", inControl(tab) && "vk-tab-card-held")} onClick={() => onOpen(tab)}>
      <span className="vk-tab-card-screen">
        <ScreenView orgId={orgId} tabId={tab.id} />
        <span className="vk-tab-card-badge">{cornerBadge(tab)}</span>
      </span>
      <span className="vk-tab-card-owner">{isOwnTab(tab) ? "You" : tabOwnerLabel(tab)}</span>
      <span className="vk-tab-card-title">{tabHeadline(tab)}</span>
    </button>
  );
}

export interface BrowserTabViewProps {
  orgId: string;
  tab: ComputerTab;
  expanded: boolean;
  onToggleExpand: () => void;
  onClose: () => void;
  onCloseTab: (tab: ComputerTab) => void;
  takeOverOnOpen?: boolean;
}

export function BrowserTabView({ orgId, tab: given, expanded, onToggleExpand, onClose, onCloseTab, takeOverOnOpen = false }: BrowserTabViewProps) {
  const [handle, setHandle] = useState<ScreenHandle | null>(null);
  const [address, setAddress] = useState(given.url);
  const [editing, setEditing] = useState(false);
  const tookOver = useRef<string | null>(null);
  const live = handle?.tab && handle.tab.id === given.id ? handle.tab : null;
  const tab = live ?? given;
  const own = isOwnTab(tab);
  const control = own || inControl(tab);
  const onHandle = useCallback((next: ScreenHandle) => setHandle(next), []);

  useEffect(() => setHandle(null), [given.id]);
  useEffect(() => {
    if (!editing) setAddress(tab.url === "about:blank" ? "" : tab.url);
  }, [tab.url, editing]);
  useEffect(() => {
    // One takeover per tab, however often the socket reconnects.
    if (!takeOverOnOpen || own || !handle?.connected || tookOver.current === given.id) return;
    tookOver.current = given.id;
    handle.send({ type: "takeover" });
  }, [takeOverOnOpen, own, handle, given.id]);
  useEffect(() => {
    // While the user is in control (always on their own tab) keys belong to the remote page.
    if (control) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [control, onClose]);

  const send = (message: object) => handle?.send(message);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    send({ type: "navigate", url: address });
  };
  const label = tab.label;
  const badge = control
    ? <StatusBadge tone="needs-you">{own ? "You're browsing" : "You're in control"}</StatusBadge>
    : <StatusBadge tone="working">{`${label} is driving`}</StatusBadge>;
  const footer = own
    ? "Your own tab. Bots don't touch it."
    : control
      ? `${label} waits while you're in control. Finish the step, then hand it back.`
      : `Watching ${label}. Take over to click and type yourself.`;

  return (
    <section className={cx("vk-tab-view", inControl(tab) && "vk-tab-view-held")} aria-label="Browser">
      <header className="vk-tab-view-head">
        <div className="vk-tab-view-names">
          <div className="vk-tab-view-title"><strong>Browser</strong> <span>{tab.title || "Blank page"}</span></div>
          <div className="vk-tab-view-sub">{tabViewSubtitle(tab)}</div>
        </div>
        {badge}
        <div className="vk-tab-view-buttons">
          {!own && (inControl(tab)
            ? <Button size="sm" variant="outline" onClick={() => send({ type: "release" })}>Hand back</Button>
            : <Button size="sm" onClick={() => send({ type: "takeover" })}>Take over</Button>)}
          <Button size="sm" variant="secondary" onClick={onToggleExpand}>{expanded ? "Restore" : "Expand"}</Button>
          <Button size="sm" variant="secondary" onClick={onClose}>Close browser</Button>
        </div>
      </header>
      <form className="vk-tab-view-address" onSubmit={submit}>
        <button type="button" aria-label="Back" disabled={!control} onClick={() => send({ type: "back" })}>←</button>
        <button type="button" aria-label="Forward" disabled={!control} onClick={() => send({ type: "forward" })}>→</button>
        <button type="button" aria-label="Reload" disabled={!control} onClick={() => send({ type: "reload" })}>↻</button>
        <input aria-label="Address" value={address} disabled={!control} onFocus={() => setEditing(true)} onBlur={() => setEditing(false)}
          onChange={(event) => setAddress(event.currentTarget.value)} />
      </form>
      <div className="vk-tab-view-body">
        <ScreenView orgId={orgId} tabId={given.id} interactive={control} onHandle={onHandle} />
      </div>
      <footer className="vk-tab-view-foot">
        <span>{footer}</span>
        <Button size="sm" variant="secondary" onClick={() => onCloseTab(tab)}>Close tab</Button>
      </footer>
    </section>
  );
}

/** Whether an element is at least 10 % in view; always true where the browser has no observer. */
function useInView(element: HTMLElement | null): boolean {
  const [visible, setVisible] = useState(typeof IntersectionObserver !== "function");
  useEffect(() => {
    if (!element || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver((seen) => setVisible(seen.some((entry) => entry.isIntersecting)), { threshold: 0.1 });
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return visible;
}

export function TabThumbnail({ orgId, tab, onOpen }: { orgId: string; tab: ComputerTab; onOpen: (tab: ComputerTab) => void }) {
  const [box, setBox] = useState<HTMLButtonElement | null>(null);
  const visible = useInView(box);
  return (
    <Tooltip label="Open the browser beside the chat">
      <button ref={setBox} type="button" className="vk-thumb" onClick={() => onOpen(tab)}>
        {visible ? <ScreenView orgId={orgId} tabId={tab.id} every={1000} /> : <span className="vk-thumb-blank" />}
        <span className="vk-thumb-line">
          <LiveDot tone={inControl(tab) ? "held" : "live"} />
          <span>{tab.title || (tab.url && tab.url !== "about:blank" ? tab.url : "") || "Blank page"}</span>
        </span>
      </button>
    </Tooltip>
  );
}

export interface ComputerPanelProps {
  orgId: string;
  /** The bot; its look (`icon`) draws its face. */
  agent: { id: string; name: string; icon?: string | null };
  status: ComputerStatus | null;
  available: boolean;
  /** Loads the status again; the panel stays busy until a returned promise settles. */
  onChanged: () => void | Promise<unknown>;
  onOpenTab: (tab: ComputerTab, takeOver: boolean) => void;
  /** The calls the panel makes; the page's own unless a test gives others. */
  calls?: Pick<ReturnType<typeof apiClient>["computerApi"], "open" | "closeTab">;
}

/** The bot's computer in its side panel: its newest tab live, its other tabs, or why there is none. */
export function ComputerPanel({ orgId, agent, status, available, onChanged, onOpenTab, calls }: ComputerPanelProps) {
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const api = () => calls ?? apiClient().computerApi;
  if (!available) return <p className="vk-panel-note">Computers aren't set up on this server.</p>;
  if (!status) return <p className="vk-panel-note">Loading the computer…</p>;
  const name = agent.name;
  if (status.state !== "running") {
    const turnOn = async () => {
      setStarting(true);
      setError(null);
      try {
        await api().open(orgId);
        await onChanged();
      } catch (failure) {
        setError(failureText(failure));
      } finally {
        setStarting(false);
      }
    };
    return (
      <div className="vk-panel-computer">
        <p className="vk-panel-note">{`Your computer is off. It turns on by itself when ${name} needs the browser, terminal or files.`}</p>
        <Button size="sm" disabled={starting} onClick={() => void turnOn()}>{starting ? "Starting…" : "Turn on"}</Button>
        {error && <p role="alert" className="vk-files-error">{error}</p>}
      </div>
    );
  }
  const tabs = botTabs(status, agent.id);
  const [newest, ...others] = tabs;
  if (!newest) {
    return (
      <div className="vk-panel-computer">
        <BotFace color={botColour(agent)} size={48} />
        <p className="vk-panel-note">{`${name} hasn't opened a page yet. Ask it to look something up on the web, and you'll see its tab here live.`}</p>
      </div>
    );
  }
  const held = inControl(newest);
  return (
    <div className="vk-panel-computer">
      <Tooltip label="Open beside the chat">
        <button type="button" className="vk-panel-screen" onClick={() => onOpenTab(newest, false)}>
          <ScreenView orgId={orgId} tabId={newest.id} />
        </button>
      </Tooltip>
      <div className="vk-thumb-line">
        <LiveDot tone={held ? "held" : "live"} />
        <span>{held ? "You're in control" : `${name} is on this tab`}</span>
      </div>
      <div className="vk-tab-card-title">{newest.title || "Blank page"}</div>
      {newest.url && newest.url !== "about:blank" && <div className="vk-tab-card-owner">{newest.url}</div>}
      <div className="vk-panel-buttons">
        {held
          ? <Button size="sm" onClick={() => onOpenTab(newest, false)}>Continue</Button>
          : <Button size="sm" onClick={() => onOpenTab(newest, true)}>Take over</Button>}
        <Button size="sm" variant="outline" onClick={() => onOpenTab(newest, false)}>Open big</Button>
      </div>
      {others.length > 0 && (
        <div className="vk-panel-others">
          <h3>{`${name}'s other tabs (${tabs.length} of 5)`}</h3>
          {others.map((tab) => (
            <div key={tab.id} className="vk-panel-other">
              <LiveDot tone={inControl(tab) ? "held" : "live"} />
              <div className="vk-panel-other-text">
                <div>{`${name}${tab.short ? ` · ${tab.short}` : ""}: ${tab.title || "Blank page"}`}</div>
                <div className="vk-tab-card-owner">{tab.url}</div>
              </div>
              <IconButton icon="close" size={26} iconSize={14} variant="ghost" label={`Close ${tab.title || "tab"}`}
                onClick={() => void api().closeTab(orgId, tab.id).catch(() => {}).then(onChanged)} />
            </div>
          ))}
        </div>
      )}
      <p className="vk-panel-foot">A bot's tabs close by themselves after 10 minutes nobody uses them.</p>
    </div>
  );
}
