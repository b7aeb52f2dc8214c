import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import {
  characterIndex,
  crewColourOf,
  findCharacter,
  isDarkColour,
  BotCharacters,
  type BotExpression,
} from "./characters";
import { DARK_INK, LIGHT_INK, PINK, STATUS_COLOURS, expressionMark, faceParts, gazeToward, type FaceShape } from "./faces";

export interface BotAvatarProps {
  /** The character id; unknown ids draw the chief. */
  bot: string;
  state?: BotExpression;
  size?: number;
  still?: boolean;
  lively?: boolean;
  /** The body colour; the character's own colour when absent. */
  tint?: string;
  followPointer?: boolean;
  label?: string;
  className?: string;
}

function useGaze(enabled: boolean, ref: React.RefObject<SVGSVGElement | null>) {
  const [gaze, setGaze] = useState({ x: 0, y: 0 });
  useEffect(() => {
    if (!enabled) return;
    const onMove = (event: PointerEvent) => {
      const box = ref.current?.getBoundingClientRect();
      if (!box) return;
      setGaze(gazeToward(event.clientX - (box.left + box.width / 2), event.clientY - (box.top + box.height / 2)));
    };
    window.addEventListener("pointermove", onMove);
    return () => window.removeEventListener("pointermove", onMove);
  }, [enabled, ref]);
  return enabled ? gaze : null;
}

/**
 * One observer for every avatar on the page: an avatar that scrolls out of view (or sits in a
 * closed panel) gets `data-offscreen`, which pauses its animations, so the page repaints only
 * the avatars someone can see. The attribute is set on the element directly: React does not own
 * it, and nothing re-renders when an avatar scrolls by. While the page is hidden (window
 * minimised, hidden to the tray, covered), the root carries `data-page-hidden`, which pauses all
 * of them, whether or not the engine stops drawing hidden pages by itself.
 */
let sharedObserver: IntersectionObserver | null = null;

function markPageHidden() {
  document.documentElement.toggleAttribute("data-page-hidden", document.visibilityState === "hidden");
}

function offscreenObserver(): IntersectionObserver | null {
  if (sharedObserver) return sharedObserver;
  if (typeof IntersectionObserver === "undefined") return null;
  markPageHidden();
  document.addEventListener("visibilitychange", markPageHidden);
  sharedObserver = new IntersectionObserver((entries) => {
    for (const entry of entries) entry.target.toggleAttribute("data-offscreen", !entry.isIntersecting);
  });
  return sharedObserver;
}

function usePausedOffscreen(ref: React.RefObject<SVGSVGElement | null>) {
  useEffect(() => {
    const element = ref.current;
    const observer = offscreenObserver();
    if (!element || !observer) return;
    observer.observe(element);
    return () => observer.unobserve(element);
  }, [ref]);
}

function faceShape(shape: FaceShape, ink: string, key: number, clipBase: string): ReactNode {
  switch (shape.kind) {
    case "pill":
      return (
        <rect
          key={key}
          x={shape.x - 1.9}
          y={shape.y - 3.9}
          width={3.8}
          height={7.8}
          rx={1.9}
          transform={`rotate(${shape.angle} ${shape.x} ${shape.y})`}
          fill={ink}
        />
      );
    case "line":
      return (
        <path key={key} d={shape.d} fill="none" stroke={ink} strokeWidth={shape.width} strokeLinecap="round" strokeLinejoin="round" />
      );
    case "fill":
      return <path key={key} d={shape.d} fill={PINK} />;
    case "oval":
      return <ellipse key={key} cx={shape.x} cy={shape.y} rx={shape.rx} ry={shape.ry} fill={ink} />;
    case "mouth": {
      const clip = `${clipBase}-mouth`;
      return (
        <g key={key} className={shape.talk ? "vb-mouth vb-talk" : "vb-mouth"}>
          <clipPath id={clip}>
            <path d={shape.d} />
          </clipPath>
          <path d={shape.d} fill={ink} />
          <ellipse cx={shape.tongue.x} cy={shape.tongue.y} rx={shape.tongue.rx} ry={shape.tongue.ry} fill={PINK} clipPath={`url(#${clip})`} />
        </g>
      );
    }
  }
}

const CURL = "M52,36.5L38.5,50C38.2,45 38.6,40.2 40.4,38.4C42.2,36.6 47,36.3 52,36.5Z";

/** One bot drawn as its mascot character wearing an expression. */
export function BotAvatar({
  bot,
  state = "ready",
  size = 40,
  still = false,
  lively = false,
  tint,
  followPointer = false,
  label,
  className,
}: BotAvatarProps) {
  const character = findCharacter(bot) ?? BotCharacters[0]!;
  const uid = useId().replace(/[^a-zA-Z0-9_-]/g, "");
  const ref = useRef<SVGSVGElement>(null);
  const gaze = useGaze(followPointer, ref);
  usePausedOffscreen(ref);
  const small = size < 32;
  const colour = tint ?? crewColourOf(character.id);
  const ink = isDarkColour(colour) ? LIGHT_INK : DARK_INK;
  const face = faceParts(state, character.face.x, character.face.y);
  const ids = { ghost: `${uid}-ghost`, curl: `${uid}-curl`, shine: `${uid}-shine`, shadow: `${uid}-shadow`, mark: `${uid}-mark` };

  let eyeClass = state === "working" ? "vb-eyes vb-glance" : "vb-eyes";
  if (face.hearts) eyeClass += " vb-hearts";
  if (lively) eyeClass += ` vb-eyes-v${characterIndex(character.id) % 8}`;
  if (gaze) eyeClass += " vb-eyes-follow";

  const classes = ["vb", `vb-${state}`, still ? "vb-still" : "", "vb-bare", className ?? ""].filter(Boolean).join(" ");
  const a11y = label ? { role: "img", "aria-label": label } : { "aria-hidden": true as const };
  const bodyFill = { fill: colour, stroke: character.rounding ? colour : "none" };
  const status = small ? STATUS_COLOURS[state] : undefined;
  const mark = small ? null : expressionMark(state);
  const { x: fx, y: fy } = character.face;

  const eyes = <g className={eyeClass}>{face.eyes.map((shape, index) => faceShape(shape, ink, index, `${uid}-e${index}`))}</g>;

  return (
    <svg
      ref={ref}
      className={classes}
      width={size}
      height={size}
      viewBox="0 0 64 64"
      overflow="visible"
      style={{ flexShrink: 0, overflow: "visible" }}
      data-character={character.id}
      {...a11y}
    >
      <defs>
        <linearGradient id={ids.ghost} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#8F8A83" />
          <stop offset="1" stopColor="#3F3B36" />
        </linearGradient>
        <linearGradient id={ids.curl} x1="1" y1="1" x2=".2" y2=".2">
          <stop offset="0" stopColor="#BDB5A7" />
          <stop offset=".6" stopColor="#EAE5DB" />
          <stop offset="1" stopColor="#FFFFFF" />
        </linearGradient>
        <radialGradient id={ids.shine} cx=".36" cy=".26" r=".8">
          <stop offset="0" stopColor="#FFFFFF" stopOpacity=".55" />
          <stop offset=".55" stopColor="#FFFFFF" stopOpacity=".08" />
          <stop offset="1" stopColor="#000000" stopOpacity=".18" />
        </radialGradient>
        {/* Just room for the blur: the region is drawn again whenever the body moves. */}
        <filter id={ids.shadow} x="-15%" y="-12%" width="130%" height="130%">
          <feDropShadow dx="0" dy="1.6" stdDeviation="1.4" floodColor="#000" floodOpacity=".55" />
        </filter>
        <filter id={ids.mark} x="-50%" y="-50%" width="200%" height="200%">
          <feDropShadow dx="0" dy=".8" stdDeviation=".6" floodColor="#000" floodOpacity=".5" />
        </filter>
      </defs>
      <g key={state} className="vb-body" transform="translate(31.5 35) scale(0.86) translate(-32 -32)">
        <g transform={character.tilt}>
          {small ? null : <path d={character.outline} fill={`url(#${ids.ghost})`} opacity={0.85} transform="translate(-6 3.5)" />}
          <path
            d={character.outline}
            style={bodyFill}
            strokeWidth={character.rounding || undefined}
            strokeLinejoin="round"
            filter={small ? undefined : `url(#${ids.shadow})`}
          />
          <path d={character.outline} fill={`url(#${ids.shine})`} />
          {character.id === "chief" ? <path className="vb-curl" d={CURL} fill={`url(#${ids.curl})`} /> : null}
        </g>
        <g transform={`translate(${fx} ${fy}) scale(1.15) translate(${-fx} ${-fy})`}>
          {gaze ? (
            <g className="vb-gaze" transform={`translate(${gaze.x.toFixed(2)} ${gaze.y.toFixed(2)})`}>
              {eyes}
            </g>
          ) : (
            eyes
          )}
          {small || !face.mouth ? null : faceShape(face.mouth, ink, 99, `${uid}-m`)}
        </g>
      </g>
      {status ? <circle cx={52} cy={12} r={7} fill={status} stroke="#0A0A09" strokeWidth={2.5} data-status={state} /> : null}
      {mark ? (
        <g key={`mark-${state}`} className={mark.className} filter={mark.shadow ? `url(#${ids.mark})` : undefined}>
          {mark.shapes.map((shape, index) =>
            shape.kind === "stroke" ? (
              <path key={index} d={shape.d} fill="none" stroke={shape.colour} strokeWidth={shape.width} strokeLinecap="round" strokeLinejoin="round" />
            ) : shape.kind === "fill" ? (
              <path key={index} d={shape.d} fill={shape.colour} />
            ) : (
              <circle key={index} cx={shape.x} cy={shape.y} r={shape.r} fill={shape.colour} />
            ),
          )}
        </g>
      ) : null}
    </svg>
  );
}
