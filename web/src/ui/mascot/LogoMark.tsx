import { useId } from "react";

export interface LogoMarkProps {
  size?: number;
  className?: string;
  title?: string;
}

const CARD =
  "M396,250H644A96,96 0 0 1 740,346V506Q740,526 726,540L590,676Q576,690 556,690H396A96,96 0 0 1 300,594V346A96,96 0 0 1 396,250Z";
const CURL = "M740,516L566,690C560,636 562,578 584,554C606,530 662,516 740,516Z";

/** The product mark: the note card with its peeled corner, face and two pings. */
export function LogoMark({ size = 32, className, title = "Vesko" }: LogoMarkProps) {
  const uid = useId().replace(/[^a-zA-Z0-9_-]/g, "");
  const id = (name: string) => `${uid}-${name}`;
  return (
    <svg width={size} height={size} viewBox="180 150 720 720" role="img" aria-label={title} className={className} style={{ flexShrink: 0 }}>
      <defs>
        <linearGradient id={id("card")} x1=".15" y1="0" x2=".85" y2="1">
          <stop offset="0" stopColor="#FFFFFF" />
          <stop offset=".55" stopColor="#F4F0E8" />
          <stop offset="1" stopColor="#E2DCD0" />
        </linearGradient>
        <linearGradient id={id("curl")} x1="1" y1="1" x2=".2" y2=".2">
          <stop offset="0" stopColor="#BDB5A7" />
          <stop offset=".6" stopColor="#E9E4DA" />
          <stop offset="1" stopColor="#FFFFFF" />
        </linearGradient>
        <filter id={id("shadow")} x="-30%" y="-30%" width="160%" height="170%">
          <feGaussianBlur in="SourceAlpha" stdDeviation="22" />
          <feOffset dy="28" result="blur" />
          <feComponentTransfer>
            <feFuncA type="linear" slope=".55" />
          </feComponentTransfer>
          <feMerge>
            <feMergeNode />
            <feMergeNode in="SourceGraphic" />
          </feMerge>
        </filter>
        <filter id={id("curl-shadow")} x="-50%" y="-50%" width="200%" height="200%">
          <feGaussianBlur stdDeviation="12" />
        </filter>
        <clipPath id={id("clip")}>
          <path d={CARD} />
        </clipPath>
      </defs>
      <g transform="translate(512 512) scale(1.1) translate(-512 -512) translate(-28 30)">
        <g transform="rotate(-9 520 470)">
          <path d={CARD} fill={`url(#${id("card")})`} filter={`url(#${id("shadow")})`} />
          <path d="M396,262H644A84,84 0 0 1 728,346" fill="none" stroke="#FFFFFF" strokeOpacity=".7" strokeWidth={6} strokeLinecap="round" />
          <g clipPath={`url(#${id("clip")})`}>
            <path d={CURL} fill="#3B352D" fillOpacity=".32" filter={`url(#${id("curl-shadow")})`} transform="translate(-18 -18)" />
          </g>
          <path d={CURL} fill={`url(#${id("curl")})`} />
          <path d="M584,554C606,530 662,516 740,516" fill="none" stroke="#FFFFFF" strokeOpacity=".8" strokeWidth={4} />
          <rect x={432} y={378} width={48} height={98} rx={24} fill="#1A1816" />
          <rect x={552} y={378} width={48} height={98} rx={24} fill="#1A1816" />
          <path d="M472,548Q516,586 560,548" fill="none" stroke="#1A1816" strokeWidth={26} strokeLinecap="round" />
        </g>
        <path d="M752,188L734,246M796,300L852,272" fill="none" stroke="#F7F4EE" strokeWidth={36} strokeLinecap="round" />
      </g>
    </svg>
  );
}
