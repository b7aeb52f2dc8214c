// What a file preview shows, fetched from the short-lived inline link the service hands out and
// read in the page; and the small pure rules the preview views follow.

import { apiClient, type ChatFile } from "../api";
import { MAX_DELIMITED_CELL_CHARS, MAX_DELIMITED_COLUMNS, naturalCompare, readDelimited } from "./delimited.js";
import { extensionOf, previewKind, type PreviewKind } from "./kinds.js";
import type { DocBlock, Sheet, Slide } from "./officeFiles.js";
import { pageImages, type ImageCache } from "./imageCache.js";
import { loadDocReaders, loadSheetReader } from "./readers.js";

export type PreviewData =
  | { kind: "none" }
  | { kind: "image" | "pdf" | "audio" | "video"; url: string }
  | { kind: "doc"; blocks: DocBlock[]; more?: boolean }
  | { kind: "slides"; slides: Slide[]; total?: number; more?: boolean }
  | { kind: "sheet"; sheets: Sheet[]; total?: number }
  | { kind: "table"; rows: string[][]; more?: boolean; wide?: boolean; long?: boolean }
  | { kind: "markdown" | "code" | "text"; text: string };

export type PreviewFile = Pick<ChatFile, "id" | "name" | "mime" | "size">;

export interface PreviewDeps {
  link: (fileId: string, disposition: "inline" | "attachment") => Promise<{ url: string }>;
  fetch: typeof fetch;
  /** Where shown images are kept; the page's own cache unless a test gives one. */
  images?: ImageCache;
}

const defaultDeps = (): PreviewDeps => ({
  link: (id, disposition) => apiClient().chatFilesApi.link(id, disposition),
  fetch: (input, init) => fetch(input, init),
  images: pageImages,
});

async function fetchOk(deps: PreviewDeps, url: string, signal: AbortSignal): Promise<Response> {
  const response = await deps.fetch(url, { signal });
  if (!response.ok) throw new Error(`Couldn't load the file (${response.status})`);
  return response;
}

export function isTabSeparated(file: Pick<ChatFile, "name" | "mime">): boolean {
  return extensionOf(file.name) === "tsv" || (file.mime ?? "").toLowerCase() === "text/tab-separated-values";
}

/** The flags that are set, so a preview that left nothing out carries none. */
function onlySet<T extends Record<string, boolean>>(flags: T): Partial<Record<keyof T, true>> {
  return Object.fromEntries(Object.entries(flags).filter(([, on]) => on)) as Partial<Record<keyof T, true>>;
}

export async function loadPreview(file: PreviewFile, signal: AbortSignal, deps: PreviewDeps = defaultDeps()): Promise<PreviewData> {
  const kind: PreviewKind = previewKind(file);
  if (kind === "none") return { kind };
  if (kind === "image") {
    // An image is fetched once and kept (its link is short-lived, so the file's id is the key):
    // showing it again asks for neither a link nor the bytes.
    const images = deps.images ?? pageImages;
    const url = await images.get(`file:${file.id}`, async () => {
      const { url: link } = await deps.link(file.id, "inline");
      signal.throwIfAborted();
      return (await fetchOk(deps, link, signal)).blob();
    });
    return { kind, url };
  }
  const { url } = await deps.link(file.id, "inline");
  signal.throwIfAborted();
  const bytes = async () => new Uint8Array(await (await fetchOk(deps, url, signal)).arrayBuffer());
  switch (kind) {
    case "pdf":
    case "audio":
    case "video":
      return { kind, url };
    case "doc": {
      const [readers, data] = await Promise.all([loadDocReaders(), bytes()]);
      const { blocks, more } = await readers.readDocxDocument(data);
      return { kind, blocks, ...onlySet({ more }) };
    }
    case "slides": {
      const [readers, data] = await Promise.all([loadDocReaders(), bytes()]);
      const { slides, total, more } = await readers.readPptxDeck(data);
      return { kind, slides, ...onlySet({ more }), ...(more ? { total } : {}) };
    }
    case "sheet": {
      const [reader, data] = await Promise.all([loadSheetReader(), bytes()]);
      const { sheets, total } = await reader.readXlsxBook(data);
      return { kind, sheets, ...(total > sheets.length ? { total } : {}) };
    }
    case "table": {
      const text = await (await fetchOk(deps, url, signal)).text();
      const table = readDelimited(text, isTabSeparated(file) ? "\t" : ",", { maxCols: MAX_DELIMITED_COLUMNS, maxCellChars: MAX_DELIMITED_CELL_CHARS });
      return { kind, rows: table.rows, ...onlySet({ more: table.more, wide: table.wide, long: table.long }) };
    }
    default:
      return { kind, text: await (await fetchOk(deps, url, signal)).text() };
  }
}

/**
 * The number shown before each list item of a document (null for bullets): a counter per depth
 * that every item at that depth advances; an item forgets the counters of deeper depths, and any
 * block that is not an item forgets them all.
 */
export function itemNumbers(blocks: readonly DocBlock[]): (number | null)[] {
  let counters: number[] = [];
  return blocks.map((block) => {
    if (block.type !== "item") {
      counters = [];
      return null;
    }
    counters = counters.slice(0, block.depth + 1);
    while (counters.length <= block.depth) counters.push(0);
    counters[block.depth]! += 1;
    return block.ordered ? counters[block.depth]! : null;
  });
}

export type SortDirection = "ascending" | "descending";

/** The body rows sorted by one column (missing cells as empty text); stable; none keeps the order. */
export function sortRows(rows: readonly string[][], sort: { column: number; direction: SortDirection } | null): string[][] {
  if (!sort) return [...rows];
  const sign = sort.direction === "ascending" ? 1 : -1;
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => sign * naturalCompare(a.row[sort.column] ?? "", b.row[sort.column] ?? "") || a.index - b.index)
    .map(({ row }) => row);
}

/** A header click: ascending, then descending, then the file's own order. */
export function nextSort(
  current: { column: number; direction: SortDirection } | null,
  column: number,
): { column: number; direction: SortDirection } | null {
  if (!current || current.column !== column) return { column, direction: "ascending" };
  return current.direction === "ascending" ? { column, direction: "descending" } : null;
}

export const PDF_ZOOM_STEPS = [0.5, 0.67, 0.8, 1, 1.25, 1.5, 2, 3] as const;

/** The next zoom step above (or below) a scale, with a tolerance of 0.01; the same at the ends. */
export function zoomStep(scale: number, direction: 1 | -1): number {
  if (direction > 0) return PDF_ZOOM_STEPS.find((step) => step > scale + 0.01) ?? Math.max(scale, PDF_ZOOM_STEPS.at(-1)!);
  return [...PDF_ZOOM_STEPS].reverse().find((step) => step < scale - 0.01) ?? Math.min(scale, PDF_ZOOM_STEPS[0]);
}

/** The smallest scale a fitted page may take, so a view with no room yet still lays out. */
export const MIN_FIT_SCALE = 0.1;
export const PDF_MAX_FIT_WIDTH = 920;

export function fitScale(mode: "width" | "page", view: { width: number; height: number }, page: { width: number; height: number }): number {
  const byWidth = Math.min(view.width - 48, PDF_MAX_FIT_WIDTH) / page.width;
  const scale = mode === "width" ? byWidth : Math.min(byWidth, (view.height - 48) / page.height);
  return Number.isFinite(scale) ? Math.max(MIN_FIT_SCALE, scale) : MIN_FIT_SCALE;
}
