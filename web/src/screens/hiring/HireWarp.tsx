// The grand finale of a first hire: a full-window canvas that pulls the screen into the new
// bot's chat. With reduced motion, or without canvas drawing, it ends at once.
import { useEffect, useRef } from "react";
import { playUiSound } from "../../lib/sounds/uiSounds.js";
import { drawWarp, WARP_MS, WARP_SOUND_MS } from "./warp.js";

export interface HireWarpProps {
  title: string;
  subtitle: string;
  onDone(): void;
}

export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function HireWarp({ title, subtitle, onDone }: HireWarpProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const done = useRef(onDone);
  done.current = onDone;

  useEffect(() => {
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      done.current();
    };
    const canvas = canvasRef.current;
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = canvas?.getContext("2d") ?? null;
    } catch {
      ctx = null;
    }
    if (!canvas || !ctx || prefersReducedMotion()) {
      const tick = setTimeout(finish, 0);
      return () => clearTimeout(tick);
    }
    const draw = ctx;
    let width = 0;
    let height = 0;
    const resize = () => {
      const ratio = window.devicePixelRatio || 1;
      width = window.innerWidth;
      height = window.innerHeight;
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      draw.setTransform(ratio, 0, 0, ratio, 0, 0);
    };
    resize();
    window.addEventListener("resize", resize);
    const sound = setTimeout(() => playUiSound("drop"), WARP_SOUND_MS);
    const started = performance.now();
    let frame = requestAnimationFrame(function step(now) {
      const t = now - started;
      if (t >= WARP_MS) {
        finish();
        return;
      }
      drawWarp(draw, t, width, height);
      frame = requestAnimationFrame(step);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(sound);
      window.removeEventListener("resize", resize);
    };
  }, []);

  return (
    <div className="vesko-warp">
      <canvas ref={canvasRef} className="vesko-warp-canvas" aria-hidden="true" />
      <div className="vesko-warp-text vesko-pulled-in" aria-live="polite">
        <p className="vesko-warp-title">{title}</p>
        <p className="vesko-warp-subtitle">{subtitle}</p>
      </div>
    </div>
  );
}
