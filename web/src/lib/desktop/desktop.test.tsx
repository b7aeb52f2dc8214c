import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  closeLinkToast,
  imageFromPastedHtml,
  listenForLinks,
  LinkToast,
  normalisePastedFile,
  openExternally,
  openInBrowser,
  pastedFileName,
  readDeepLink,
  sendTrayStatus,
  takePendingIntegrationsLink,
  trayStatusOf,
  updateBannerText,
  updateBannerTitle,
  useTrayStatus,
  useUpdateCheck,
  agentServersWith,
  pastedFiles,
  type UpdateStatus,
} from "./index.js";
import { installFakeShell, removeFakeShell, settle } from "./testing.js";

afterEach(() => {
  cleanup();
  removeFakeShell();
  sessionStorage.clear();
  act(() => closeLinkToast());
});

describe("readDeepLink", () => {
  const cases: Array<[string, string | null, unknown]> = [
    ["vesko://integrations/link?code=ab-12 x", "vesko:integrations-link", { kind: "link", code: "AB-12X" }],
    ["vesko://integrations/link", null, null],
    ["vesko://integrations/link?code=%%%", null, null],
    ["vesko://integrations/done?status=OK&provider=Slack", "vesko:integrations-link", { kind: "connected", status: "ok", provider: "slack" }],
    ["vesko://billing?status=Paid", "vesko:billing-return", { status: "paid" }],
    ["vesko:billing?status=Paid", "vesko:billing-return", { status: "paid" }],
    ["vesko://billing", "vesko:billing-return", { status: "" }],
    ["vesko://mcp?status=CONNECTED&server=GitHub", "vesko:mcp-connected", { status: "connected", server: "GitHub" }],
    ["not a url", null, null],
    ["https://billing/?status=paid", null, null],
    ["vesko://elsewhere?status=paid", null, null],
  ];
  it.each(cases)("%s", (url, event, detail) => {
    const seen: Array<[string, unknown]> = [];
    const names = ["vesko:integrations-link", "vesko:billing-return", "vesko:mcp-connected"];
    const listener = (e: Event) => seen.push([e.type, (e as CustomEvent).detail]);
    for (const name of names) window.addEventListener(name, listener);
    readDeepLink([url]);
    for (const name of names) window.removeEventListener(name, listener);
    expect(seen).toEqual(event ? [[event, detail]] : []);
  });

  it("keeps the last integrations record until taken, and skips empty entries", () => {
    readDeepLink([null, undefined, "", "vesko://integrations/link?code=one", "vesko://integrations/link?code=two"]);
    expect(takePendingIntegrationsLink()).toEqual({ kind: "link", code: "TWO" });
    expect(takePendingIntegrationsLink()).toBeNull();
    expect(readDeepLink(null)).toEqual([]);
  });
});

describe("listenForLinks", () => {
  it("acts on the start link once, not again after a reload, and follows later links", async () => {
    const shell = installFakeShell({ "plugin:deep-link|get_current": ["vesko://billing?status=paid"] });
    const events: string[] = [];
    const listener = (e: Event) => events.push((e as CustomEvent<{ status: string }>).detail.status);
    window.addEventListener("vesko:billing-return", listener);
    let stop = listenForLinks();
    await settle();
    expect(events).toEqual(["paid"]);
    shell.emit("deep-link://new-url", ["vesko://billing?status=cancelled"]);
    expect(events).toEqual(["paid", "cancelled"]);
    stop();
    // The page reloads (an applied web bundle): the shell still reports the same start link.
    stop = listenForLinks();
    await settle();
    expect(events).toEqual(["paid", "cancelled"]);
    stop();
    shell.emit("deep-link://new-url", ["vesko://billing?status=late"]);
    expect(events).toEqual(["paid", "cancelled"]);
    window.removeEventListener("vesko:billing-return", listener);
  });

  it("does nothing in a browser", () => {
    expect(() => listenForLinks()()).not.toThrow();
  });
});

describe("trayStatusOf", () => {
  const cases: Array<[string[], string]> = [
    [[], "idle"],
    [["idle", "talking"], "idle"],
    [["talking", "working"], "working"],
    [["working", "stuck"], "needs-you"],
    [["needs-you"], "needs-you"],
  ];
  it.each(cases)("%j gives %s", (expressions, status) => {
    expect(trayStatusOf(expressions.map((expression) => ({ expression })))).toBe(status);
  });
});

describe("tray status calls", () => {
  it("sends each status only after the one before has answered", async () => {
    const answers: Array<() => void> = [];
    const shell = installFakeShell({ set_tray_status: () => new Promise<null>((resolve) => answers.push(() => resolve(null))) });
    void sendTrayStatus("working");
    void sendTrayStatus("idle");
    const last = sendTrayStatus("needs-you");
    await settle();
    expect(shell.calls.length).toBe(1);
    answers.shift()!();
    await settle();
    expect(shell.calls.length).toBe(2);
    answers.shift()!();
    await settle();
    answers.shift()!();
    await last;
    expect(shell.calls.map((c) => c.args?.status)).toEqual(["working", "idle", "needs-you"]);
  });

  it("sends idle before each new value and when the dashboard goes; a failing shell is ignored", async () => {
    const shell = installFakeShell({ set_tray_status: new Error("no tray") });
    const { rerender, unmount } = renderHook(({ status }) => useTrayStatus(status), { initialProps: { status: "working" as const } as { status: "working" | "needs-you" } });
    rerender({ status: "needs-you" });
    unmount();
    await sendTrayStatus("idle");
    const sent = shell.calls.map((c) => c.args?.status);
    expect(sent.slice(0, 4)).toEqual(["working", "idle", "needs-you", "idle"]);
  });

  it("sends nothing in a browser", async () => {
    const { unmount } = renderHook(() => useTrayStatus("working"));
    unmount();
    await expect(sendTrayStatus("idle")).resolves.toBeUndefined();
  });
});

describe("update banner texts", () => {
  const cases: Array<[UpdateStatus, string, string]> = [
    [{ state: "available", version: "1.2.0" }, "Vesko 1.2.0 is ready", "You're on 0.12.0. Restart to update. Your chats and bots stay as they are."],
    [{ state: "pages", version: "0.13.0" }, "Vesko 0.13.0 is ready", "Downloaded. It's used the next time you open Vesko, or reload now. Your chats and bots stay as they are."],
    [{ state: "downloading", version: "1.2.0", downloaded: 0, total: null }, "Updating to Vesko 1.2.0", "Downloading. Vesko restarts when it's done."],
    [{ state: "installing", version: "1.2.0" }, "Updating to Vesko 1.2.0", "Installing…"],
    [{ state: "ready", version: "1.2.0" }, "Vesko 1.2.0 is installed", "Installed. Restart to start using it."],
    [{ state: "failed", version: "1.2.0" }, "Vesko 1.2.0 didn't install", "The update didn't install. Try again, or download it from the releases page."],
  ];
  it.each(cases)("%j", (status, title, text) => {
    expect(updateBannerTitle(status)).toBe(title);
    expect(updateBannerText(status, "0.12.0")).toBe(text);
  });
});

describe("useUpdateCheck", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("confirms the bundle, offers an app update and follows its progress to the restart", async () => {
    let finish!: () => void;
    const shell = installFakeShell({
      "plugin:updater|check": { version: "1.2.0", rid: 7 },
      "plugin:updater|download_and_install": () => new Promise<null>((resolve) => (finish = () => resolve(null))),
    });
    const { result } = renderHook(() => useUpdateCheck());
    await act(() => settle(10));
    expect(shell.commands()[0]).toBe("ota_confirm");
    expect(result.current.status).toEqual({ state: "available", version: "1.2.0" });
    expect(shell.commands()).not.toContain("ota_fetch");

    void act(() => void result.current.install());
    await act(() => settle());
    const send = shell.channels[0]!;
    act(() => send({ event: "Started", data: { contentLength: 0 } }));
    expect(result.current.status).toMatchObject({ state: "downloading", total: null, downloaded: 0 });
    act(() => send({ event: "Started", data: { contentLength: 2_000 } }));
    act(() => send({ event: "Progress", data: { chunkLength: 500 } }));
    expect(result.current.status).toMatchObject({ state: "downloading", total: 2_000, downloaded: 500 });
    // A check that finishes during the download leaves it alone.
    await act(async () => {
      vi.advanceTimersByTime(21_600_000);
      await settle(10);
    });
    expect(result.current.status.state).toBe("downloading");
    act(() => send({ event: "Finished" }));
    expect(result.current.status.state).toBe("installing");
    await act(async () => {
      finish();
      await settle(10);
    });
    expect(result.current.status.state).toBe("ready");
    expect(shell.commands()).toContain("plugin:process|restart");
    expect(shell.calls.find((c) => c.cmd === "plugin:updater|download_and_install")?.args).toMatchObject({ rid: 7 });
  });

  it("stages a web bundle when there is no app update, and a failed install says so", async () => {
    const shell = installFakeShell({ "plugin:updater|check": null, ota_fetch: "0.13.0" });
    const { result } = renderHook(() => useUpdateCheck());
    await act(() => settle(10));
    expect(result.current.status).toEqual({ state: "pages", version: "0.13.0" });
    shell.answers.set("ota_apply", false);
    await act(async () => {
      result.current.reload();
      await settle();
    });
    expect(shell.commands()).toContain("ota_apply");

    shell.answers.set("plugin:updater|check", { version: "2.0.0" });
    shell.answers.set("plugin:updater|download_and_install", new Error("disk full"));
    act(() => result.current.dismiss());
    await act(async () => {
      vi.advanceTimersByTime(21_600_000);
      await settle(10);
    });
    expect(result.current.status).toEqual({ state: "available", version: "2.0.0" });
    await act(async () => {
      await result.current.install();
    });
    expect(result.current.status).toEqual({ state: "failed", version: "2.0.0" });
  });

  it("asks nothing in a browser", async () => {
    const { result } = renderHook(() => useUpdateCheck());
    await act(() => settle());
    expect(result.current.status.state).toBe("none");
  });
});

describe("outside links", () => {
  it("opens only web, mail and phone links in a browser", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    for (const url of ["https://vesko.app", "http://x.test", "mailto:a@b.test", "tel:+100"]) {
      expect(await openExternally(url)).toBe(true);
    }
    for (const url of ["javascript:alert(1)", "file:///etc/passwd", "vesko://billing", "nonsense"]) {
      expect(await openExternally(url)).toBe(false);
    }
    expect(open).toHaveBeenCalledTimes(4);
    expect(open).toHaveBeenCalledWith("https://vesko.app", "_blank", "noopener,noreferrer");
  });

  it("falls back to the opener, and shows the toast only when both fail", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = installFakeShell({ open_external: new Error("no opener") });
    render(<LinkToast />);
    await act(async () => {
      expect(await openInBrowser("https://a.test")).toBe(true);
    });
    expect(shell.commands()).toEqual(["open_external", "plugin:opener|open_url"]);
    expect(screen.queryByLabelText("Link to open in your browser")).toBeNull();
    shell.answers.set("plugin:opener|open_url", new Error("gone"));
    await act(async () => {
      expect(await openInBrowser("https://b.test")).toBe(false);
    });
    expect(screen.getByRole("alert").textContent).toContain("Your browser didn't open");
    expect(screen.getByText("https://b.test")).toBeTruthy();
    expect(warn.mock.calls.map((c) => c[0])).toEqual(["open_external failed", "open_external failed", "opener failed"]);
  });
});

describe("the link toast and return links", () => {
  const cases: Array<[string, boolean, string, boolean]> = [
    ["an app sign-in's return", true, "vesko://mcp?status=connected&server=mail", false],
    ["a denied sign-in's return", true, "vesko://mcp?status=denied&server=mail", false],
    ["a payment's return", true, "vesko://billing?status=cancelled", false],
    ["a link that is not a return", true, "vesko://integrations/link?code=AB", true],
    ["a return while a failed plain link is offered", false, "vesko://mcp?status=connected", true],
  ];
  for (const [what, roundTrip, link, stays] of cases) {
    it(`${stays ? "keeps" : "closes"} the offered link on ${what}`, async () => {
      vi.spyOn(window, "open").mockImplementation(() => { throw new Error("no browser"); });
      render(<LinkToast />);
      await act(async () => {
        await openInBrowser("https://sign-in.test/x", { showLink: roundTrip });
      });
      expect(screen.getByLabelText("Link to open in your browser")).toBeTruthy();
      act(() => void readDeepLink([link]));
      expect(screen.queryByLabelText("Link to open in your browser") !== null).toBe(stays);
    });
  }
});

describe("pasted images", () => {
  it("names a paste by its local time and type", () => {
    const at = new Date(2026, 0, 5, 7, 8, 9);
    expect(pastedFileName("image/png", at)).toBe("Pasted image 2026-01-05 07.08.09.png");
    const table: Array<[string, string]> = [
      ["image/jpeg", "jpg"], ["image/gif", "gif"], ["image/webp", "webp"], ["image/svg+xml", "svg"], ["image/bmp", "bmp"], ["image/tiff", "png"],
    ];
    for (const [mime, extension] of table) expect(pastedFileName(mime, at).endsWith(`.${extension}`)).toBe(true);
  });

  it("renames only generic image names", () => {
    const generic = normalisePastedFile(new File(["x"], "image.PNG", { type: "image/png", lastModified: 5 }));
    expect(generic.name).toMatch(/^Pasted image .*\.png$/);
    expect(generic.lastModified).toBe(5);
    expect(normalisePastedFile(new File(["x"], "report.png", { type: "image/png" })).name).toBe("report.png");
    expect(normalisePastedFile(new File(["x"], "image.png", { type: "text/plain" })).name).toBe("image.png");
  });

  it("takes an image from pasted HTML only when the text is empty or a link", () => {
    const data = (html: string, plain: string) => ({ getData: (type: string) => (type === "text/html" ? html : plain) });
    const img = '<p><img src="javascript:x"><img src="https://cdn.test/a.png"></p>';
    expect(imageFromPastedHtml(data(img, ""))).toBe("https://cdn.test/a.png");
    expect(imageFromPastedHtml(data(img, "https://cdn.test/a.png"))).toBe("https://cdn.test/a.png");
    expect(imageFromPastedHtml(data(img, "A sentence about it."))).toBeNull();
    expect(imageFromPastedHtml(data("<p>no image</p>", ""))).toBeNull();
  });
});

describe("agentServersWith", () => {
  it("keeps enabled apps, drops built-in ones and appends a missing target", () => {
    const rows = [
      { id: "builtin", built_in: true, enabled: true },
      { id: "mail", enabled: true, allowed_tools: ["send"] },
      { id: "off", enabled: false },
      { id: "cal", enabled: false, allowed_tools: ["read"] },
    ];
    expect(agentServersWith(rows, "cal", "c1")).toEqual([
      { server_id: "mail", enabled: true, allowed_tools: ["send"] },
      { server_id: "cal", enabled: true, allowed_tools: ["read"], connection_id: "c1" },
    ]);
    expect(agentServersWith(rows, "new", "c2").at(-1)).toEqual({ server_id: "new", enabled: true, allowed_tools: null, connection_id: "c2" });
  });
});

describe("pastedFiles", () => {
  const transfer = (plain: string, html: string, files: File[] = []) =>
    ({ files, items: [], getData: (type: string) => (type === "text/html" ? html : type === "text/plain" ? plain : "") }) as unknown as DataTransfer;

  it("prefers files, then a pasted image, then the shell's image only for an empty clipboard", async () => {
    const file = new File(["x"], "report.pdf", { type: "application/pdf" });
    expect((await pastedFiles(transfer("", "", [file]))).map((f) => f.name)).toEqual(["report.pdf"]);

    // Answers made of the page's own Blob, as a browser's fetch gives them.
    const answer = (type: string) => async () => ({ ok: true, blob: async () => new Blob(["x"], { type }) });
    const fetcher = vi.fn(answer("image/png")) as unknown as typeof fetch;
    const fromHtml = await pastedFiles(transfer("", '<img src="https://cdn.test/a.png">'), { fetcher });
    expect(fromHtml[0]?.name).toMatch(/^Pasted image .*\.png$/);

    const notImage = vi.fn(answer("text/html")) as unknown as typeof fetch;
    expect(await pastedFiles(transfer("", '<img src="https://cdn.test/a.png">'), { fetcher: notImage })).toEqual([]);

    const shell = installFakeShell({ "plugin:clipboard-manager|read_image": { width: 0, height: 0, rgba: new Uint8Array() } });
    expect(await pastedFiles(transfer("some text", ""), { shellImage: true })).toEqual([]);
    expect(shell.commands()).toEqual([]);
    expect(await pastedFiles(transfer("", ""), { shellImage: true })).toEqual([]);
    expect(shell.commands()).toEqual(["plugin:clipboard-manager|read_image"]);
  });
});
