// The views of a file preview: tables with sortable columns, workbooks, documents, slide decks,
// images, and the white paper they are shown on.

import { useMemo, useState, type ReactNode } from "react";
import { itemNumbers, nextSort, sortRows, type DocBlock, type Sheet, type Slide, type SortDirection } from "../../lib/files/index.js";
import { cx } from "../primitives/index.js";

export const TABLE_ROWS_SHOWN = 1000;

export function PaperFrame({ children, wide = false }: { children: ReactNode; wide?: boolean }) {
  return (
    <div className="vesko-paper-backdrop">
      <div className={cx("vesko-paper", wide && "vesko-paper-wide")}>{children}</div>
    </div>
  );
}

export function TablePreview({ rows, label, more = false }: { rows: readonly string[][]; label: string; more?: boolean }) {
  const [sort, setSort] = useState<{ column: number; direction: SortDirection } | null>(null);
  const header = rows[0] ?? [];
  const columns = useMemo(() => rows.reduce((most, row) => Math.max(most, row.length), 0), [rows]);
  const body = useMemo(() => sortRows(rows.slice(1), sort), [rows, sort]);
  if (rows.length === 0) return <p className="vesko-preview-note">This table is empty.</p>;
  const shown = body.slice(0, TABLE_ROWS_SHOWN);
  const cut = more || body.length > TABLE_ROWS_SHOWN;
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
            {shown.map((row, index) => (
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
      {cut && (
        <p className="vesko-preview-note">
          Showing the first {Math.min(body.length, TABLE_ROWS_SHOWN).toLocaleString()} rows; download the file for all of it.
        </p>
      )}
    </div>
  );
}

export function SheetPreview({ sheets }: { sheets: readonly Sheet[] }) {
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
      <TablePreview key={chosen} rows={sheet.rows} label={sheet.name} more={sheet.more} />
    </div>
  );
}

const HEADING_SIZES = [26, 21, 18, 16];

export function DocxPreview({ blocks }: { blocks: readonly DocBlock[] }) {
  const numbers = useMemo(() => itemNumbers(blocks), [blocks]);
  if (blocks.length === 0) return <p className="vesko-doc-empty">This document has no text.</p>;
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
    </div>
  );
}

export function SlidesPreview({ slides }: { slides: readonly Slide[] }) {
  if (slides.length === 0) return <p className="vesko-preview-note">This presentation has no slides.</p>;
  return (
    <div className="vesko-slides">
      {slides.map((slide, index) => (
        <section key={index} className="vesko-slide" aria-label={`Slide ${index + 1} of ${slides.length}`}>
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
            {index + 1} / {slides.length}
          </span>
        </section>
      ))}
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
