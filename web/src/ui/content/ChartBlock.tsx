import { useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import {
  chartColour,
  chartDataText,
  chartSummary,
  formatChartValue,
  layoutChart,
  num,
  parseChartSpec,
  type ChartSpec,
} from "../../lib/charts";
import { CodeBlock } from "./CodeBlock";
import { CopyButton } from "./CopyButton";
import { ChartPending } from "./pending";

export interface ChartBlockProps {
  text: string;
  /** The fence is still streaming: a placeholder is shown. */
  open?: boolean;
  trailing?: ReactNode;
}

export const CHART_FAILED = "This chart couldn't be drawn, so it's shown as text.";

const CARTESIAN_HEIGHT = 220;
const PIE_SIZE = 168;
const UNMEASURED_WIDTH = 520;

/** The fill of a series or slice at a position. */
export function seriesColour(spec: ChartSpec, position: number): string {
  const name = chartColour(spec, position);
  return name === "other" ? "var(--vesko-text-3)" : `var(--vesko-crew-${name})`;
}

function valueText(spec: ChartSpec, v: number | null | undefined): string {
  return v === null || v === undefined ? "–" : formatChartValue(v, spec.unit);
}

/** The container's width, rounded, followed on every resize. */
function useWidth(): [RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(UNMEASURED_WIDTH);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const w = Math.round(el.getBoundingClientRect().width);
      if (w > 0) setWidth(w);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

export function CartesianChart({ spec }: { spec: ChartSpec }) {
  const [ref, width] = useWidth();
  const layout = useMemo(() => layoutChart(spec, width, CARTESIAN_HEIGHT), [spec, width]);
  const [hover, setHover] = useState<number | null>(null);
  const { plot } = layout;
  const n = spec.labels.length;
  const isBar = spec.type === "bar";
  const centred = isBar || n === 1;
  const xOf = (i: number) =>
    centred ? plot.x + (plot.width / n) * (i + 0.5) : plot.x + (plot.width * i) / (n - 1);
  const strip = centred ? plot.width / n : plot.width / (n - 1);
  const allPoints = n <= 24;

  return (
    <div ref={ref} className="vesko-chart" onMouseLeave={() => setHover(null)}>
      <svg role="img" aria-label={chartSummary(spec)} width={layout.width} height={layout.height}>
        {layout.ticks.map((t) => (
          <g key={t.value}>
            <line
              x1={plot.x}
              x2={plot.x + plot.width}
              y1={t.y}
              y2={t.y}
              stroke="var(--vesko-line)"
              strokeDasharray={t.value === 0 ? undefined : "2 3"}
            />
            <text x={plot.x - 6} y={t.y} textAnchor="end" dominantBaseline="middle" fontSize={11} fill="var(--vesko-text-3)">
              {t.label}
            </text>
          </g>
        ))}
        {layout.xLabels.map((l, i) => (
          <text key={i} x={l.x} y={plot.y + plot.height + 15} textAnchor="middle" fontSize={11} fill="var(--vesko-text-3)">
            {l.label}
          </text>
        ))}
        {layout.bars.map((b) => (
          <path
            key={`${b.series}-${b.index}`}
            d={b.path}
            fill={seriesColour(spec, b.series)}
            opacity={hover !== null && hover !== b.index ? 0.45 : 1}
          />
        ))}
        {hover !== null && !isBar ? (
          <line x1={xOf(hover)} x2={xOf(hover)} y1={plot.y} y2={plot.y + plot.height} stroke="var(--vesko-line)" />
        ) : null}
        {layout.lines.map((l) => (
          <g key={l.series}>
            {l.area ? <path d={l.area} fill={seriesColour(spec, l.series)} opacity={0.16} /> : null}
            <path d={l.path} fill="none" stroke={seriesColour(spec, l.series)} strokeWidth={2} strokeLinejoin="round" strokeLinecap="round" />
            {l.points
              .filter((p) => allPoints || p.index === hover)
              .map((p) => (
                <circle
                  key={p.index}
                  cx={num(p.x)}
                  cy={num(p.y)}
                  r={p.index === hover ? 4.5 : 3}
                  fill={seriesColour(spec, l.series)}
                  stroke="var(--vesko-bg)"
                  strokeWidth={2}
                />
              ))}
          </g>
        ))}
        {spec.labels.map((_, i) => {
          const x = Math.max(plot.x, xOf(i) - strip / 2);
          return (
            <rect
              key={i}
              data-chart-position={i}
              x={x}
              y={plot.y}
              width={Math.max(0, xOf(i) + strip / 2 - x)}
              height={plot.height}
              fill="transparent"
              onMouseEnter={() => setHover(i)}
            />
          );
        })}
      </svg>
      {hover !== null ? (
        <div
          className="vesko-chart-tooltip"
          style={
            xOf(hover) > layout.width / 2
              ? { right: layout.width - xOf(hover) + 10, top: plot.y }
              : { left: xOf(hover) + 10, top: plot.y }
          }
        >
          <div className="vesko-chart-tooltip-label">{spec.labels[hover]}</div>
          {spec.series.map((s, si) => (
            <div key={si} className="vesko-chart-tooltip-row">
              <span className="vesko-swatch" style={{ background: seriesColour(spec, si) }} />
              {spec.series.length > 1 ? <span>{s.name}</span> : null}
              <span className="vesko-chart-value">{valueText(spec, s.data[hover])}</span>
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function percent(value: number, total: number): string {
  return total > 0 ? `${Math.round((value / total) * 100)}%` : "";
}

export function PieChart({ spec }: { spec: ChartSpec }) {
  const layout = useMemo(() => layoutChart(spec, PIE_SIZE, PIE_SIZE), [spec]);
  const [hover, setHover] = useState<number | null>(null);
  const values = (spec.series[0]?.data ?? []).map((v) => v ?? 0);
  const total = values.reduce((a, b) => a + b, 0);
  const pie = layout.pie!;
  const selected = hover !== null ? values[hover] ?? 0 : null;
  return (
    <div className="vesko-pie" onMouseLeave={() => setHover(null)}>
      <svg role="img" aria-label={chartSummary(spec)} width={PIE_SIZE} height={PIE_SIZE}>
        {layout.slices.map((s) => (
          <path
            key={s.index}
            d={s.path}
            fill={seriesColour(spec, s.index)}
            stroke="var(--vesko-bg)"
            strokeWidth={2}
            opacity={hover !== null && hover !== s.index ? 0.45 : 1}
            onMouseEnter={() => setHover(s.index)}
          />
        ))}
        <text x={pie.cx} y={pie.cy - 4} textAnchor="middle" fontSize={15} fontWeight={600} fill="var(--vesko-text)">
          {formatChartValue(selected ?? total, spec.unit)}
        </text>
        <text x={pie.cx} y={pie.cy + 14} textAnchor="middle" fontSize={11} fill="var(--vesko-text-3)">
          {selected !== null ? percent(selected, total) : "Total"}
        </text>
      </svg>
      <ul className="vesko-pie-legend">
        {spec.labels.map((label, i) => (
          <li
            key={i}
            style={{ opacity: hover !== null && hover !== i ? 0.6 : 1 }}
            onMouseEnter={() => setHover(i)}
          >
            <span className="vesko-swatch" style={{ background: seriesColour(spec, i) }} />
            <span className="vesko-pie-label">{label}</span>
            <span className="vesko-chart-value">{formatChartValue(values[i] ?? 0, spec.unit)}</span>
            <span className="vesko-chart-share">{percent(values[i] ?? 0, total)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function ChartTable({ spec }: { spec: ChartSpec }) {
  return (
    <div className="vesko-table-scroll">
      <table className="vesko-table">
        <thead>
          <tr>
            <th />
            {spec.series.map((s, i) => (
              <th key={i} scope="col">
                {s.name}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {spec.labels.map((label, i) => (
            <tr key={i}>
              <th scope="row">{label}</th>
              {spec.series.map((s, si) => (
                <td key={si}>{valueText(spec, s.data[i])}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** A chart fence: a placeholder while streaming, the chart when valid, else its JSON as code. */
export function ChartBlock({ text, open = false, trailing }: ChartBlockProps) {
  const spec = useMemo(() => (open ? undefined : parseChartSpec(text)), [text, open]);
  const [dataView, setDataView] = useState(false);

  if (open) return <ChartPending trailing={trailing} />;
  if (!spec) {
    return (
      <div>
        <CodeBlock language="json" text={text} trailing={trailing} />
        <p className="vesko-figure-note">{CHART_FAILED}</p>
      </div>
    );
  }
  return (
    <figure className="vesko-figure">
      <figcaption className="vesko-figure-caption">
        <span className="vesko-figure-title">{spec.title ?? "Chart"}</span>
        <span className="vesko-spacer" />
        <button type="button" className="vesko-text-button" aria-pressed={dataView} onClick={() => setDataView((d) => !d)}>
          {dataView ? "Show chart" : "Show data"}
        </button>
        <CopyButton text={chartDataText(spec)} what="chart data" />
      </figcaption>
      <div className="vesko-chart-body">
        {dataView ? <ChartTable spec={spec} /> : spec.type === "pie" ? <PieChart spec={spec} /> : <CartesianChart spec={spec} />}
        {!dataView && spec.type !== "pie" && spec.series.length > 1 ? (
          <ul className="vesko-chart-legend" aria-label="Legend">
            {spec.series.map((s, i) => (
              <li key={i}>
                <span className="vesko-swatch" style={{ background: seriesColour(spec, i) }} />
                {s.name}
              </li>
            ))}
          </ul>
        ) : null}
        {trailing}
      </div>
    </figure>
  );
}
