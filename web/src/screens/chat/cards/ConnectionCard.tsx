// An app account the bot needs connected (or reconnected) before it can go on.

import type { ConnectionRequest } from "../../../lib/chat/index.js";
import { Icon } from "../../../ui/Icon.js";

export type OwnerType = "USER" | "WORKSPACE";

export interface ConnectionCardProps {
  bot: string;
  request: ConnectionRequest;
  busy: boolean;
  canConnectWorkspace: boolean;
  onConnect: (owner: OwnerType) => void;
}

export function ConnectionCard({ bot, request, busy, canConnectWorkspace, onConnect }: ConnectionCardProps) {
  const reconnect = request.action === "reconnect";
  const server = request.server;
  return (
    <div className="vesko-card" role="group" aria-label={`${bot} needs ${server}`}>
      <div className="vesko-card-head">
        <Icon name="apps" size={18} className="vesko-card-icon-waiting" />
        <span className="vesko-card-title">{reconnect ? `${server} needs you to sign in again` : `${bot} needs ${server}`}</span>
      </div>
      <p className="vesko-card-text">
        {reconnect
          ? `The account ${bot} uses on ${server} expired. Reconnect it, then ask again.`
          : `Connect an account so ${bot} can work in ${server}, then ask again.`}
      </p>
      <div className="vesko-card-buttons">
        <button type="button" className="vesko-btn vesko-btn-primary" disabled={busy} onClick={() => onConnect("USER")}>
          {busy ? "Opening…" : `${reconnect ? "Reconnect" : "Connect"} ${server}`}
        </button>
        {canConnectWorkspace && (
          <button type="button" className="vesko-btn vesko-btn-secondary" disabled={busy} onClick={() => onConnect("WORKSPACE")}>
            For the whole workspace
          </button>
        )}
      </div>
      <p className="vesko-card-foot">You sign in in your browser. Vesko never sees your password.</p>
    </div>
  );
}
