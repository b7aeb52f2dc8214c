import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PreviewData, PreviewFile } from "../../lib/files/index.js";
import { FileCard, FileIcon } from "./FileCard.js";
import { FileViewer } from "./FileViewer.js";
import { DocxPreview, SheetPreview, SlidesPreview, TablePreview } from "./previews.js";

afterEach(cleanup);

const body = () => within(screen.getByRole("table")).getAllByRole("row").slice(1);
const firstColumn = () => body().map((row) => row.querySelectorAll("td")[0]?.textContent);

describe("TablePreview", () => {
  it("sorts by a column ascending, descending, then in the file's order, and shows short rows as empty cells", () => {
    render(<TablePreview label="Sums" rows={[["amount", "who"], ["950"], ["1,200", "a"], ["10", "c"]]} />);
    const header = screen.getByRole("button", { name: "amount" });
    expect(firstColumn()).toEqual(["950", "1,200", "10"]);
    expect(body()[0]!.querySelectorAll("td")).toHaveLength(2);
    fireEvent.click(header);
    expect(firstColumn()).toEqual(["10", "950", "1,200"]);
    expect(screen.getByRole("columnheader", { name: /amount/ }).getAttribute("aria-sort")).toBe("ascending");
    expect(header.textContent).toBe("amount ▲");
    fireEvent.click(header);
    expect(firstColumn()).toEqual(["1,200", "950", "10"]);
    expect(header.textContent).toBe("amount ▼");
    fireEvent.click(header);
    expect(firstColumn()).toEqual(["950", "1,200", "10"]);
    expect(screen.getByRole("columnheader", { name: /amount/ }).getAttribute("aria-sort")).toBe("none");
  });

  it("draws the first 1,000 rows of a long table with a note, and says so for an empty one", () => {
    const rows = [["n"], ...Array.from({ length: 5000 }, (_, i) => [String(i)])];
    render(<TablePreview label="Long" rows={rows} />);
    expect(body()).toHaveLength(1000);
    expect(screen.getByText("Showing the first 1,000 rows; download the file for all of it.")).toBeTruthy();
    cleanup();
    render(<TablePreview label="Cut" rows={[["n"], ["1"]]} more />);
    expect(screen.getByText("Showing the first 1 rows; download the file for all of it.")).toBeTruthy();
    cleanup();
    render(<TablePreview label="None" rows={[]} />);
    expect(screen.getByText("This table is empty.")).toBeTruthy();
  });
});

describe("SheetPreview, DocxPreview and SlidesPreview", () => {
  it("switches sheets by their tabs and passes the cut note on", () => {
    render(<SheetPreview sheets={[{ name: "One", rows: [["a"], ["1"]], more: false }, { name: "Two", rows: [["b"], ["2"]], more: true }]} />);
    expect(screen.getByRole("table", { name: "One" })).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Two" }));
    expect(screen.getByRole("table", { name: "Two" })).toBeTruthy();
    expect(screen.getByText(/Showing the first 1 rows/)).toBeTruthy();
  });

  it("numbers ordered items per depth and says when a document or deck is empty", () => {
    const item = (depth: number, text: string) => ({ type: "item" as const, ordered: true, depth, text });
    render(<DocxPreview blocks={[{ type: "heading", level: 2, text: "Plan" }, item(0, "a"), item(1, "b"), item(1, "c"), item(0, "d")]} />);
    expect(screen.getByRole("heading", { level: 2, name: "Plan" })).toBeTruthy();
    expect(document.querySelectorAll(".vesko-doc-marker").length).toBe(4);
    expect([...document.querySelectorAll(".vesko-doc-marker")].map((m) => m.textContent)).toEqual(["1.", "1.", "2.", "2."]);
    cleanup();
    render(<DocxPreview blocks={[]} />);
    expect(screen.getByText("This document has no text.")).toBeTruthy();
    cleanup();
    render(<SlidesPreview slides={[{ title: "", lines: [] }, { title: "Two", lines: [{ text: "x", depth: 1 }] }]} />);
    expect(screen.getByRole("region", { name: "Slide 1 of 2" }).textContent).toContain("Untitled slide");
    expect(screen.getByRole("region", { name: "Slide 2 of 2" }).textContent).toContain("2 / 2");
    cleanup();
    render(<SlidesPreview slides={[]} />);
    expect(screen.getByText("This presentation has no slides.")).toBeTruthy();
  });
});

describe("what the previews leave out", () => {
  it("draws fewer rows of a wide table a batch at a time, at most its columns, and says what it left out", async () => {
    const wide = Array.from({ length: 150 }, (_, i) => `c${i}`);
    render(<TablePreview label="Wide" rows={[wide, ...Array.from({ length: 400 }, () => wide)]} long />);
    // 1,500 cells at a time, up to 25,000 cells: at 100 columns, 15 rows and then up to 250.
    expect(body()).toHaveLength(15);
    await waitFor(() => expect(body()).toHaveLength(250), { timeout: 15_000 });
    expect(body()[0]!.querySelectorAll("td")).toHaveLength(100);
    expect(screen.getByText("Showing the first 250 rows; download the file for all of it.")).toBeTruthy();
    expect(screen.getByText("Showing the first 100 columns; download the file for all of it.")).toBeTruthy();
    expect(screen.getByText("Long cells are cut short; download the file for all of it.")).toBeTruthy();
    cleanup();
    render(<TablePreview label="Spent" rows={[]} more />);
    expect(screen.getByText("This table is too large to show here; download the file for all of it.")).toBeTruthy();
    cleanup();
    render(<TablePreview label="Cut by the reader" rows={[["a"], ["1"]]} wide />);
    expect(screen.getByText("Showing the first 1 columns; download the file for all of it.")).toBeTruthy();
    expect(screen.queryByText(/rows; download/)).toBeNull();
  });

  it("says when a document, a deck or a workbook was cut", () => {
    render(<DocxPreview blocks={[{ type: "paragraph", text: "start" }]} more />);
    expect(screen.getByText("Showing the start of the document; download the file for all of it.")).toBeTruthy();
    cleanup();
    render(<SlidesPreview slides={[{ title: "One", lines: [] }]} total={1399} more />);
    expect(screen.getByRole("region", { name: "Slide 1 of 1399" })).toBeTruthy();
    expect(screen.getByText("Showing the first 1 of 1,399 slides; download the file for all of it.")).toBeTruthy();
    cleanup();
    render(<SheetPreview sheets={[{ name: "One", rows: [["a"]], more: false }]} total={60} />);
    expect(screen.getByText("Showing the first 1 of 60 sheets; download the file for all of it.")).toBeTruthy();
  });
});

describe("FileIcon and FileCard", () => {
  it.each([
    ["a.xlsx", "", "XLS"],
    ["a.png", "image/png", "IMG"],
    ["a.csv", "", "CSV"],
    ["a.bin", "", "FILE"],
  ])("badges %s as %s", (name, mime, badge) => {
    render(<FileIcon file={{ name, mime }} />);
    expect(document.querySelector(".vesko-file-badge")?.textContent).toBe(badge);
  });

  it("opens a previewable file and offers only a download for the rest", () => {
    const onOpen = vi.fn();
    render(<FileCard file={{ id: "1", name: "a.csv", mime: "text/csv", size: 2048 }} onOpen={onOpen} />);
    fireEvent.click(screen.getByRole("button", { name: "Open a.csv" }));
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(onOpen).toHaveBeenCalledTimes(2);
    expect(screen.getByText("2 KB")).toBeTruthy();
    cleanup();
    render(<FileCard file={{ id: "2", name: "a.zip", mime: "application/zip", size: 10 }} onOpen={onOpen} />);
    expect(screen.getAllByRole("button", { name: "Download a.zip" })).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "Open" })).toBeNull();
  });
});

describe("FileViewer", () => {
  const csv: PreviewFile = { id: "a", name: "first.csv", mime: "text/csv", size: 10 };
  const md: PreviewFile = { id: "b", name: "second.md", mime: "", size: 10 };

  it("shows Opening… while loading, never the content of a file it has left, and the content of the new one", async () => {
    const pending = new Map<string, (data: PreviewData) => void>();
    const signals = new Map<string, AbortSignal>();
    const load = vi.fn((file: PreviewFile, signal: AbortSignal) => {
      signals.set(file.id, signal);
      return new Promise<PreviewData>((resolve) => pending.set(file.id, resolve));
    });
    const { rerender } = render(<FileViewer file={csv} onClose={() => {}} load={load} />);
    expect(screen.getByRole("dialog", { name: "first.csv" })).toBeTruthy();
    expect(screen.getByText("Opening first.csv…")).toBeTruthy();
    rerender(<FileViewer file={md} onClose={() => {}} load={load} />);
    expect(signals.get("a")!.aborted).toBe(true);
    await act(async () => pending.get("a")!({ kind: "table", rows: [["old"]] }));
    expect(screen.queryByText("old")).toBeNull();
    await act(async () => pending.get("b")!({ kind: "markdown", text: "" }));
    expect(screen.getByText("This page is empty.")).toBeTruthy();
  });

  it("shows a failed load as one sentence, and the download offer for a file without a preview", async () => {
    const failing = vi.fn(async () => Promise.reject(new Error("Couldn't load the file (404)")));
    render(<FileViewer file={csv} onClose={() => {}} load={failing} />);
    expect((await screen.findByRole("alert")).textContent).toBe("Couldn't load the file (404)");
    cleanup();
    render(<FileViewer file={{ id: "c", name: "big.txt", mime: "text/plain", size: 3 * 1024 * 1024 }} onClose={() => {}} load={async () => ({ kind: "none" })} />);
    expect(await screen.findByText("There's no preview for this kind of file. Download it to open it.")).toBeTruthy();
    expect(screen.getByText("3 MB")).toBeTruthy();
  });

  it("loads once for an equal file drawn again, and again only for another file", async () => {
    const load = vi.fn(async (): Promise<PreviewData> => ({ kind: "text", text: "hello" }));
    const { rerender } = render(<FileViewer file={{ ...csv }} onClose={() => {}} load={load} />);
    expect(await screen.findByText("hello")).toBeTruthy();
    rerender(<FileViewer file={{ ...csv }} onClose={() => {}} load={load} />);
    rerender(<FileViewer file={{ ...csv }} onClose={() => {}} load={load} />);
    expect(screen.getByText("hello")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
    rerender(<FileViewer file={{ ...csv, id: "other" }} onClose={() => {}} load={load} />);
    expect(await screen.findByText("hello")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("closes on Escape and on its close button", () => {
    const onClose = vi.fn();
    render(<FileViewer file={csv} onClose={onClose} load={() => new Promise(() => {})} />);
    fireEvent.click(screen.getByRole("button", { name: "Close preview" }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
