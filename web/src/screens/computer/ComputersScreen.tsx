// The Computers section: the workspace computer's state, its tabs live, its terminal and files,
// and (from ./status) `useComputer`, the status hook through which the rest of the page follows it.
import { useEffect, useRef, useState } from "react";
import type { ComputerStatus, ComputerTab } from "../../lib/api/index.js";
import { createPoller, rememberComputerHost } from "../../lib/computer/index.js";
import { Button, Card, cx, SectionPage, StatusBadge } from "../../ui/primitives/index.js";
import { Icon } from "../../ui/Icon.js";
import { TerminalView } from "../../ui/computer/index.js";
import { computerCounts, failureText, offState, workingLabel } from "./logic.js";
import { BrowserTabCard, BrowserTabView, FileBrowser, usePolledAction } from "./views.js";

import { pageCalls, type ComputerCalls } from "./status.js";

export { useComputer } from "./status.js";

const SCREEN_POLL_MS = 3000;

type View = "screens" | "terminal" | "files";
const VIEWS: Array<{ id: View; label: string }> = [
  { id: "screens", label: "Screens" },
  { id: "terminal", label: "Terminal" },
  { id: "files", label: "Files" },
];

export interface ComputersScreenProps {
  workspaceId: string;
  /** A tab to show opened at once (from a bot's side panel), taken over when asked. */
  openTab?: { tab: ComputerTab; takeOver: boolean } | null;
  calls?: () => ComputerCalls;
}

export function ComputersScreen({ workspaceId, openTab = null, calls = pageCalls }: ComputersScreenProps) {
  const [status, setStatus] = useState<ComputerStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [view, setView] = useState<View>("screens");
  const [opened, setOpened] = useState<ComputerTab | null>(openTab?.tab ?? null);
  const [takeOver, setTakeOver] = useState(openTab?.takeOver ?? false);
  const [expanded, setExpanded] = useState(false);
  const poller = useRef<ReturnType<typeof createPoller> | null>(null);
  const { busy, error: actionError, act } = usePolledAction(poller);

  useEffect(() => {
    setStatus(null);
    setError(null);
    const polling = createPoller<ComputerStatus>({
      load: () => calls().status(workspaceId),
      onResult: (next) => {
        rememberComputerHost(next.socket_url);
        setStatus(next);
        setError(null);
      },
      onError: (failure) => setError(failureText(failure)),
      intervalMs: SCREEN_POLL_MS,
    });
    poller.current = polling;
    polling.start();
    return () => polling.stop();
  }, [workspaceId, calls]);


  const running = status?.state === "running";
  const counts = status && running ? computerCounts(status) : null;
  const actions = counts ? (
    <>
      <StatusBadge tone="working">{workingLabel(counts.working)}</StatusBadge>
      {counts.withYou > 0 && <StatusBadge tone="needs-you">{`${counts.withYou} with you`}</StatusBadge>}
      <Button size="sm" variant="outline" disabled={busy} onClick={() => void act(() => calls().openTab(workspaceId, ""))}>New tab</Button>
      <Button size="sm" variant="outline" disabled={busy} onClick={() => void act(() => calls().stop(workspaceId))}>Turn off</Button>
    </>
  ) : undefined;
  const shown = opened ? (status?.tabs.find((tab) => tab.id === opened.id) ?? opened) : null;
  const choose = (tab: ComputerTab) => {
    setTakeOver(false);
    setOpened(tab);
  };
  const close = () => {
    setTakeOver(false);
    setOpened(null);
    setExpanded(false);
  };

  return (
    <SectionPage
      spacing="lg"
      title="Computer"
      subtitle="Your own computer in this workspace. Your bots browse here, each in its own tab. Watch them live or take over."
      actions={actions}
    >
      {(actionError ?? error) && <p role="alert" className="vk-computer-error">{actionError ?? error}</p>}
      {status && !running && (
        <Card className="vk-computer-off">
          <Icon name="computer" size={28} />
          <h2>{offState(status.state).title}</h2>
          <p>{offState(status.state).text}</p>
          {status.state !== "offline" && (
            <Button disabled={busy || status.state === "starting"} onClick={() => void act(() => calls().open(workspaceId))}>
              {busy || status.state === "starting" ? "Starting…" : "Turn on"}
            </Button>
          )}
        </Card>
      )}
      {status && running && (
        <div className="vk-computer">
          <div className="vk-segmented" role="tablist" aria-label="Computer view">
            {VIEWS.map((entry) => (
              <button key={entry.id} type="button" role="tab" aria-selected={view === entry.id} onClick={() => setView(entry.id)}>
                {entry.label}
              </button>
            ))}
          </div>
          {view === "screens" && (status.tabs.length === 0 && !shown ? (
            <div className="vk-computer-none">No tabs yet. Ask a bot to look something up on the web, and its tab shows up here.</div>
          ) : shown ? (
            <div className={cx("vk-computer-open", expanded && "vk-computer-open-wide")}>
              {!expanded && (
                <div className="vk-computer-column">
                  {status.tabs.map((tab) => <BrowserTabCard key={tab.id} orgId={workspaceId} tab={tab} onOpen={choose} />)}
                </div>
              )}
              <BrowserTabView orgId={workspaceId} tab={shown} expanded={expanded} takeOverOnOpen={takeOver} onToggleExpand={() => setExpanded((now) => !now)}
                onClose={close} onCloseTab={(tab) => {
                  close();
                  void act(() => calls().closeTab(workspaceId, tab.id));
                }} />
            </div>
          ) : (
            <div className="vk-computer-grid">
              {status.tabs.map((tab) => <BrowserTabCard key={tab.id} orgId={workspaceId} tab={tab} onOpen={choose} />)}
            </div>
          ))}
          {view === "terminal" && <TerminalView orgId={workspaceId} />}
          {view === "files" && <FileBrowser orgId={workspaceId} />}
        </div>
      )}
    </SectionPage>
  );
}
