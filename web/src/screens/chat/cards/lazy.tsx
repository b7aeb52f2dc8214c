// The cards a reply shows only when its bot asks for something (a permission, a payment, a
// form, an app connection) or suggests a memory or a page. Most replies have none, so each card
// is loaded the first time a reply shows one; meanwhile a card-shaped placeholder of about the
// card's height holds its place, so the message list does not jump when the card arrives.

import type { ReactNode } from "react";
import { lazyScreen, LoadingRegion, Skeleton } from "../../../ui/primitives/index.js";

/** A card's outline with a title line and `lines` lines of text, `height` pixels tall. */
export function CardPlaceholder({ height, lines = 2 }: { height: number; lines?: number }) {
  return (
    <LoadingRegion label="Loading…">
      <div className="vesko-card vesko-card-placeholder" style={{ minHeight: height }}>
        <Skeleton width="40%" height={14} />
        {Array.from({ length: lines }, (_, line) => (
          <Skeleton key={line} width={line === lines - 1 ? "60%" : "90%"} height={12} />
        ))}
      </div>
    </LoadingRegion>
  );
}

/** A lazily loaded card that shows `placeholder` until it is there. */
function lazyCard<P extends object>(load: () => Promise<React.ComponentType<P>>, placeholder: ReactNode) {
  const Card = lazyScreen(load);
  const Shown = (props: P) => <Card fallback={placeholder} {...props} />;
  return Object.assign(Shown, { preload: Card.preload });
}

export const PermissionCard = lazyCard(() => import("./PermissionCard.js").then((m) => m.PermissionCard), <CardPlaceholder height={168} lines={3} />);
export const PaymentCard = lazyCard(() => import("./PermissionCard.js").then((m) => m.PaymentCard), <CardPlaceholder height={188} lines={3} />);
export const InputRequestCard = lazyCard(() => import("./InputRequestCard.js").then((m) => m.InputRequestCard), <CardPlaceholder height={180} lines={3} />);
export const ConnectionCard = lazyCard(() => import("./ConnectionCard.js").then((m) => m.ConnectionCard), <CardPlaceholder height={120} />);
export const CardList = lazyCard(() => import("./MemoryCard.js").then((m) => m.CardList), <CardPlaceholder height={112} />);
