// Chart blocks: a fenced "chart" block holds a small JSON object; this module checks it into
// a `ChartSpec` and gives the texts the figure shows (value labels, summary, data copy).
// Anything that does not check out gives undefined, and the figure shows the JSON instead.

export type ChartType = "bar" | "line" | "area" | "pie";

export interface ChartSeries {
  name: string;
  data: (number | null)[];
}

export interface ChartSpec {
  type: ChartType;
  labels: string[];
  series: ChartSeries[];
  title?: string;
  unit?: string;
  /** A pie's small slices were folded into "Other". */
  folded?: true;
}

export const MAX_LABELS = 100;
export const MAX_SERIES = 6;
const PIE_SLICES = 5;

export const PALETTE = ["cobalt", "tangerine", "teal", "rose", "plum", "moss"] as const;
export type ChartColour = (typeof PALETTE)[number] | "other";

const TYPES: readonly ChartType[] = ["bar", "line", "area", "pie"];

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function nonBlank(v: unknown): string | undefined {
  return typeof v === "string" && v.trim() !== "" ? v.trim() : undefined;
}

function toValue(v: unknown): number | null {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

function foldPie(labels: string[], values: number[]): { labels: string[]; values: number[] } {
  const order = values.map((v, i) => ({ v, i })).sort((a, b) => b.v - a.v || a.i - b.i);
  const kept = new Set(order.slice(0, PIE_SLICES).map((e) => e.i));
  const out = { labels: [] as string[], values: [] as number[] };
  let rest = 0;
  values.forEach((v, i) => {
    if (kept.has(i)) {
      out.labels.push(labels[i]!);
      out.values.push(v);
    } else {
      rest += v;
    }
  });
  out.labels.push("Other");
  out.values.push(rest);
  return out;
}

/** Checks a chart block's text; undefined when it is not a drawable chart. */
export function parseChartSpec(text: string): ChartSpec | undefined {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!isObject(raw)) return undefined;

  const typeText = typeof raw.type === "string" ? raw.type.trim().toLowerCase() : "bar";
  if (!TYPES.includes(typeText as ChartType)) return undefined;
  const type = typeText as ChartType;

  const rawLabels = raw.labels !== undefined ? raw.labels : raw.x;
  if (!Array.isArray(rawLabels) || rawLabels.length === 0) return undefined;
  const labels = rawLabels
    .slice(0, MAX_LABELS)
    .map((l) => (typeof l === "string" ? l : typeof l === "number" ? String(l) : ""));

  const title = nonBlank(raw.title);
  const unit = nonBlank(raw.unit);
  const rawSeries: unknown[] = Array.isArray(raw.series)
    ? raw.series.slice(0, MAX_SERIES)
    : raw.data !== undefined
      ? [{ name: title, data: raw.data }]
      : [];

  const series: ChartSeries[] = [];
  for (const [n, s] of rawSeries.entries()) {
    if (!isObject(s) || !Array.isArray(s.data)) return undefined;
    const data = labels.map((_, i) => toValue((s.data as unknown[])[i]));
    series.push({ name: nonBlank(s.name) ?? `Series ${n + 1}`, data });
  }
  if (series.length === 0 || series.every((s) => s.data.every((v) => v === null))) return undefined;

  const spec: ChartSpec = { type, labels, series };
  if (title !== undefined) spec.title = title;
  if (unit !== undefined) spec.unit = unit;
  if (type !== "pie") return spec;

  const first = series[0]!;
  const values = first.data.map((v) => v ?? 0);
  if (values.some((v) => v < 0)) return undefined;
  if (values.reduce((a, b) => a + b, 0) <= 0) return undefined;
  if (labels.length <= 6) return { ...spec, series: [{ name: first.name, data: values }] };
  const folded = foldPie(labels, values);
  return { ...spec, labels: folded.labels, series: [{ name: first.name, data: folded.values }], folded: true };
}

/** The palette colour of a series (or pie slice) by position; "other" past the palette. */
export function chartColour(spec: ChartSpec, position: number): ChartColour {
  if (spec.type === "pie" && spec.folded && position === spec.labels.length - 1) return "other";
  return PALETTE[position] ?? "other";
}

const CURRENCIES = new Set(["$", "€", "£", "₹", "¥"]);

/** Shortest form of a number: no trailing zeros, and negative zero as 0. */
function shortest(n: number): string {
  return Object.is(n, -0) || n === 0 ? "0" : String(n);
}

function roundForLabel(n: number): number {
  return Math.abs(n) >= 100 ? Math.round(n) : Math.round(n * 10) / 10;
}

/** 12.3k, 1.5M, $1.5M, -€5, 12.3%, 3 kg. */
export function formatChartValue(value: number, unit?: string): string {
  const a = Math.abs(value);
  let scaled = value;
  let suffix = "";
  if (a >= 1e9) [scaled, suffix] = [value / 1e9, "B"];
  else if (a >= 1e6) [scaled, suffix] = [value / 1e6, "M"];
  else if (a >= 1e4) [scaled, suffix] = [value / 1e3, "k"];
  const number = shortest(roundForLabel(scaled)) + suffix;
  if (!unit) return number;
  if (CURRENCIES.has(unit)) return number.startsWith("-") ? `-${unit}${number.slice(1)}` : `${unit}${number}`;
  if (unit === "%") return `${number}%`;
  return `${number} ${unit}`;
}

const KIND_NAMES: Record<ChartType, string> = {
  bar: "Bar chart",
  line: "Line chart",
  area: "Area chart",
  pie: "Pie chart",
};

/** One sentence that describes the chart (its accessible label). */
export function chartSummary(spec: ChartSpec): string {
  const head = spec.title ? `${KIND_NAMES[spec.type]}: ${spec.title}` : KIND_NAMES[spec.type];
  const named = spec.series.length > 1 || spec.type === "pie";
  const parts = spec.series.map((s) => {
    const shown: string[] = [];
    for (let i = 0; i < spec.labels.length && shown.length < 12; i++) {
      const v = s.data[i];
      if (v !== null && v !== undefined) shown.push(`${spec.labels[i]} ${formatChartValue(v, spec.unit)}`);
    }
    const more = spec.labels.length > 12 ? ", …" : "";
    return `${named ? `${s.name}: ` : ""}${shown.join(", ")}${more}`;
  });
  return `${head}. ${parts.join(". ")}.`;
}

/** Tab-separated data: title, header row of series names, then one row per label. */
export function chartDataText(spec: ChartSpec): string {
  const lines: string[] = [];
  if (spec.title) lines.push(spec.title);
  lines.push(["", ...spec.series.map((s) => s.name)].join("\t"));
  spec.labels.forEach((label, i) => {
    lines.push([label, ...spec.series.map((s) => (s.data[i] == null ? "" : String(s.data[i])))].join("\t"));
  });
  return lines.join("\n");
}
