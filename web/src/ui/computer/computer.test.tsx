import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ScreenView, type ScreenHandle } from "./ScreenView.js";
import { DISCONNECTED_LINE, TerminalView, type TerminalEngine, type TerminalLike } from "./TerminalView.js";
import { loadOnce } from "../content/lazy.js";

class FakeSocket {
  static OPEN = 1;
  readyState = 0;
  sent: unknown[] = [];
  closed = false;
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.closed = true;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  receive(data: unknown) {
    this.onmessage?.({ data });
  }
  drop() {
    this.readyState = 3;
    this.onclose?.();
  }
}

function opener() {
  const sockets: FakeSocket[] = [];
  const paths: string[] = [];
  const open = vi.fn(async (path: string) => {
    paths.push(path);
    const socket = new FakeSocket();
    sockets.push(socket);
    return socket as unknown as WebSocket;
  });
  return { open, sockets, paths };
}

const flush = () => act(async () => {});

/** The first bytes of a JPEG of the given size: its start marker and its frame header. */
function jpegFrame(width = 1280, height = 800): ArrayBuffer {
  const u16 = (n: number) => [(n >> 8) & 255, n & 255];
  return new Uint8Array([0xff, 0xd8, 0xff, 0xc0, ...u16(17), 8, ...u16(height), ...u16(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9]).buffer;
}
/** The first bytes of a PNG of the given size: its signature and header chunk. */
function pngFrame(width: number, height: number): ArrayBuffer {
  const u32 = (n: number) => [(n >>> 24) & 255, (n >> 16) & 255, (n >> 8) & 255, n & 255];
  return new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...u32(13), 0x49, 0x48, 0x44, 0x52, ...u32(width), ...u32(height), 8, 6, 0, 0, 0]).buffer;
}
const tab = { id: "t1", owner: "bot1", controller: null, label: "Ada", short: "", url: "https://x.test/", title: "Example", last_active: "" };

beforeEach(() => {
  vi.stubGlobal("WebSocket", FakeSocket);
  let n = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:frame-${++n}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("ScreenView", () => {
  it("goes from Connecting… to waiting to the newest frame, revoking each older one", async () => {
    const { open, sockets, paths } = opener();
    render(<ScreenView orgId="o 1" tabId="t/1" every={1000} openSocket={open} />);
    expect(screen.getByText("Connecting…")).toBeTruthy();
    await flush();
    expect(paths).toEqual(["/api/v1/computers/o%201/tabs/t%2F1/screen?every=1000"]);
    act(() => sockets[0]!.open());
    expect(screen.getByText("Waiting for the page…")).toBeTruthy();
    act(() => sockets[0]!.receive(jpegFrame()));
    act(() => sockets[0]!.receive(jpegFrame()));
    expect((screen.getByRole("img") as HTMLImageElement).src).toBe("blob:frame-2");
    expect(screen.getByRole("img").getAttribute("alt")).toBe("Screen");
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:frame-1");
    act(() => sockets[0]!.receive(JSON.stringify({ type: "tab", tab })));
    expect(screen.getByRole("img").getAttribute("alt")).toBe("Example");
    act(() => sockets[0]!.receive("not json"));
    cleanup();
    expect(sockets[0]!.closed).toBe(true);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:frame-2");
  });

  it("never hands a frame of hostile size to the engine: the last good frame stays and a sentence shows", async () => {
    const { open, sockets } = opener();
    render(<ScreenView orgId="o" tabId="t" openSocket={open} />);
    await flush();
    act(() => sockets[0]!.open());
    act(() => sockets[0]!.receive(jpegFrame()));
    expect((screen.getByRole("img") as HTMLImageElement).src).toBe("blob:frame-1");
    for (const hostile of [pngFrame(20000, 20000), jpegFrame(20000, 20000), new ArrayBuffer(4)]) {
      act(() => sockets[0]!.receive(hostile));
    }
    expect(URL.createObjectURL).toHaveBeenCalledTimes(1);
    expect((screen.getByRole("img") as HTMLImageElement).src).toBe("blob:frame-1");
    expect(screen.getByRole("alert").textContent).toBe("This tab sent a picture that can't be shown.");
    act(() => sockets[0]!.receive(pngFrame(1280, 800)));
    expect((screen.getByRole("img") as HTMLImageElement).src).toBe("blob:frame-2");
  });

  it("shows errors for 4 s, a newer one restarting the time, and the closed sentence", async () => {
    vi.useFakeTimers();
    const { open, sockets } = opener();
    render(<ScreenView orgId="o" tabId="t" openSocket={open} />);
    await flush();
    act(() => sockets[0]!.receive(JSON.stringify({ type: "error", error: "First" })));
    act(() => vi.advanceTimersByTime(3000));
    act(() => sockets[0]!.receive(JSON.stringify({ type: "error", error: "Second" })));
    act(() => vi.advanceTimersByTime(3999));
    expect(screen.getByRole("alert").textContent).toBe("Second");
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("alert")).toBeNull();
    act(() => sockets[0]!.receive(JSON.stringify({ type: "closed" })));
    expect(screen.getByRole("alert").textContent).toBe("This tab was closed.");
  });

  it("opens a new socket when the tab changes and closes one that arrives after removal", async () => {
    const { open, sockets } = opener();
    const view = render(<ScreenView orgId="o" tabId="a" openSocket={open} />);
    await flush();
    view.rerender(<ScreenView orgId="o" tabId="b" openSocket={open} />);
    await flush();
    expect(sockets).toHaveLength(2);
    expect(sockets[0]!.closed).toBe(true);
    expect(sockets[1]!.closed).toBe(false);
    view.rerender(<ScreenView orgId="o" tabId="c" openSocket={open} />);
    view.unmount();
    await flush();
    expect(sockets[2]!.closed).toBe(true);
  });

  it("sends input only when interactive and the socket is open, leaving Ctrl+V to the browser", async () => {
    const { open, sockets } = opener();
    const handles: ScreenHandle[] = [];
    render(<ScreenView orgId="o" tabId="t" interactive openSocket={open} onHandle={(h) => handles.push(h)} />);
    await flush();
    const view = document.querySelector(".vk-screen") as HTMLElement;
    view.getBoundingClientRect = () => ({ left: 0, top: 0, width: 640, height: 400 }) as DOMRect;
    fireEvent.mouseDown(view, { clientX: 640, clientY: 400 });
    expect(sockets[0]!.sent).toEqual([]);
    act(() => sockets[0]!.open());
    expect(handles.at(-1)!.connected).toBe(true);
    fireEvent.mouseDown(view, { clientX: 640, clientY: 400, button: 0, detail: 2 });
    const keyEvent = fireEvent.keyDown(view, { key: "a", code: "KeyA", keyCode: 65, shiftKey: true });
    const pasteKey = fireEvent.keyDown(view, { key: "v", code: "KeyV", keyCode: 86, ctrlKey: true });
    fireEvent.paste(view, { clipboardData: { getData: () => "hello" } });
    const menu = fireEvent.contextMenu(view);
    expect(keyEvent).toBe(false);
    expect(pasteKey).toBe(true);
    expect(menu).toBe(false);
    expect(sockets[0]!.sent).toEqual([
      { type: "input", input: { type: "mouse", action: "down", x: 1280, y: 800, button: "left", clicks: 2, modifiers: 0 } },
      { type: "input", input: { type: "key", action: "down", key: "a", code: "KeyA", key_code: 65, text: "a", modifiers: 8 } },
      { type: "input", input: { type: "text", text: "hello" } },
    ]);
    handles.at(-1)!.send({ type: "takeover" });
    expect(sockets[0]!.sent.at(-1)).toEqual({ type: "takeover" });
  });

  it("sends at most one pointer move per 50 ms, dropping the moves in between", async () => {
    const { open, sockets } = opener();
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    render(<ScreenView orgId="o" tabId="t" interactive openSocket={open} />);
    await flush();
    act(() => sockets[0]!.open());
    const view = document.querySelector(".vk-screen") as HTMLElement;
    view.getBoundingClientRect = () => ({ left: 0, top: 0, width: 640, height: 400 }) as DOMRect;
    // Moves at 0, 10, 49, 50, 60, 99 and 120 ms: the ones at 0, 50 and 120 go out.
    for (const [at, x] of [[0, 10], [10, 20], [49, 30], [50, 40], [60, 50], [99, 60], [120, 70]] as const) {
      now = 1000 + at;
      fireEvent.mouseMove(view, { clientX: x, clientY: 100 });
    }
    expect(sockets[0]!.sent).toEqual([10, 40, 70].map((x) => ({ type: "input", input: { type: "mouse", action: "move", x: x * 2, y: 200, modifiers: 0 } })));
  });

  it("a non-interactive view sends nothing and is not focusable", async () => {
    const { open, sockets } = opener();
    render(<ScreenView orgId="o" tabId="t" openSocket={open} />);
    await flush();
    act(() => sockets[0]!.open());
    const view = document.querySelector(".vk-screen") as HTMLElement;
    fireEvent.mouseDown(view);
    fireEvent.keyDown(view, { key: "a" });
    expect(sockets[0]!.sent).toEqual([]);
    expect(view.hasAttribute("tabindex")).toBe(false);
  });
});

function fakeEngine() {
  const written: string[] = [];
  let listener: ((data: string) => void) | null = null;
  const terminal: TerminalLike & { disposed: boolean } = {
    cols: 80,
    rows: 24,
    disposed: false,
    open: () => {},
    write: (data) => written.push(typeof data === "string" ? data : new TextDecoder().decode(data)),
    focus: () => {},
    onData: (l) => {
      listener = l;
      return { dispose: () => (listener = null) };
    },
    loadAddon: () => {},
    dispose: () => (terminal.disposed = true),
  };
  const fits = { count: 0 };
  const engine: TerminalEngine = { createTerminal: () => terminal, createFit: () => ({ fit: () => void fits.count++ }) };
  return { engine, terminal, written, fits, type: (data: string) => listener?.(data) };
}

describe("TerminalView", () => {
  it("sends a resize on open, typed input while open, writes output and says [disconnected] without reopening", async () => {
    const { engine, terminal, written, type } = fakeEngine();
    const { open, sockets, paths } = opener();
    render(<TerminalView orgId="o" loadEngine={async () => engine} openSocket={open} />);
    await flush();
    await flush();
    expect(paths).toEqual(["/api/v1/computers/o/terminal"]);
    type("early");
    act(() => sockets[0]!.open());
    type("ls\r");
    act(() => sockets[0]!.receive("\x1b[32mhi\x1b[0m"));
    act(() => sockets[0]!.receive(new TextEncoder().encode("bytes").buffer));
    act(() => sockets[0]!.drop());
    type("late");
    expect(sockets[0]!.sent).toEqual([
      { type: "resize", cols: 80, rows: 24 },
      { type: "input", data: "ls\r" },
    ]);
    expect(written).toEqual(["\x1b[32mhi\x1b[0m", "bytes", DISCONNECTED_LINE]);
    expect(DISCONNECTED_LINE).toBe("\r\n\x1b[2m[disconnected]\x1b[0m\r\n");
    expect(open).toHaveBeenCalledTimes(1);
    cleanup();
    expect(terminal.disposed).toBe(true);
  });

  it("shows a sentence when the emulator fails to load, and a shared loader retries next time", async () => {
    let calls = 0;
    const load = loadOnce(async (): Promise<TerminalEngine> => {
      calls++;
      if (calls === 1) throw new Error("chunk failed");
      return fakeEngine().engine;
    });
    const { open } = opener();
    render(<TerminalView orgId="o" loadEngine={load} openSocket={open} />);
    await flush();
    await flush();
    expect(screen.getByRole("alert").textContent).toContain("could not be loaded");
    expect(open).not.toHaveBeenCalled();
    cleanup();
    render(<TerminalView orgId="o" loadEngine={load} openSocket={open} />);
    await flush();
    await flush();
    expect(calls).toBe(2);
    expect(open).toHaveBeenCalledTimes(1);
  });
});
