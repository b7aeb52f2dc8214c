// The face and the expression marks of the mascot, as plain shape records the avatar draws.
import type { BotExpression } from "./characters";

export const DARK_INK = "#141312";
export const LIGHT_INK = "#F7F4EE";
export const PINK = "#F26D7D";
export const STATUS_COLOURS: Partial<Record<BotExpression, string>> = {
  working: "#3DD68C",
  "needs-you": "#FFB224",
  stuck: "#FF6369",
};

export type FaceShape =
  | { kind: "pill"; x: number; y: number; angle: number }
  | { kind: "line"; d: string; width: number }
  | { kind: "fill"; d: string }
  | { kind: "oval"; x: number; y: number; rx: number; ry: number }
  | { kind: "mouth"; d: string; tongue: { x: number; y: number; rx: number; ry: number }; talk: boolean };

export interface Face {
  eyes: FaceShape[];
  hearts: boolean;
  /** Pills and hearts move; arcs and chevrons stay still. */
  animatedEyes: boolean;
  mouth: FaceShape | null;
}

const n = (value: number) => Math.round(value * 100) / 100;

/** A quadratic curve from p0 to p2 that passes through `mid` at its middle. */
function through(x0: number, y0: number, mx: number, my: number, x2: number, y2: number): string {
  const cx = 2 * mx - (x0 + x2) / 2;
  const cy = 2 * my - (y0 + y2) / 2;
  return `M${n(x0)},${n(y0)}Q${n(cx)},${n(cy)} ${n(x2)},${n(y2)}`;
}

function openMouth(px: number, py: number, w = 3.4, h = 4.6, talk = false): FaceShape {
  const d =
    `M${n(px - w)},${n(py)}Q${n(px)},${n(py - 0.9)} ${n(px + w)},${n(py)}` +
    `Q${n(px + w * 0.88)},${n(py + h)} ${n(px)},${n(py + h)}` +
    `Q${n(px - w * 0.88)},${n(py + h)} ${n(px - w)},${n(py)}Z`;
  return { kind: "mouth", d, tongue: { x: px, y: py + 0.7 * h, rx: 0.62 * w, ry: 0.3 * h }, talk };
}

export function heartPath(hx: number, hy: number, r: number): string {
  return (
    `M${n(hx)},${n(hy + r)}C${n(hx - 1.7 * r)},${n(hy - 0.1 * r)} ${n(hx - 0.9 * r)},${n(hy - 1.25 * r)} ${n(hx)},${n(hy - 0.4 * r)}` +
    `C${n(hx + 0.9 * r)},${n(hy - 1.25 * r)} ${n(hx + 1.7 * r)},${n(hy - 0.1 * r)} ${n(hx)},${n(hy + r)}Z`
  );
}

/** The eyes and mouth of an expression for a face centred on (x, y). */
export function faceParts(expression: BotExpression, x: number, y: number): Face {
  const i = x - 5.5;
  const a = x + 5.5;
  const o = y - 4.1;
  const s = x - 0.6;
  const c = y + 3.2;
  const readyEyes: FaceShape[] = [
    { kind: "pill", x: i, y: o + 0.4, angle: -9 },
    { kind: "pill", x: a, y: o - 0.4, angle: 9 },
  ];
  const pills = (eyes: FaceShape[], mouth: FaceShape | null): Face => ({ eyes, hearts: false, animatedEyes: true, mouth });
  const lines = (eyes: FaceShape[], mouth: FaceShape | null): Face => ({ eyes, hearts: false, animatedEyes: false, mouth });
  switch (expression) {
    case "ready":
      return pills(readyEyes, openMouth(s, c));
    case "working":
      return pills(
        [
          { kind: "pill", x: i + 2.4, y: o, angle: 0 },
          { kind: "pill", x: a + 2.4, y: o, angle: 0 },
        ],
        { kind: "line", d: through(s, c + 1, s + 2.2, c + 2.6, s + 4.4, c + 1), width: 2 },
      );
    case "talking":
      return pills(readyEyes, openMouth(s, c - 0.4, 4.2, 6, true));
    case "needs-you":
      return pills(
        [
          { kind: "pill", x: i, y: o - 2.2, angle: -4 },
          { kind: "pill", x: a, y: o - 2.2, angle: 4 },
        ],
        { kind: "oval", x: s, y: c + 2.2, rx: 1.9, ry: 2.3 },
      );
    case "done":
      return lines(
        [i, a].map((e) => ({ kind: "line", d: through(e - 2.6, o + 1.6, e, o - 3.4, e + 2.6, o + 1.6), width: 2.2 })),
        openMouth(s, c, 4.2, 5.2),
      );
    case "approved":
      return {
        eyes: [
          { kind: "fill", d: heartPath(i, o + 0.4, 2.6) },
          { kind: "fill", d: heartPath(a, o + 0.4, 2.6) },
        ],
        hearts: true,
        animatedEyes: true,
        mouth: openMouth(s, c, 3.8, 4.8),
      };
    case "handed-back":
      return pills(
        [
          { kind: "pill", x: i, y: o + 0.4, angle: -9 },
          { kind: "line", d: `M${n(a + 2.2)},${n(o - 2.6)}L${n(a - 1.6)},${n(o)}L${n(a + 2.2)},${n(o + 2.6)}`, width: 2.2 },
        ],
        { kind: "line", d: through(s - 3, c + 0.6, s, c + 3.4, s + 3, c + 0.6), width: 2 },
      );
    case "stuck":
      return lines(
        [
          { kind: "line", d: `M${n(i - 2.2)},${n(o - 2.6)}L${n(i + 1.8)},${n(o)}L${n(i - 2.2)},${n(o + 2.6)}`, width: 2.2 },
          { kind: "line", d: `M${n(a + 2.2)},${n(o - 2.6)}L${n(a - 1.8)},${n(o)}L${n(a + 2.2)},${n(o + 2.6)}`, width: 2.2 },
        ],
        { kind: "line", d: `M${n(s - 3.6)},${n(c + 2)}Q${n(s - 1.8)},${n(c - 1.2)} ${n(s)},${n(c + 2)}T${n(s + 3.6)},${n(c + 2)}`, width: 2 },
      );
    case "resting":
      return lines(
        [i, a].map((e) => ({ kind: "line", d: through(e - 2.4, o, e, o + 2.4, e + 2.4, o), width: 2.2 })),
        { kind: "line", d: `M${n(s - 1.4)},${n(c + 2)}L${n(s + 1.4)},${n(c + 2)}`, width: 2 },
      );
  }
}

export type MarkShape =
  | { kind: "stroke"; d: string; colour: string; width: number }
  | { kind: "fill"; d: string; colour: string }
  | { kind: "dot"; x: number; y: number; r: number; colour: string };

export interface Mark {
  className: string;
  shadow: boolean;
  shapes: MarkShape[];
}

const PINGS = ["M46.2,7.8L44.9,11.4", "M50.4,14.6L53.8,12.6"];

/** The mark an avatar of 32 px or more wears above its top right for an expression. */
export function expressionMark(expression: BotExpression): Mark {
  const pings = (colour: string, extra: string[] = []) =>
    [...PINGS, ...extra].map((d): MarkShape => ({ kind: "stroke", d, colour, width: 2.6 }));
  switch (expression) {
    case "ready":
    case "talking":
    case "handed-back":
    case "working":
      return { className: "vb-pings", shadow: true, shapes: pings(LIGHT_INK) };
    case "needs-you":
      return { className: "vb-pings vb-pings-urgent", shadow: true, shapes: pings("#FFB224", ["M53.6,20.6L57.4,20.2"]) };
    case "done":
      return {
        className: "vb-pop",
        shadow: true,
        shapes: [{ kind: "fill", d: "M49.5,6Q50.3,10.9 55,11.7Q50.3,12.5 49.5,17.4Q48.7,12.5 44,11.7Q48.7,10.9 49.5,6Z", colour: LIGHT_INK }],
      };
    case "approved":
      return { className: "vb-beat", shadow: true, shapes: [{ kind: "fill", d: heartPath(49.6, 11.6, 3.6), colour: PINK }] };
    case "stuck":
      return {
        className: "vb-alarm",
        shadow: true,
        shapes: [
          { kind: "stroke", d: "M49.6,6.4V12", colour: "#FF6369", width: 2.8 },
          { kind: "dot", x: 49.6, y: 16, r: 1.6, colour: "#FF6369" },
        ],
      };
    case "resting":
      return {
        className: "vb-zz",
        shadow: false,
        shapes: [{ kind: "stroke", d: "M42.5,9H46.5L42.5,13H46.5M48,14.5H51L48,17.5H51", colour: "#857F75", width: 1.6 }],
      };
  }
}

/** The eye offset that looks toward a pointer at (dx, dy) from the avatar's centre. */
export function gazeToward(dx: number, dy: number): { x: number; y: number } {
  const strength = Math.min(1, Math.hypot(dx, dy) / 300);
  const angle = Math.atan2(dy, dx);
  return { x: Math.cos(angle) * 2.6 * strength, y: Math.sin(angle) * 2 * strength };
}
