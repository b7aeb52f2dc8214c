// The drawing of the hiring finale, one frame at a time: ring waves rushing in, a vignette, a
// closing hole of arcs, and a white flash. Pure: it only draws on the context it is given.

export const WARP_MS = 2900;
export const WARP_SOUND_MS = 1300;
const HUES = [330, 35, 150, 215, 275] as const;

export const ease = (x: number) => 1 - (1 - Math.min(1, Math.max(0, x))) ** 3;

type Context = Pick<
  CanvasRenderingContext2D,
  "clearRect" | "createRadialGradient" | "beginPath" | "arc" | "fill" | "stroke" | "fillRect" | "save" | "restore"
> & { fillStyle: CanvasRenderingContext2D["fillStyle"]; strokeStyle: CanvasRenderingContext2D["strokeStyle"]; lineWidth: number; lineCap: CanvasLineCap; globalAlpha: number };

/** Draws the frame at `t` ms after the start on a `width` by `height` canvas (CSS pixels). */
export function drawWarp(ctx: Context, t: number, width: number, height: number): void {
  const cx = width / 2;
  const cy = height / 2;
  const R = Math.hypot(cx, cy);
  ctx.clearRect(0, 0, width, height);

  for (let k = 0; k < 5; k++) {
    const p = ease((t - 170 * k) / 1200);
    if (p <= 0) continue;
    const radius = R * (1.15 - 1.1 * p);
    if (radius <= 4) continue;
    const half = Math.max(18, 0.22 * R * (1 - 0.6 * p));
    const hue = HUES[k]! + 0.08 * t;
    const alpha = 0.55 * (1 - 0.4 * p);
    const inner = Math.max(0, radius - half);
    const gradient = ctx.createRadialGradient(cx, cy, inner, cx, cy, radius + half);
    gradient.addColorStop(0, "hsla(0, 0%, 0%, 0)");
    gradient.addColorStop(0.5, `hsla(${hue % 360}, 95%, 62%, ${alpha})`);
    gradient.addColorStop(1, `hsla(${(hue + 40) % 360}, 95%, 62%, 0)`);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, width, height);
  }

  const q = t < 1500 ? Math.min(1, t / 400) : Math.max(0, 1 - (t - 1500) / 500);
  if (q > 0) {
    const hue = (280 + 0.1 * t) % 360;
    const vignette = ctx.createRadialGradient(cx, cy, R * 0.35, cx, cy, R);
    vignette.addColorStop(0, `hsla(${hue}, 80%, 20%, 0)`);
    vignette.addColorStop(1, `hsla(${hue}, 80%, 20%, ${0.45 * q})`);
    ctx.fillStyle = vignette;
    ctx.fillRect(0, 0, width, height);
  }

  if (t > 1150) {
    const e = ease((t - 1150) / 1350);
    const r = 6 + 1.1 * e * R;
    ctx.save();
    ctx.lineCap = "round";
    for (let a = 0; a < 14; a++) {
      const start = 0.006 * t * (1 + 0.05 * a) + (2 * Math.PI * a) / 14;
      ctx.beginPath();
      ctx.arc(cx, cy, r * (1.08 + 0.07 * (a % 4)), start, start + 0.9);
      ctx.lineWidth = 2 + 1.5 * (a % 3);
      ctx.strokeStyle = `hsla(${(HUES[a % 5]! + 0.1 * t) % 360}, 95%, 65%, ${0.7 * (1 - 0.7 * e)})`;
      ctx.stroke();
    }
    ctx.restore();
    const hole = ctx.createRadialGradient(cx, cy, 0.6 * r, cx, cy, 1.05 * r);
    hole.addColorStop(0, "rgba(0, 0, 0, 1)");
    hole.addColorStop(1, "rgba(0, 0, 0, 0)");
    ctx.fillStyle = hole;
    ctx.beginPath();
    ctx.arc(cx, cy, 1.05 * r, 0, 2 * Math.PI);
    ctx.fill();
  }

  if (t > 2500) {
    ctx.fillStyle = `rgba(255, 255, 255, ${0.9 * Math.sin(Math.PI * Math.min(1, (t - 2500) / 400))})`;
    ctx.fillRect(0, 0, width, height);
  }
}
