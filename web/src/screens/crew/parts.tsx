// Small parts around a chat: the state badge, group pictures, the bot chip of the chat header
// and the empty crew.

import type { BotExpression } from "../../lib/chat/index.js";
import { Icon } from "../../ui/Icon.js";
import { ListSkeleton, LoadingRegion, Skeleton, Tooltip } from "../../ui/primitives/index.js";
import { BotFace } from "../chat/BotFace.js";
import { stateBadge } from "./crewLogic.js";

export function StateBadge({ expression, resting }: { expression: BotExpression | "idle" | null | undefined; resting?: string }) {
  const badge = stateBadge(expression);
  if (badge) return <span className={`vesko-state vesko-state-${badge.tone}`}>{badge.label}</span>;
  return resting ? <span className="vesko-state">{resting}</span> : null;
}

interface TileBot {
  id: string;
  color: string;
  eyeColor?: string;
}

/** Up to four bots' faces on one rounded square of side `size`. */
export function GroupTile({ bots, size, label }: { bots: readonly TileBot[]; size: number; label?: string }) {
  const shown = bots.slice(0, 4);
  const px = (f: number) => Math.round(size * f);
  let faces;
  if (shown.length <= 1) {
    faces = shown[0] && <BotFace color={shown[0].color} size={px(0.68)} expression="idle" />;
  } else if (shown.length === 2) {
    faces = (
      <>
        <span style={{ position: "absolute", left: px(0.06), top: px(0.06) }}>
          <BotFace color={shown[0]!.color} size={px(0.56)} expression="idle" />
        </span>
        <span style={{ position: "absolute", right: px(0.06), bottom: px(0.06) }}>
          <BotFace color={shown[1]!.color} size={px(0.56)} expression="idle" ring="var(--vesko-fill)" />
        </span>
      </>
    );
  } else {
    faces = (
      <span className="vesko-tile-grid">
        {shown.map((bot) => (
          <BotFace key={bot.id} color={bot.color} size={px(0.42)} expression="idle" />
        ))}
      </span>
    );
  }
  return (
    <span className="vesko-group-tile" style={{ width: size, height: size }} title={label} aria-hidden={label ? undefined : true}>
      {faces}
    </span>
  );
}

export function FaceStack({
  bots,
  size,
  overlap = 8,
  ring = 3,
  expressions,
}: {
  bots: readonly TileBot[];
  size: number;
  overlap?: number;
  ring?: number;
  expressions?: readonly (BotExpression | "idle")[];
}) {
  return (
    <span className="vesko-face-stack-row">
      {bots.map((bot, i) => (
        <span key={bot.id} style={{ marginLeft: i === 0 ? 0 : -overlap }}>
          <BotFace color={bot.color} size={size} expression={expressions?.[i] ?? "ready"} ring="var(--vesko-bg)" ringWidth={ring} />
        </span>
      ))}
    </span>
  );
}

export interface ChatHeaderButtonProps {
  name: string;
  color: string;
  expression: BotExpression | null;
  open: boolean;
  onToggle: () => void;
}

export function ChatHeaderButton({ name, color, expression, open, onToggle }: ChatHeaderButtonProps) {
  const label = `${name}'s profile and memory`;
  return (
    <Tooltip label={label}>
      <button type="button" className="vesko-header-chip" aria-pressed={open} aria-label={label} onClick={onToggle}>
        <BotFace color={color} size={28} expression={expression ?? "ready"} ring="var(--vesko-surface)" />
        <span className="vesko-ellipsis" style={{ maxWidth: 200 }}>
          {name}
        </span>
        <StateBadge expression={expression} />
        <Icon name="chevron-down" size={14} />
      </button>
    </Tooltip>
  );
}

/** The crew list while it loads: rows with faces, or only the faces when the list is folded. */
export function CrewSkeleton({ rows = 6, collapsed = false }: { rows?: number; collapsed?: boolean }) {
  if (!collapsed) return <ListSkeleton rows={rows} avatar label="Loading your crew…" />;
  return (
    <LoadingRegion label="Loading your crew…">
      <div className="vesko-crew-skeleton-round">
        {Array.from({ length: rows }, (_, i) => (
          <Skeleton key={i} round width={36} height={36} />
        ))}
      </div>
    </LoadingRegion>
  );
}

export interface CrewEmptyStateProps {
  loading?: boolean;
  error?: string | null;
  onRetry?: () => void;
  onHire?: () => void;
}

export function CrewEmptyState({ loading, error, onRetry, onHire }: CrewEmptyStateProps) {
  return (
    <div className="vesko-crew-empty" data-drag-region="">
      {loading ? (
        <CrewSkeleton />
      ) : error ? (
        <>
          <h2>Your crew didn't load</h2>
          <p role="alert">{error}</p>
          {onRetry && (
            <button type="button" className="vesko-btn" onClick={onRetry}>
              Try again
            </button>
          )}
        </>
      ) : (
        <>
          <BotFace color="var(--vesko-crew-ink)" size={64} expression="resting" />
          <h2>No bots yet</h2>
          <p className="vesko-muted">Hire a bot for a job you'd rather not do yourself. It shows up here.</p>
          {onHire && (
            <button type="button" className="vesko-btn vesko-btn-primary" onClick={onHire}>
              Hire a bot
            </button>
          )}
        </>
      )}
    </div>
  );
}
