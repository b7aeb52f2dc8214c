// Chart geometry: axis ticks, bar, line, area and donut shapes as SVG path text. Everything is
// computed here so the figure only draws what it is given.

import { formatChartValue, type ChartSpec } from "./chartSpec";

export interface Tick {
  value: number;
  y: number;
  label: string;
}

export interface Bar {
  series: number;
  index: number;
  value: number;
  x: number;
  y: number;
  width: number;
  height: number;
  path: string;
}

export interface LinePoint {
  x: number;
  y: number;
  index: number;
  value: number;
}

export interface Line {
  series: number;
  path: string;
  points: LinePoint[];
  area?: string;
}

export interface Slice {
  index: number;
  value: number;
  share: number;
  path: string;
}

export interface ChartLayout {
  width: number;
  height: number;
  plot: { x: number; y: number; width: number; height: number };
  ticks: Tick[];
  baseline: number;
  xLabels: { x: number; label: string }[];
  bars: Bar[];
  lines: Line[];
  slices: Slice[];
  pie?: { cx: number; cy: number; r: number; inner: number };
}

/** A coordinate as path text: two decimals at most, shortest form. */
export function num(n: number): string {
  const r = Math.round(n * 100) / 100;
  return Object.is(r, -0) ? "0" : String(r);
}

function roundSignificant(n: number): number {
  return Number.parseFloat(n.toPrecision(12));
}

/** Round tick values covering min..max with about `count` steps of 1, 2, 2.5 or 5 x 10^k. */
export function niceTicks(min: number, max: number, count = 4): number[] {
  if (min === max) {
    if (min === 0) return [0, 1];
    return min > 0 ? niceTicks(0, min, count) : niceTicks(min, 0, count);
  }
  if (min > max) [min, max] = [max, min];
  const raw = (max - min) / count;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * magnitude).find((s) => s >= raw) ?? 10 * magnitude;
  const first = Math.floor(min / step) * step;
  const last = Math.ceil(max / step) * step + step / 2;
  const ticks: number[] = [];
  for (let k = 0; first + k * step <= last; k++) {
    const v = first + k * step;
    ticks.push(roundSignificant(Math.round(v / step) * step));
  }
  return ticks;
}

const CHAR_WIDTH = 6.2;

function emptyLayout(width: number, height: number): ChartLayout {
  return {
    width,
    height,
    plot: { x: 0, y: 0, width, height },
    ticks: [],
    baseline: height / 2,
    xLabels: [],
    bars: [],
    lines: [],
    slices: [],
  };
}

function layoutPie(spec: ChartSpec, width: number, height: number): ChartLayout {
  const out = emptyLayout(width, height);
  const r = Math.max(0, Math.min(width, height) / 2 - 2);
  const cx = width / 2;
  const cy = height / 2;
  const inner = 0.58 * r;
  out.baseline = cy;
  out.pie = { cx, cy, r, inner };
  const values = (spec.series[0]?.data ?? []).map((v) => (v === null || v < 0 ? 0 : v));
  const total = values.reduce((a, b) => a + b, 0);
  if (total <= 0) return out;
  const point = (radius: number, a: number) => `${num(cx + radius * Math.sin(a))} ${num(cy - radius * Math.cos(a))}`;
  const sector = (a0: number, a1: number) => {
    const large = a1 - a0 > Math.PI ? 1 : 0;
    return (
      `M${point(r, a0)}A${num(r)} ${num(r)} 0 ${large} 1 ${point(r, a1)}` +
      `L${point(inner, a1)}A${num(inner)} ${num(inner)} 0 ${large} 0 ${point(inner, a0)}Z`
    );
  };
  let angle = 0;
  values.forEach((value, index) => {
    if (value === 0) return;
    const sweep = (value / total) * 2 * Math.PI;
    const end = angle + sweep;
    const path =
      sweep >= 2 * Math.PI - 0.000001
        ? sector(angle, angle + Math.PI) + sector(angle + Math.PI, angle + 2 * Math.PI)
        : sector(angle, end);
    out.slices.push({ index, value, share: value / total, path });
    angle = end;
  });
  return out;
}

function barPath(x: number, top: number, w: number, h: number, negative: boolean): string {
  const c = Math.min(4, w / 2, h);
  const right = x + w;
  const bottom = top + h;
  if (c <= 0) return `M${num(x)} ${num(top)}H${num(right)}V${num(bottom)}H${num(x)}Z`;
  const arc = `A${num(c)} ${num(c)} 0 0 1 `;
  if (!negative) {
    return (
      `M${num(x)} ${num(bottom)}V${num(top + c)}${arc}${num(x + c)} ${num(top)}` +
      `H${num(right - c)}${arc}${num(right)} ${num(top + c)}V${num(bottom)}Z`
    );
  }
  return (
    `M${num(x)} ${num(top)}H${num(right)}V${num(bottom - c)}${arc}${num(right - c)} ${num(bottom)}` +
    `H${num(x + c)}${arc}${num(x)} ${num(bottom - c)}Z`
  );
}

/** Geometry of a chart drawn at width x height. */
export function layoutChart(spec: ChartSpec, width: number, height: number): ChartLayout {
  if (spec.type === "pie") return layoutPie(spec, width, height);

  const values = spec.series.flatMap((s) => s.data.filter((v): v is number => v !== null));
  const ticksValues = niceTicks(Math.min(0, ...values), Math.max(0, ...values));
  const lo = ticksValues[0]!;
  const hi = ticksValues[ticksValues.length - 1]!;
  const tickLabels = ticksValues.map((v) => formatChartValue(v, spec.unit));
  const margin = Math.max(...tickLabels.map((l) => l.length)) * CHAR_WIDTH + 8;
  const plot = {
    x: margin,
    y: 8,
    width: Math.max(1, width - margin - 6),
    height: Math.max(1, height - 8 - 22),
  };
  const span = hi - lo || 1;
  const yOf = (v: number) => plot.y + plot.height - ((v - lo) / span) * plot.height;
  const baseline = yOf(Math.min(hi, Math.max(lo, 0)));
  const ticks = ticksValues.map((value, i) => ({ value, y: yOf(value), label: tickLabels[i]! }));

  const n = spec.labels.length;
  const band = plot.width / n;
  const centred = spec.type === "bar" || n === 1;
  const xOf = (i: number) => (centred ? plot.x + band * (i + 0.5) : plot.x + (plot.width * i) / (n - 1));

  const slot = Math.max(...spec.labels.map((l) => l.length)) * CHAR_WIDTH + 10;
  const every = Math.max(1, Math.ceil(n / Math.max(1, Math.floor(plot.width / slot))));
  const xLabels: ChartLayout["xLabels"] = [];
  for (let i = 0; i < n; i += every) xLabels.push({ x: xOf(i), label: spec.labels[i]! });

  const out: ChartLayout = { width, height, plot, ticks, baseline, xLabels, bars: [], lines: [], slices: [] };

  if (spec.type === "bar") {
    const count = spec.series.length;
    const group = n === 1 ? band * 0.5 : band * 0.72;
    const gap = count > 1 ? 2 : 0;
    const barWidth = Math.max(1, (group - gap * (count - 1)) / count);
    spec.series.forEach((s, si) => {
      s.data.forEach((value, index) => {
        if (value === null) return;
        const x = plot.x + band * index + (band - group) / 2 + si * (barWidth + gap);
        const h = value === 0 ? 0 : Math.max(1, Math.abs(yOf(value) - baseline));
        const top = value < 0 ? baseline : baseline - h;
        out.bars.push({ series: si, index, value, x, y: top, width: barWidth, height: h, path: barPath(x, top, barWidth, h, value < 0) });
      });
    });
    return out;
  }

  spec.series.forEach((s, si) => {
    const points: LinePoint[] = [];
    const segments: LinePoint[][] = [];
    let current: LinePoint[] = [];
    s.data.forEach((value, index) => {
      if (value === null) {
        if (current.length) segments.push(current);
        current = [];
        return;
      }
      const p = { x: xOf(index), y: yOf(value), index, value };
      points.push(p);
      current.push(p);
    });
    if (current.length) segments.push(current);
    const path = segments
      .map((seg) => seg.map((p, k) => `${k === 0 ? "M" : "L"}${num(p.x)} ${num(p.y)}`).join(""))
      .join("");
    const line: Line = { series: si, path, points };
    if (spec.type === "area") {
      line.area = segments
        .map((seg) => {
          const first = seg[0]!;
          const last = seg[seg.length - 1]!;
          const along = seg.map((p) => `L${num(p.x)} ${num(p.y)}`).join("");
          return `M${num(first.x)} ${num(baseline)}${along}L${num(last.x)} ${num(baseline)}Z`;
        })
        .join("");
    }
    out.lines.push(line);
  });
  return out;
}
