// The views of a file preview: tables with sortable columns, workbooks, documents, slide decks,
// images, and the white paper they are shown on.

import { useEffect, useMemo, useState, type ReactNode } from "react";
import { itemNumbers, nextSort, sortRows, type DocBlock, type Sheet, type Slide, type SortDirection } from "../../lib/files/index.js";
import { cx } from "../primitives/index.js";

export const TABLE_ROWS_SHOWN = 1000;
/** Columns a table draws at most. */
export const TABLE_COLUMNS_SHOWN = 100;
/** Cells a table draws at most: a wide table draws fewer rows, so the page stays quick. */
export const TABLE_CELLS_SHOWN = 25_000;

/** Cells drawn in one go; the rest of a long table follows a batch at a time, frame by frame. */
export const TABLE_CELLS_PER_BATCH = 1_500;

/** A note under a preview that says what was left out of it. */
function LeftOut({ children }: { children: ReactNode }) {
  return <p className="vesko-preview-note">{children}</p>;
}

export function PaperFrame({ children, wide = false }: { children: ReactNode; wide?: boolean }) {
  return (
    <div className="vesko-paper-backdrop">
      <div className={cx("vesko-paper", wide && "vesko-paper-wide")}>{children}</div>
    </div>
  );
}

export interface TablePreviewProps {
  rows: readonly string[][];
  label: string;
  /** The reader stopped before the last row. */
  more?: boolean;
  /** The reader left columns out. */
  wide?: boolean;
  /** The reader cut the text of a cell. */
  long?: boolean;
}

export function TablePreview({ rows, label, more = false, wide = false, long = false }: TablePreviewProps) {
  const [sort, setSort] = useState<{ column: number; direction: SortDirection } | null>(null);
  // How many body rows are drawn so far; a new order draws from its first batch again.
  const [drawn, setDrawn] = useState<{ sort: typeof sort; rows: readonly string[][]; count: number } | null>(null);
  const header = rows[0] ?? [];
  const longest = useMemo(() => rows.reduce((most, row) => Math.max(most, row.length), 0), [rows]);
  const columns = Math.min(longest, TABLE_COLUMNS_SHOWN);
  const body = useMemo(() => sortRows(rows.slice(1), sort), [rows, sort]);
  const rowsShown = Math.min(TABLE_ROWS_SHOWN, Math.max(1, Math.floor(TABLE_CELLS_SHOWN / Math.max(1, columns))));
  const batch = Math.max(1, Math.floor(TABLE_CELLS_PER_BATCH / Math.max(1, columns)));
  const target = Math.min(body.length, rowsShown);
  const count = drawn && drawn.sort === sort && drawn.rows === rows ? drawn.count : Math.min(target, batch);
  useEffect(() => {
    if (count >= target) return;
    const frame = requestAnimationFrame(() => setDrawn({ sort, rows, count: Math.min(target, count + batch) }));
    return () => cancelAnimationFrame(frame);
  }, [count, target, batch, sort, rows]);
  if (rows.length === 0) {
    // A sheet read after the workbook's budget was spent has no rows but more.
    if (more) return <LeftOut>This table is too large to show here; download the file for all of it.</LeftOut>;
    return <p className="vesko-preview-note">This table is empty.</p>;
  }
  const shown = body.slice(0, target);
  const cut = more || body.length > shown.length;
  const narrowed = wide || longest > columns;
  return (
    <div className="vesko-table-preview">
      <div className="vesko-table-scroll">
        <table aria-label={label}>
          <thead>
            <tr>
              <th className="vesko-table-rownum" aria-label="Row" />
              {Array.from({ length: columns }, (_, column) => {
                const state = sort?.column === column ? sort.direction : "none";
                return (
                  <th key={column} aria-sort={state}>
                    <button type="button" onClick={() => setSort(nextSort(sort, column))}>
                      {header[column] ?? ""}
                      {state === "ascending" ? " ▲" : state === "descending" ? " ▼" : ""}
                    </button>
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {shown.slice(0, count).map((row, index) => (
              <tr key={index}>
                <th scope="row" className="vesko-table-rownum">
                  {index + 1}
                </th>
                {Array.from({ length: columns }, (_, column) => (
                  <td key={column}>{row[column] ?? ""}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {cut && <LeftOut>Showing the first {shown.length.toLocaleString()} rows; download the file for all of it.</LeftOut>}
      {narrowed && <LeftOut>Showing the first {columns.toLocaleString()} columns; download the file for all of it.</LeftOut>}
      {long && <LeftOut>Long cells are cut short; download the file for all of it.</LeftOut>}
    </div>
  );
}

export function SheetPreview({ sheets, total = sheets.length }: { sheets: readonly Sheet[]; total?: number }) {
  const [chosen, setChosen] = useState(0);
  const sheet = sheets[Math.min(chosen, sheets.length - 1)];
  if (!sheet) return <p className="vesko-preview-note">This workbook has no sheets.</p>;
  return (
    <div className="vesko-sheet-preview">
      {sheets.length > 1 && (
        <div role="tablist" aria-label="Sheets" className="vesko-sheet-tabs">
          {sheets.map((s, index) => (
            <button key={index} type="button" role="tab" aria-selected={s === sheet} onClick={() => setChosen(index)}>
              {s.name}
            </button>
          ))}
        </div>
      )}
      <TablePreview key={chosen} rows={sheet.rows} label={sheet.name} more={sheet.more} wide={sheet.wide} long={sheet.long} />
      {total > sheets.length && (
        <LeftOut>
          Showing the first {sheets.length.toLocaleString()} of {total.toLocaleString()} sheets; download the file for all of it.
        </LeftOut>
      )}
    </div>
  );
}

const HEADING_SIZES = [26, 21, 18, 16];

export function DocxPreview({ blocks, more = false }: { blocks: readonly DocBlock[]; more?: boolean }) {
  const numbers = useMemo(() => itemNumbers(blocks), [blocks]);
  if (blocks.length === 0 && !more) return <p className="vesko-doc-empty">This document has no text.</p>;
  return (
    <div className="vesko-doc">
      {blocks.map((block, index) => {
        switch (block.type) {
          case "heading":
            return (
              <div key={index} role="heading" aria-level={block.level} className="vesko-doc-heading" style={{ fontSize: HEADING_SIZES[block.level - 1] }}>
                {block.text}
              </div>
            );
          case "item":
            return (
              <div key={index} className="vesko-doc-item" style={{ paddingLeft: `${block.depth * 1.5 + 0.25}rem` }}>
                <span className="vesko-doc-marker">{block.ordered ? `${numbers[index]}.` : "•"}</span>
                <span>{block.text}</span>
              </div>
            );
          case "table":
            return (
              <table key={index} className="vesko-doc-table">
                <tbody>
                  {block.rows.map((row, r) => (
                    <tr key={r}>
                      {row.map((cell, c) => (
                        <td key={c}>{cell}</td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            );
          default:
            return (
              <p key={index} className="vesko-doc-paragraph">
                {block.text}
              </p>
            );
        }
      })}
      {more && <p className="vesko-doc-more">Showing the start of the document; download the file for all of it.</p>}
    </div>
  );
}

export function SlidesPreview({ slides, total = slides.length, more = false }: { slides: readonly Slide[]; total?: number; more?: boolean }) {
  if (slides.length === 0 && !more) return <p className="vesko-preview-note">This presentation has no slides.</p>;
  return (
    <div className="vesko-slides">
      {slides.map((slide, index) => (
        <section key={index} className="vesko-slide" aria-label={`Slide ${index + 1} of ${total}`}>
          <h2>{slide.title || "Untitled slide"}</h2>
          {slide.lines.length > 0 && (
            <ul>
              {slide.lines.map((line, l) => (
                <li key={l} style={{ marginLeft: `${line.depth * 1.5}rem` }}>
                  {line.text}
                </li>
              ))}
            </ul>
          )}
          <span className="vesko-slide-number">
            {index + 1} / {total}
          </span>
        </section>
      ))}
      {total > slides.length ? (
        <LeftOut>
          Showing the first {slides.length.toLocaleString()} of {total.toLocaleString()} slides; download the file for all of it.
        </LeftOut>
      ) : (
        more && <LeftOut>Some slides are shown in part; download the file for all of it.</LeftOut>
      )}
    </div>
  );
}

export function ImagePreview({ url, name }: { url: string; name: string }) {
  const [real, setReal] = useState(false);
  return (
    <div className="vesko-image-preview">
      <button type="button" className={cx("vesko-image-toggle", real && "vesko-image-real")} title={real ? "Fit to the window" : "Show at real size"} onClick={() => setReal(!real)}>
        <img src={url} alt={name} />
      </button>
    </div>
  );
}
