import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ComputerStatus, ComputerTab } from "../../lib/api/index.js";
import { ApiError } from "../../lib/api/index.js";
import { deferred } from "../../lib/api/testing.js";
import { ComputersScreen, useComputer } from "./ComputersScreen.js";
import { computerCounts, formatSize, pathCrumbs, tabHeadline, tabViewSubtitle, workingLabel } from "./logic.js";
import { BrowserTabView, ComputerPanel, FileBrowser } from "./views.js";
import { WatchComputerDialog } from "./WatchComputerDialog.js";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const tab = (fields: Partial<ComputerTab>): ComputerTab => ({
  id: "t", owner: "bot-a", controller: null, label: "Mira", short: "", url: "about:blank", title: "", last_active: "", ...fields,
});
const flush = () => act(async () => {});

describe("computer texts", () => {
  it.each([
    [0, "0 B"], [1023, "1023 B"], [1536, "1.5 KB"], [1024, "1.0 KB"], [1_048_576, "1.0 MB"], [5_500_000, "5.2 MB"],
  ])("%i bytes read %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it("builds the path bar and the tab's lines", () => {
    expect(pathCrumbs("/docs/q1/")).toEqual([{ label: "Workspace", path: "/" }, { label: "docs", path: "/docs" }, { label: "q1", path: "/docs/q1" }]);
    expect(tabHeadline(tab({ url: "https://shop.example/cart" }))).toBe("shop.example");
    expect(tabHeadline(tab({ url: "not a url" }))).toBe("not a url");
    expect(tabHeadline(tab({}))).toBe("Blank page");
    expect(tabViewSubtitle(tab({ short: "Research", url: "https://a.example/" }))).toBe("Mira's tab · Research · https://a.example/");
    expect(tabViewSubtitle(tab({ owner: "user" }))).toBe("Your tab");
  });

  it("counts bots working and tabs with you", () => {
    const status = (tabs: ComputerTab[]): ComputerStatus => ({ state: "running", socket_url: null, tabs });
    expect(computerCounts(status([tab({ id: "1" }), tab({ id: "2", owner: "bot-b", controller: "user" }), tab({ id: "3" })]))).toEqual({ working: 2, withYou: 1 });
    expect(computerCounts(status([tab({ owner: "user", controller: "user" })]))).toEqual({ working: 0, withYou: 0 });
    expect([workingLabel(1), workingLabel(2), workingLabel(0)]).toEqual(["1 bot working", "2 bots working", "0 bots working"]);
  });
});

function fakeCalls(status: ComputerStatus | (() => Promise<ComputerStatus>)) {
  const calls = {
    status: vi.fn(typeof status === "function" ? status : async () => structuredClone(status)),
    open: vi.fn(async () => ({})),
    stop: vi.fn(async () => ({})),
    openTab: vi.fn(async () => ({})),
    closeTab: vi.fn(async () => ({})),
  };
  const get = () => calls as never;
  return { calls, get };
}

describe("ComputersScreen", () => {
  it("shows the badges of a running computer", async () => {
    const { get } = fakeCalls({ state: "running", socket_url: null, tabs: [tab({ id: "1", title: "One" }), tab({ id: "2", owner: "bot-b", controller: "user" })] });
    render(<ComputersScreen workspaceId="o" calls={get} />);
    await flush();
    expect(screen.getByText("2 bots working")).toBeTruthy();
    expect(screen.getByText("1 with you")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Screens", selected: true })).toBeTruthy();
  });

  it.each([
    ["offline", "Computers are off", null],
    ["starting", "Your computer is starting", "Starting…"],
    ["stopped", "Your computer is off", "Turn on"],
  ])("a %s computer shows its card", async (state, title, button) => {
    const { get } = fakeCalls({ state, socket_url: null, tabs: [] });
    render(<ComputersScreen workspaceId="o" calls={get} />);
    await flush();
    expect(screen.getByText(title)).toBeTruthy();
    const buttons = screen.queryAllByRole("button");
    if (button === null) expect(buttons).toHaveLength(0);
    else expect((screen.getByRole("button", { name: button }) as HTMLButtonElement).disabled).toBe(state === "starting");
  });

  it("stays busy through the status load after an action, so Turn on cannot be pressed twice", async () => {
    const answers: Array<ReturnType<typeof deferred<ComputerStatus>>> = [];
    const { calls, get } = fakeCalls(() => {
      answers.push(deferred<ComputerStatus>());
      return answers.at(-1)!.promise;
    });
    render(<ComputersScreen workspaceId="o" calls={get} />);
    await flush();
    await act(async () => answers[0]!.resolve({ state: "stopped", socket_url: null, tabs: [] }));
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    await flush();
    expect(calls.open).toHaveBeenCalledTimes(1);
    // The call is done; the status that shows its effect is still on its way.
    expect(answers).toHaveLength(2);
    const button = screen.getByRole("button", { name: "Starting…" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    expect(calls.open).toHaveBeenCalledTimes(1);
    await act(async () => answers[1]!.resolve({ state: "running", socket_url: null, tabs: [] }));
    expect(screen.getByText(/No tabs yet/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Turn off" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("keeps the last status and shows the raw failure, cleared by the next good load", async () => {
    vi.useFakeTimers();
    let fail = false;
    const { get } = fakeCalls(async () => {
      if (fail) throw new Error("computer service unreachable");
      return { state: "running", socket_url: null, tabs: [] };
    });
    render(<ComputersScreen workspaceId="o" calls={get} />);
    await flush();
    fail = true;
    await act(async () => void vi.advanceTimersByTime(3000));
    expect(screen.getByRole("alert").textContent).toBe("computer service unreachable");
    expect(screen.getByText(/No tabs yet/)).toBeTruthy();
    fail = false;
    await act(async () => void vi.advanceTimersByTime(3000));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps showing an opened tab that disappeared from the status until closed", async () => {
    let tabs = [tab({ id: "1", title: "Flights" })];
    const { get } = fakeCalls(async () => ({ state: "running", socket_url: null, tabs: structuredClone(tabs) }));
    vi.useFakeTimers();
    render(<ComputersScreen workspaceId="o" calls={get} />);
    await flush();
    fireEvent.click(screen.getByText("Flights").closest("button")!);
    tabs = [];
    await act(async () => void vi.advanceTimersByTime(3000));
    expect(screen.getByRole("region", { name: "Browser" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close browser" }));
    expect(screen.getByText(/No tabs yet/)).toBeTruthy();
  });
});

describe("useComputer", () => {
  function Probe({ calls }: { calls: () => never }) {
    const { status, available } = useComputer("o", calls);
    return <p>{available ? (status?.state ?? "none") : "unavailable"}</p>;
  }

  it("keeps the last status through failures and stops for good after COMPUTER_UNAVAILABLE", async () => {
    vi.useFakeTimers();
    let answer: () => ComputerStatus = () => ({ state: "running", socket_url: null, tabs: [] });
    const { calls, get } = fakeCalls(async () => answer());
    render(<Probe calls={get} />);
    await flush();
    expect(screen.getByText("running")).toBeTruthy();
    answer = () => {
      throw new Error("network");
    };
    await act(async () => void vi.advanceTimersByTime(4000));
    expect(screen.getByText("running")).toBeTruthy();
    answer = () => {
      throw new ApiError("COMPUTER_UNAVAILABLE", "no computers");
    };
    await act(async () => void vi.advanceTimersByTime(4000));
    expect(screen.getByText("unavailable")).toBeTruthy();
    const count = calls.status.mock.calls.length;
    await act(async () => void vi.advanceTimersByTime(20000));
    expect(calls.status.mock.calls.length).toBe(count);
  });

  it("skips its turns while the page is hidden and polls again once it is shown", async () => {
    vi.useFakeTimers();
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const { calls, get } = fakeCalls({ state: "running", socket_url: null, tabs: [] });
    try {
      render(<Probe calls={get} />);
      await flush();
      expect(calls.status).toHaveBeenCalledTimes(1);
      visibility = "hidden";
      await act(async () => void vi.advanceTimersByTime(4000 * 5));
      expect(calls.status).toHaveBeenCalledTimes(1);
      visibility = "visible";
      await act(async () => void vi.advanceTimersByTime(4000));
      expect(calls.status).toHaveBeenCalledTimes(2);
    } finally {
      vi.restoreAllMocks();
    }
  });
});

describe("FileBrowser", () => {
  function files(list: (path: string) => Promise<unknown>) {
    return {
      list: vi.fn(async (_org: string, path: string) => list(path)),
      makeFolder: vi.fn(async () => ({})),
      remove: vi.fn(async () => ({})),
      download: vi.fn(async (): Promise<Blob> => {
        throw new Error("Download failed (404)");
      }),
      upload: vi.fn(async () => {}),
    };
  }

  it("creates a folder inside the shown one with one slash, and shows a failed download", async () => {
    const calls = files(async (path) =>
      path === "/" ? [{ name: "docs", path: "/docs/", dir: true, size: 0, modified: "2026-01-01T00:00:00Z" }]
        : [{ name: "a.txt", path: "/docs/a.txt", dir: false, size: 1536, modified: "2026-01-01T00:00:00Z" }]);
    vi.spyOn(window, "prompt").mockReturnValue("  reports ");
    render(<FileBrowser orgId="o" files={calls} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "New folder" }));
    await flush();
    expect(calls.makeFolder).toHaveBeenLastCalledWith("o", "/reports");
    fireEvent.click(screen.getByRole("button", { name: "docs" }));
    await flush();
    expect(screen.getByText("1.5 KB")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "New folder" }));
    await flush();
    expect(calls.makeFolder).toHaveBeenLastCalledWith("o", "/docs/reports");
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Download failed (404)");
  });

  it("shows the empty folder, and a listing failure until the next good poll", async () => {
    vi.useFakeTimers();
    let fail = true;
    const calls = files(async () => {
      if (fail) throw new Error("Listing failed");
      return [];
    });
    render(<FileBrowser orgId="o" files={calls} />);
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Listing failed");
    fail = false;
    await act(async () => void vi.advanceTimersByTime(4000));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("This folder is empty. Upload a file, or ask a bot to save one here.")).toBeTruthy();
  });
});

describe("BrowserTabView", () => {
  it("reads by who is in control", () => {
    const props = { orgId: "o", expanded: false, onToggleExpand: () => {}, onClose: vi.fn(), onCloseTab: () => {} };
    const view = render(<BrowserTabView {...props} tab={tab({ title: "Flights" })} />);
    expect(screen.getByText("Mira is driving")).toBeTruthy();
    expect(screen.getByText("Watching Mira. Take over to click and type yourself.")).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Address" }) as HTMLInputElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    view.rerender(<BrowserTabView {...props} tab={tab({ title: "Flights", controller: "user" })} />);
    expect(screen.getByText("You're in control")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Hand back" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    view.rerender(<BrowserTabView {...props} tab={tab({ owner: "user" })} />);
    expect(screen.getByText("You're browsing")).toBeTruthy();
    expect(screen.getByText("Your own tab. Bots don't touch it.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Take over" })).toBeNull();
    // The user is always in control of their own tab: Escape is the remote page's.
    fireEvent.keyDown(window, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("ComputerPanel", () => {
  const agent = { id: "bot-a", name: "Mira" };
  const running = (tabs: ComputerTab[]): ComputerStatus => ({ state: "running", socket_url: null, tabs });
  const base = { orgId: "o", agent, available: true, onChanged: vi.fn(), onOpenTab: vi.fn() };

  it.each([
    [{ available: false, status: null }, "Computers aren't set up on this server."],
    [{ status: null }, "Loading the computer…"],
    [{ status: running([tab({ owner: "bot-b" })]) }, "Mira hasn't opened a page yet. Ask it to look something up on the web, and you'll see its tab here live."],
    [{ status: { state: "stopped", socket_url: null, tabs: [] } }, "Your computer is off. It turns on by itself when Mira needs the browser, terminal or files."],
  ])("says why there is nothing to watch (%#)", (props, text) => {
    render(<ComputerPanel {...base} {...props} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shows the bot's own face, not initials, when it has no tab", () => {
    const look = { ...agent, icon: "talent:chalk" };
    const view = render(<ComputerPanel {...base} agent={look} status={running([])} />);
    // The bot's character in its chosen colour, as its face shows elsewhere.
    const face = view.container.querySelector(".vesko-face svg[data-character='talent']");
    expect(face).toBeTruthy();
    expect(face!.innerHTML).toContain("rgb(245, 242, 236)");
    expect(view.container.textContent).not.toMatch(/^MI/);
  });

  it("stays on Starting… until the status load after Turn on has settled", async () => {
    const changed = deferred<void>();
    const calls = { open: vi.fn(async () => ({})), closeTab: vi.fn(async () => ({})) };
    render(<ComputerPanel {...base} status={{ state: "stopped", socket_url: null, tabs: [] }} calls={calls as never} onChanged={() => changed.promise} />);
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    await flush();
    const button = screen.getByRole("button", { name: "Starting…" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    expect(calls.open).toHaveBeenCalledTimes(1);
    await act(async () => changed.resolve());
    expect((screen.getByRole("button", { name: "Turn on" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows the newest of six tabs and counts all six of 5; closing one refreshes even when it fails", async () => {
    const tabs = Array.from({ length: 6 }, (_, n) => tab({ id: `t${n}`, title: `Page ${n}`, last_active: `2026-01-0${n + 1}T00:00:00Z` }));
    const calls = { open: vi.fn(async () => ({})), closeTab: vi.fn(async () => Promise.reject(new Error("gone"))) };
    const onChanged = vi.fn();
    const onOpenTab = vi.fn();
    render(<ComputerPanel {...base} status={running(tabs)} calls={calls as never} onChanged={onChanged} onOpenTab={onOpenTab} />);
    expect(screen.getByText("Page 5")).toBeTruthy();
    expect(screen.getByText("Mira's other tabs (6 of 5)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Take over" }));
    expect(onOpenTab).toHaveBeenCalledWith(expect.objectContaining({ id: "t5" }), true);
    fireEvent.click(screen.getByRole("button", { name: "Close Page 0" }));
    await flush();
    expect(calls.closeTab).toHaveBeenCalledWith("o", "t0");
    expect(onChanged).toHaveBeenCalledTimes(1);
  });
});

describe("WatchComputerDialog", () => {
  it("is a still picture that only its own buttons close", () => {
    const onClose = vi.fn();
    render(<WatchComputerDialog bot={{ name: "Mira", color: "#30A46C" }} onClose={onClose} />);
    const dialog = screen.getByRole("dialog", { name: "Mira's computer" });
    expect(dialog.textContent).toContain("Marina house · booking");
    expect(dialog.textContent).toContain("Sign in or finish the step, then hand it back.");
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "I'm done" }));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
