// One invitation to someone else's workspace, to join or decline: on onboarding's first step
// and in the workspaces settings tab.
import type { Invite } from "../../lib/api/records.js";
import { ROLE_LABELS } from "../../lib/api/texts.js";
import { Button, InitialsTile, workspaceInitials } from "../../ui/index.js";
import { useAction } from "../hire/useAction.js";
import "../hire/hire.css";

export function InviteRow({ invite, accept, decline, onJoined }: {
  invite: Invite; accept(invite: Invite): Promise<unknown>; decline(invite: Invite): Promise<void>; onJoined(invite: Invite): void;
}) {
  const { busy, error, run: runAction } = useAction();
  const run = (join: boolean) =>
    runAction(async () => {
      if (!join) return decline(invite);
      const answer = await accept(invite);
      if (answer !== null) onJoined(invite);
    });
  const role = (ROLE_LABELS as Record<string, string>)[invite.role]?.toLowerCase() ?? invite.role;
  return (
    <div className="vesko-w-section">
      <div className="vesko-w-invite">
        <InitialsTile initials={workspaceInitials(invite.organization_name)} />
        <span className="vesko-w-option-text">
          <span className="vesko-w-option-title">{invite.organization_name}</span>
          <span className="vesko-w-option-detail">Invited you as {role}</span>
        </span>
        <Button size="sm" variant="outline" disabled={busy} onClick={() => void run(false)}>Decline</Button>
        <Button size="sm" disabled={busy} onClick={() => void run(true)}>Join</Button>
      </div>
      {error ? <p role="alert" className="vesko-w-error">{error}</p> : null}
    </div>
  );
}
