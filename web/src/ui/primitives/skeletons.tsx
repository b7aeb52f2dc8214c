import type { ReactNode } from "react";
import { cx } from "./basic";

export function Skeleton({ round = false, width, height, className }: { round?: boolean; width?: number | string; height?: number | string; className?: string }) {
  return <span aria-hidden="true" className={cx("vk-skeleton", round && "vk-skeleton-round", className)} style={{ width, height }} />;
}

export function LoadingRegion({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div role="status" className="vk-loading-region">
      <span className="sr-only">{label}</span>
      {children}
    </div>
  );
}

export function ListSkeleton({ rows = 4, avatar = false, label = "Loading…" }: { rows?: number; avatar?: boolean; label?: string }) {
  return (
    <LoadingRegion label={label}>
      {Array.from({ length: rows }, (_, index) => (
        <div key={index} className="vk-skeleton-row">
          {avatar ? <Skeleton round width={40} height={40} /> : null}
          <div className="vk-skeleton-lines">
            <Skeleton width="50%" height={14} />
            <Skeleton width={index === 0 || index % 2 === 0 ? "80%" : "60%"} height={12} />
          </div>
        </div>
      ))}
    </LoadingRegion>
  );
}

const bubbles: Array<{ bot: boolean; width: string; lines: number }> = [
  { bot: true, width: "60%", lines: 2 },
  { bot: false, width: "40%", lines: 1 },
  { bot: true, width: "66.67%", lines: 3 },
  { bot: false, width: "33.33%", lines: 1 },
];

export function ChatSkeleton({ label = "Loading the chat…" }: { label?: string }) {
  return (
    <LoadingRegion label={label}>
      <div className="vk-chat-skeleton">
        {bubbles.map((bubble, index) => (
          <div key={index} className={cx("vk-chat-skeleton-row", !bubble.bot && "vk-chat-skeleton-user")}>
            {bubble.bot ? <Skeleton round width={28} height={28} /> : null}
            <div className="vk-chat-skeleton-bubble" style={{ width: bubble.width }}>
              {Array.from({ length: bubble.lines }, (_, line) => (
                <Skeleton key={line} height={12} width={bubble.lines > 1 && line === bubble.lines - 1 ? "66.67%" : "100%"} />
              ))}
            </div>
          </div>
        ))}
      </div>
    </LoadingRegion>
  );
}

export function CardGridSkeleton({ cards = 4, label = "Loading…" }: { cards?: number; label?: string }) {
  return (
    <LoadingRegion label={label}>
      <div className="vk-card-grid-skeleton">
        {Array.from({ length: cards }, (_, index) => (
          <div key={index} className="vk-card">
            <Skeleton round width={40} height={40} />
            <Skeleton width="50%" height={14} />
            <Skeleton width="83.33%" height={12} />
            <Skeleton width="40%" height={12} />
          </div>
        ))}
      </div>
    </LoadingRegion>
  );
}
