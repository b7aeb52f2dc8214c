import { describe, expect, it } from "vitest";
import {
  chartColour,
  chartDataText,
  chartSummary,
  formatChartValue,
  layoutChart,
  niceTicks,
  parseChartSpec,
  type ChartSpec,
} from "./index";

describe("parseChartSpec", () => {
  it.each([
    ["not JSON", "{oops"],
    ["an array", "[1,2]"],
    ["null", "null"],
    ["no labels", '{"data":[1]}'],
    ["empty labels", '{"labels":[],"data":[1]}'],
    ["unknown type", '{"type":"radar","labels":["a"],"data":[1]}'],
    ["no series", '{"labels":["a"]}'],
    ["only nulls", '{"labels":["a","b"],"data":[null,"x"]}'],
    ["one series without a data array", '{"labels":["a"],"series":[{"data":[1]},{"name":"b","data":5}]}'],
    ["pie with a negative value", '{"type":"pie","labels":["a","b"],"data":[3,-1]}'],
    ["pie totalling zero", '{"type":"pie","labels":["a","b"],"data":[0,0]}'],
  ])("rejects %s", (_name, text) => {
    expect(parseChartSpec(text)).toBeUndefined();
  });

  it.each<[string, string, ChartSpec]>([
    ["defaults: bar, Series 1, numeric strings", '{"labels":[1,2],"data":[3,"4"]}', {
      type: "bar", labels: ["1", "2"], series: [{ name: "Series 1", data: [3, 4] }],
    }],
    ["x stands in for labels; type any case; title names the data series; blank unit dropped",
      '{"type":" LINE ","x":["a",{},"c"],"data":[1,null,"nan",9],"title":" Sales ","unit":"  "}', {
      type: "line", labels: ["a", "", "c"], title: "Sales", series: [{ name: "Sales", data: [1, null, null] }],
    }],
    ["a seventh series is ignored", JSON.stringify({
      labels: ["a"], series: Array.from({ length: 7 }, (_, i) => ({ name: `s${i}`, data: [i] })),
    }), {
      type: "bar", labels: ["a"], series: Array.from({ length: 6 }, (_, i) => ({ name: `s${i}`, data: [i] })),
    }],
    ["pie nulls count as 0", '{"type":"pie","labels":["a","b"],"data":[2,null]}', {
      type: "pie", labels: ["a", "b"], series: [{ name: "Series 1", data: [2, 0] }],
    }],
    ["pie of 8 folds the 3 smallest into Other, in label order", JSON.stringify({
      type: "pie", labels: ["a", "b", "c", "d", "e", "f", "g", "h"], data: [5, 1, 8, 2, 7, 3, 6, 4],
    }), {
      type: "pie", labels: ["a", "c", "e", "g", "h", "Other"], folded: true,
      series: [{ name: "Series 1", data: [5, 8, 7, 6, 4, 6] }],
    }],
  ])("accepts %s", (_name, text, spec) => {
    expect(parseChartSpec(text)).toEqual(spec);
  });

  it("keeps only the first 100 labels", () => {
    const spec = parseChartSpec(JSON.stringify({ labels: Array.from({ length: 150 }, (_, i) => i), data: [1] }));
    expect(spec?.labels).toHaveLength(100);
    expect(spec?.series[0]?.data).toHaveLength(100);
  });
});

describe("chart texts", () => {
  it.each([
    [9999, undefined, "9999"],
    [12345, undefined, "12.3k"],
    [123456, undefined, "123k"],
    [1_500_000, "$", "$1.5M"],
    [2_000_000_000, undefined, "2B"],
    [-5, "€", "-€5"],
    [12.34, "%", "12.3%"],
    [3, "kg", "3 kg"],
    [-0.01, undefined, "0"],
  ] as const)("formatChartValue(%d, %s)", (value, unit, text) => {
    expect(formatChartValue(value, unit)).toBe(text);
  });

  const two = parseChartSpec(JSON.stringify({
    title: "Q", labels: ["a", "b"], unit: "$", series: [{ name: "x", data: [1, null] }, { name: "y", data: [2, 3] }],
  }))!;

  it("summary names series when there are several", () => {
    expect(chartSummary(two)).toBe("Bar chart: Q. x: a $1. y: a $2, b $3.");
    const one = parseChartSpec('{"type":"area","labels":["a"],"data":[4]}')!;
    expect(chartSummary(one)).toBe("Area chart. a 4.");
  });

  it("summary lists 12 labels and then an ellipsis", () => {
    const many = parseChartSpec(JSON.stringify({ labels: Array.from({ length: 13 }, (_, i) => `l${i}`), data: Array(13).fill(1) }))!;
    expect(chartSummary(many)).toMatch(/l11 1, …\.$/);
  });

  it("data text is tab-separated with raw values", () => {
    expect(chartDataText(two)).toBe("Q\n\tx\ty\na\t1\t2\nb\t\t3");
  });

  it("colours follow the palette; seventh and the folded Other take other", () => {
    expect([0, 5, 6].map((p) => chartColour(two, p))).toEqual(["cobalt", "moss", "other"]);
    const pie = parseChartSpec(JSON.stringify({ type: "pie", labels: "abcdefgh".split(""), data: [1, 2, 3, 4, 5, 6, 7, 8] }))!;
    expect(chartColour(pie, 5)).toBe("other");
    expect(chartColour(pie, 4)).toBe("plum");
  });
});

describe("niceTicks", () => {
  it.each([
    [0, 7, [0, 2, 4, 6, 8]],
    [0, 1, [0, 0.25, 0.5, 0.75, 1]],
    [5, 5, [0, 2, 4, 6]],
    [-3, 0, [-3, -2, -1, 0]],
    [0, 0, [0, 1]],
    [0, 0.3, [0, 0.1, 0.2, 0.3]],
  ])("(%d, %d)", (min, max, ticks) => expect(niceTicks(min, max)).toEqual(ticks));
});

describe("layoutChart", () => {
  it("bar layout numbers", () => {
    const spec = parseChartSpec('{"labels":["a","b"],"data":[10,-5]}')!;
    const l = layoutChart(spec, 300, 220);
    expect(l.ticks.map((t) => t.value)).toEqual([-5, 0, 5, 10]);
    // Longest tick label "-5" or "10": 2 chars x 6.2 + 8.
    expect(l.plot).toEqual({ x: 20.4, y: 8, width: 273.6, height: 190 });
    expect(l.baseline).toBeCloseTo(8 + 190 * (2 / 3));
    const [pos, neg] = l.bars;
    expect(pos).toMatchObject({ index: 0, x: 20.4 + (136.8 - 136.8 * 0.72) / 2, width: 136.8 * 0.72 });
    expect(pos!.height).toBeCloseTo(190 * (2 / 3));
    expect(neg!.y).toBeCloseTo(l.baseline);
    expect(pos!.path).toMatch(/^M[\d.]+ [\d.]+V[\d.]+A4 4 0 0 1 /);
    expect(neg!.path.startsWith(`M${Math.round(neg!.x * 100) / 100} `)).toBe(true);
    expect(l.xLabels.map((x) => x.label)).toEqual(["a", "b"]);
  });

  it("a zero bar has no height and a plain path; a null gives no bar", () => {
    const l = layoutChart(parseChartSpec('{"labels":["a","b","c"],"data":[0,null,3]}')!, 300, 220);
    expect(l.bars.map((b) => b.index)).toEqual([0, 2]);
    expect(l.bars[0]!.height).toBe(0);
    expect(l.bars[0]!.path).toMatch(/^M[^A]*Z$/);
  });

  it("a null splits a line; area closes each segment on the baseline", () => {
    const l = layoutChart(parseChartSpec('{"type":"area","labels":["a","b","c","d","e"],"data":[1,2,null,3,4]}')!, 400, 220);
    const line = l.lines[0]!;
    expect(line.path.match(/M/g)).toHaveLength(2);
    expect(line.points).toHaveLength(4);
    expect(line.area!.match(/Z/g)).toHaveLength(2);
    expect(line.points[0]!.x).toBe(l.plot.x);
    expect(line.points[3]!.x).toBeCloseTo(l.plot.x + l.plot.width);
  });

  it("a single-label line sits in the middle of the plot", () => {
    const l = layoutChart(parseChartSpec('{"type":"line","labels":["a"],"data":[2]}')!, 300, 220);
    expect(l.lines[0]!.points[0]!.x).toBeCloseTo(l.plot.x + l.plot.width / 2);
  });

  it("x labels thin out when they do not fit", () => {
    const labels = Array.from({ length: 40 }, (_, i) => `label${i}`);
    const l = layoutChart(parseChartSpec(JSON.stringify({ type: "line", labels, data: labels.map(() => 1) }))!, 300, 220);
    const slot = 7 * 6.2 + 10;
    const k = Math.ceil(40 / Math.floor(l.plot.width / slot));
    expect(l.xLabels[1]!.label).toBe(`label${k}`);
  });

  it("pie slices run clockwise from twelve o'clock; a whole-circle slice is two halves", () => {
    const l = layoutChart(parseChartSpec('{"type":"pie","labels":["a","b","c"],"data":[1,0,3]}')!, 168, 168);
    expect(l.pie).toEqual({ cx: 84, cy: 84, r: 82, inner: 0.58 * 82 });
    expect(l.slices.map((s) => [s.index, s.share])).toEqual([[0, 0.25], [2, 0.75]]);
    expect(l.slices[0]!.path.startsWith("M84 2A82 82 0 0 1 166 84L")).toBe(true);
    expect(l.slices[1]!.path).toContain("A82 82 0 1 1 84 2L");
    const whole = layoutChart(parseChartSpec('{"type":"pie","labels":["a"],"data":[5]}')!, 168, 168);
    expect(whole.slices[0]!.path.match(/Z/g)).toHaveLength(2);
  });
});
