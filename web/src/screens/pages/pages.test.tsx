import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../lib/api/errors.js";
import { DEFAULT_ERROR_TEXT } from "../../lib/api/texts.js";
import type { Page } from "../../lib/api/records.js";
import type { PageEvent } from "../../lib/pages/session.js";
import { LineEditor } from "./LineEditor.js";
import { PageEditor, type PagesApi } from "./PageEditor.js";
import { PagesList, type PagesListApi } from "./PagesList.js";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const page = (version: number, content = "# Plan\n\n- [ ] Ship it", fields: Partial<Page> = {}): Page => ({
  id: "p1", title: "Plan", content, version, agent_id: "bot", session_id: null, updated_at: "2020-06-17T10:00:00Z", updated_by: "bot", ...fields,
});

/** A line editor that keeps its own content, as the page editor does. */
function Lines({ start, onText }: { start: string; onText?: (text: string) => void }) {
  const [content, setContent] = useState(start);
  return (
    <>
      <LineEditor content={content} onChange={(text) => (setContent(text), onText?.(text))} />
      <output data-testid="content">{content}</output>
    </>
  );
}
const shownContent = () => screen.getByTestId("content").textContent;
const field = () => screen.getByRole("textbox", { name: "Edit this line" }) as HTMLTextAreaElement;

describe("LineEditor", () => {
  it("opens a link without editing its line, and edits the line on a click beside it", () => {
    render(<Lines start={"See [the report](https://example.com/r) today"} />);
    const link = screen.getByRole("link", { name: "the report" });
    link.addEventListener("click", (event) => event.preventDefault());
    fireEvent.click(link);
    expect(screen.queryByRole("textbox", { name: "Edit this line" })).toBeNull();
    fireEvent.click(document.querySelector(".vesko-line")!);
    expect(field().value).toBe("See [the report](https://example.com/r) today");
  });

  it("continues a ticked task and a numbered line on Enter at their end", () => {
    render(<Lines start={"- [x] Ship it\n3. Third"} />);
    fireEvent.click(screen.getByText("Ship it"));
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(shownContent()).toBe("- [x] Ship it\n- [ ] \n3. Third");
    expect([field().value, field().selectionStart]).toEqual(["- [ ] ", 6]);
    fireEvent.keyDown(field(), { key: "Escape" });
    fireEvent.click(screen.getByText("Third"));
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(shownContent()).toBe("- [x] Ship it\n- [ ] \n3. Third\n4. ");
  });

  it("puts a line break inside a table or a fenced block on Enter", () => {
    render(<Lines start={"| a |\n|---|\n| 1 |"} />);
    fireEvent.click(screen.getByText("1"));
    expect(field().value).toBe("| a |\n|---|\n| 1 |");
    const enter = fireEvent.keyDown(field(), { key: "Enter" });
    expect(enter).toBe(true);
    expect(shownContent()).toBe("| a |\n|---|\n| 1 |");
  });

  it("removes an empty line on Backspace, except the only one, and moves with the arrows", () => {
    render(<Lines start={"one\n\ntwo"} />);
    fireEvent.click(screen.getByRole("button", { name: "Empty line" }));
    fireEvent.keyDown(field(), { key: "Backspace" });
    expect(shownContent()).toBe("one\ntwo");
    expect(field().value).toBe("one");
    field().setSelectionRange(3, 3);
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    expect([field().value, field().selectionStart]).toEqual(["two", 0]);
    fireEvent.keyDown(field(), { key: "ArrowUp" });
    expect([field().value, field().selectionStart]).toEqual(["one", 3]);
    cleanup();

    render(<Lines start="" />);
    fireEvent.click(screen.getByRole("button", { name: "Click here to start writing." }));
    fireEvent.keyDown(field(), { key: "Backspace" });
    expect(field()).toBeTruthy();
    expect(shownContent()).toBe("");
  });

  it("edits a unit in place, ticks a task, and adds a line at the end", () => {
    const onText = vi.fn();
    render(<Lines start={"# Plan\n- [ ] Ship it"} onText={onText} />);
    fireEvent.click(screen.getByRole("checkbox", { name: "Mark done" }));
    expect(shownContent()).toBe("# Plan\n- [x] Ship it");
    expect(screen.getByRole("checkbox", { name: "Mark not done" })).toBeTruthy();
    fireEvent.click(screen.getByRole("heading", { name: "Plan" }));
    fireEvent.change(field(), { target: { value: "# Big plan" } });
    expect(shownContent()).toBe("# Big plan\n- [x] Ship it");
    fireEvent.blur(field());
    expect(screen.queryByRole("textbox", { name: "Edit this line" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Add a line" }));
    expect(shownContent()).toBe("# Big plan\n- [x] Ship it\n");
    expect(field().value).toBe("");
    expect(onText).toHaveBeenCalledTimes(3);
  });
});

/** A fake service for the editor: answers at once, refusals queued by the test. */
function fakePages(start: Page) {
  let stored = start;
  const refusals: ApiError[] = [];
  const api = {
    get: vi.fn(async () => ({ ...stored })),
    update: vi.fn(async (_id: string, body: { version: number; title: string; content: string }) => {
      const refusal = refusals.shift();
      if (refusal) throw refusal;
      if (body.version !== stored.version) throw new ApiError("PAGE_CONFLICT", "stale");
      stored = { ...stored, ...body, version: stored.version + 1, updated_by: "me" };
      return { ...stored };
    }),
    remove: vi.fn(async () => undefined),
  } satisfies PagesApi;
  let listener: ((event: PageEvent) => void) | null = null;
  const onPageChanged = (l: (event: PageEvent) => void) => ((listener = l), () => (listener = null));
  /** The bot saves a new version and the hub tells of it. */
  const botSaves = (content: string, { quietly = false } = {}) => {
    stored = { ...stored, content, version: stored.version + 1, updated_by: "bot" };
    if (!quietly) act(() => listener?.({ page_id: stored.id, change: "updated", page: { version: stored.version } }));
  };
  return { api, onPageChanged, botSaves, refusals };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

async function openEditor(start = page(1)) {
  vi.useFakeTimers();
  const fake = fakePages(start);
  const onBack = vi.fn();
  const onClose = vi.fn();
  render(<PageEditor pageId="p1" botName="Mira" onBack={onBack} onClose={onClose} pagesApi={fake.api} onPageChanged={fake.onPageChanged} />);
  await settle();
  return { ...fake, onBack, onClose };
}

const status = () => screen.getByRole("status").textContent;
const typeInto = (text: string) => {
  fireEvent.click(screen.getByText("Ship it"));
  fireEvent.change(field(), { target: { value: text } });
};

describe("PageEditor", () => {
  it("autosaves 800 ms after the last edit and says who changed it last", async () => {
    const { api } = await openEditor();
    expect(status()).toMatch(/^Saved · version 1, last changed by Mira \S/);
    typeInto("- [ ] Ship it today");
    expect(status()).toBe("Unsaved changes");
    await act(() => vi.advanceTimersByTimeAsync(799));
    expect(api.update).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(api.update).toHaveBeenCalledWith("p1", { version: 1, title: "Plan", content: "# Plan\n\n- [ ] Ship it today" });
    await settle();
    expect(status()).toMatch(/^Saved · version 2, last changed by you /);
  });

  it("saves at once on Ctrl+S or Cmd+S, and does nothing with nothing to save", async () => {
    const { api } = await openEditor();
    expect(fireEvent.keyDown(window, { key: "s", ctrlKey: true })).toBe(false);
    expect(api.update).not.toHaveBeenCalled();
    fireEvent.change(screen.getByRole("textbox", { name: "Page title" }), { target: { value: "Plan B" } });
    fireEvent.keyDown(window, { key: "S", metaKey: true });
    expect(api.update).toHaveBeenCalledTimes(1);
  });

  it("a bot's save while the user edits asks, and Load latest drops the edits", async () => {
    const { botSaves } = await openEditor();
    typeInto("mine");
    botSaves("- [ ] the bot's");
    expect(screen.getByRole("alert").textContent).toContain("Mira or another device changed this page while you were editing.");
    expect(status()).toBe("A newer version is ready");
    fireEvent.click(screen.getByRole("button", { name: "Load latest" }));
    await settle();
    expect(screen.getByText("the bot's")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(status()).toMatch(/^Saved · version 2/);
  });

  it("a refused stale save shows the conflict, and Save mine over it wins", async () => {
    const { botSaves, api } = await openEditor();
    botSaves("- [ ] the bot's");
    // Nothing of the user's: the newer version is taken in at once.
    await settle();
    expect(screen.getByText("the bot's")).toBeTruthy();
    fireEvent.click(screen.getByText("the bot's"));
    fireEvent.change(field(), { target: { value: "- [ ] mine" } });
    // The bot saves again before the autosave, but its event is late: the save goes stale.
    botSaves("late", { quietly: true });
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(screen.getByRole("alert").textContent).toContain("This page changed somewhere else before your edit was saved.");
    expect(status()).toBe("Changed somewhere else");
    fireEvent.click(screen.getByRole("button", { name: "Save mine over it" }));
    await settle();
    expect(api.update).toHaveBeenLastCalledWith("p1", { version: 3, title: "Plan", content: "- [ ] mine" });
    expect(status()).toMatch(/^Saved · version 4/);
  });

  it("a failed save offers Try again and keeps the edits", async () => {
    const { refusals, api } = await openEditor();
    refusals.push(new ApiError("INTERNAL_ERROR", "disk full"));
    typeInto("mine");
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(screen.getByRole("alert").textContent).toContain(`Couldn't save: ${DEFAULT_ERROR_TEXT}`);
    expect(status()).toBe("Couldn't save");
    // The refused text is not sent again on its own.
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(api.update).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(api.update).toHaveBeenCalledTimes(2);
    expect(status()).toMatch(/^Saved · version 2/);
  });

  it("every way out saves first; a deleted page loses its editing", async () => {
    const { api, onClose, onBack } = await openEditor();
    typeInto("closing");
    fireEvent.click(screen.getByRole("button", { name: "Close page" }));
    expect(api.update).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalled();
    cleanup();

    const second = await openEditor();
    fireEvent.click(screen.getByRole("button", { name: "Delete page" }));
    const dialog = screen.getByRole("dialog", { name: "Delete Plan?" });
    expect(dialog.textContent).toContain("It's gone for you and for Mira. This can't be undone.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete page" }));
    await settle();
    expect(second.api.remove).toHaveBeenCalledWith("p1");
    expect(second.onBack).toHaveBeenCalled();
    expect(onBack).not.toHaveBeenCalled();
    expect(screen.getByText("This page was deleted.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Markdown" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete page" })).toBeNull();
  });

  it("edits the Markdown text and saves on Done", async () => {
    const { api } = await openEditor(page(1, ""));
    expect(screen.getByRole("button", { name: "This page is empty. Click here to write, or ask Mira to fill it in." })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Markdown" }));
    const source = screen.getByRole("textbox", { name: "Page content (Markdown)" });
    expect(document.activeElement).toBe(source);
    fireEvent.change(source, { target: { value: "## Goals" } });
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(api.update).toHaveBeenCalledWith("p1", { version: 1, title: "Plan", content: "## Goals" });
    expect(screen.getByRole("heading", { name: "Goals" })).toBeTruthy();
  });

  it("shows a load failure with Try again, and a missing page as deleted", async () => {
    vi.useFakeTimers();
    const api = { get: vi.fn().mockRejectedValueOnce(new ApiError("NETWORK", "down")).mockResolvedValue(page(1)), update: vi.fn(), remove: vi.fn() };
    render(<PageEditor pageId="p1" botName="Mira" onBack={vi.fn()} onClose={vi.fn()} pagesApi={api} onPageChanged={() => () => {}} />);
    await settle();
    expect(screen.getByRole("alert").textContent).toMatch(/\S/);
    expect(screen.getByRole("heading", { name: "Untitled page" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect((screen.getByRole("textbox", { name: "Page title" }) as HTMLInputElement).value).toBe("Plan");
    cleanup();
    render(<PageEditor pageId="p1" botName="Mira" onBack={vi.fn()} onClose={vi.fn()} pagesApi={{ ...api, get: vi.fn().mockRejectedValue(new ApiError("PAGE_NOT_FOUND", "gone")) }} onPageChanged={() => () => {}} />);
    await settle();
    expect(screen.getByText("This page was deleted.")).toBeTruthy();
    expect(status()).toBe("This page was deleted");
  });
});

describe("PagesList", () => {
  let n = 0;
  const setup = (api: Partial<PagesListApi>) => {
    let listener: ((event: { agent_id?: unknown }) => void) | null = null;
    const onOpen = vi.fn();
    const full: PagesListApi = { list: vi.fn(async () => []), create: vi.fn(), ...api };
    render(<PagesList workspaceId={`ws-${++n}`} botId="bot" botName="Mira" onOpen={onOpen} pagesApi={full} onPageChanged={(l) => ((listener = l), () => (listener = null))} onClose={vi.fn()} />);
    return { onOpen, api: full, tell: (event: { agent_id?: unknown }) => act(() => listener?.(event)) };
  };

  it("lists the bot's pages and reloads on its page events only", async () => {
    const list = vi.fn(async () => [page(2, "x", { snippet: "Ship it and check" }), page(1, "", { id: "p2", title: "  " })]);
    const { onOpen, tell } = setup({ list });
    await screen.findByText("Ship it and check");
    expect(list).toHaveBeenCalledWith(expect.stringMatching(/^ws-/), { agentId: "bot" });
    expect(screen.getByText("Untitled page")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^Plan/ }));
    expect(onOpen).toHaveBeenCalledWith("p1");
    tell({ agent_id: "other" });
    expect(list).toHaveBeenCalledTimes(1);
    tell({ agent_id: "bot" });
    await act(async () => {});
    expect(list).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("button", { name: "Close pages" })).toBeTruthy();
  });

  it("says what will appear, and offers Try again after a failure", async () => {
    setup({});
    await screen.findByText("No pages yet. Ask Mira for a plan, a report or a checklist you'll keep coming back to, and it makes one here.");
    cleanup();
    const list = vi.fn().mockRejectedValueOnce(new ApiError("NETWORK", "down")).mockResolvedValue([]);
    setup({ list });
    fireEvent.click(await screen.findByRole("button", { name: "Try again" }));
    await screen.findByText(/^No pages yet/);
  });

  it("makes an untitled page and opens it; a refusal shows its sentence", async () => {
    const create = vi.fn().mockResolvedValueOnce(page(1, "", { id: "new", title: "Untitled page" })).mockRejectedValueOnce(new ApiError("FORBIDDEN", "no"));
    const { onOpen } = setup({ create });
    await screen.findByText(/^No pages yet/);
    fireEvent.click(screen.getByRole("button", { name: "New page" }));
    await act(async () => {});
    expect(create).toHaveBeenCalledWith({ agent_id: "bot", title: "Untitled page", content: "" });
    expect(onOpen).toHaveBeenCalledWith("new");
    fireEvent.click(screen.getByRole("button", { name: "New page" }));
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toMatch(/\S/);
    expect(onOpen).toHaveBeenCalledTimes(1);
  });
});

describe("PagesOverlayHost", () => {
  it("shows a save that failed on the way out, and opens the page again on the unsaved text", async () => {
    vi.useFakeTimers();
    const fake = fakePages(page(1));
    fake.refusals.push(new ApiError("INTERNAL_ERROR", "disk full"));
    const { PagesOverlayHost } = await import("./PageOverlay.js");
    // The host's editor talks to the page's client; the fake stands in for it here.
    const groups = await import("../../lib/api/client.js");
    vi.spyOn(groups, "apiClient").mockReturnValue({ pagesApi: fake.api } as unknown as ReturnType<typeof groups.apiClient>);
    function Host() {
      const [shown, setShown] = useState<string | null>("p1");
      return <PagesOverlayHost pageId={shown} botName="Mira" onOpen={setShown} onClose={() => setShown(null)} />;
    }
    render(<Host />);
    await settle();
    typeInto("- [ ] not lost");
    fireEvent.click(screen.getByRole("button", { name: "Close page" }));
    await settle();
    expect(screen.queryByRole("dialog", { name: "Page" })).toBeNull();
    expect(screen.getByRole("alert").textContent).toMatch(/^Plan Couldn.t save: Something went wrong on our side\./);
    fireEvent.click(screen.getByRole("button", { name: "Open page" }));
    await settle();
    expect(screen.getByRole("dialog", { name: "Page" })).toBeTruthy();
    expect(screen.getByText("not lost")).toBeTruthy();
    expect(status()).toBe("Couldn't save");
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(fake.api.update).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(status()).toMatch(/^Saved · version 2/);
    expect(fake.api.update).toHaveBeenLastCalledWith("p1", { version: 1, title: "Plan", content: "# Plan\n\n- [ ] not lost" });
    vi.restoreAllMocks();
  });
});

describe("PageOverlay ways out", () => {
  async function open(props: { onAllPages?: () => void } = {}) {
    vi.useFakeTimers();
    const fake = fakePages(page(1));
    const { PagesOverlayHost } = await import("./PageOverlay.js");
    const groups = await import("../../lib/api/client.js");
    vi.spyOn(groups, "apiClient").mockReturnValue({ pagesApi: fake.api } as unknown as ReturnType<typeof groups.apiClient>);
    const closed = vi.fn();
    function Host() {
      const [shown, setShown] = useState<string | null>("p1");
      return <PagesOverlayHost pageId={shown} botName="Mira" onOpen={setShown} onClose={() => { closed(); setShown(null); }}
        onAllPages={props.onAllPages && (() => { props.onAllPages?.(); setShown(null); })} />;
    }
    render(<Host />);
    await settle();
    return { fake, closed };
  }
  afterEach(() => vi.restoreAllMocks());

  it("Escape stops a line's edit and never closes the page; Close page saves what is unsaved", async () => {
    const { fake, closed } = await open();
    typeInto("- [ ] kept");
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Edit this line" }), { key: "Escape" });
    await settle();
    expect(screen.queryByRole("textbox", { name: "Edit this line" })).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await settle();
    expect(screen.getByRole("dialog", { name: "Page" })).toBeTruthy();
    expect(closed).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close page" }));
    await settle();
    expect(screen.queryByRole("dialog", { name: "Page" })).toBeNull();
    expect(closed).toHaveBeenCalledOnce();
    expect(fake.api.update).toHaveBeenCalledWith("p1", expect.objectContaining({ content: "# Plan\n\n- [ ] kept" }));
  });

  it("Escape while the delete question is open closes only the question", async () => {
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Delete page" }));
    expect(screen.getByRole("dialog", { name: /Delete/ })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    await settle();
    expect(screen.queryByRole("dialog", { name: /Delete/ })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Page" })).toBeTruthy();
  });

  it("All pages leads to the page list when there is one, and only closes otherwise", async () => {
    const allPages = vi.fn();
    const { closed } = await open({ onAllPages: allPages });
    fireEvent.click(screen.getByRole("button", { name: "All pages" }));
    await settle();
    expect(allPages).toHaveBeenCalledOnce();
    expect(closed).not.toHaveBeenCalled();
    cleanup();
    const second = await open();
    fireEvent.click(screen.getByRole("button", { name: "All pages" }));
    await settle();
    expect(second.closed).toHaveBeenCalledOnce();
  });
});
