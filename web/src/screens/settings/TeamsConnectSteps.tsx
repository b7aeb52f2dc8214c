// The steps of connecting a Teams organisation: add the Vesko app, open a chat with it, and send
// it the one-time command the service gave this manager.
import { Button } from "../../ui/primitives/index.js";

export interface TeamsCommand {
  command: string;
}

export function TeamsConnectSteps({ answer, onDone }: { answer: TeamsCommand; onDone(): void }) {
  return (
    <div className="vesko-st-stack">
      <ol className="vesko-st-steps">
        <li>
          In Microsoft Teams, open <strong className="vesko-st-medium">Apps</strong> and add <strong className="vesko-st-medium">Vesko</strong>. If it isn't there, ask your Teams admin to allow it in the Teams admin center.
        </li>
        <li>Open a chat with Vesko (the Chat tab of the app, not a channel).</li>
        <li>
          Send it this message within 30 minutes:
          <code className="vesko-st-command" aria-label="Message to send">{answer.command}</code>
        </li>
      </ol>
      <p className="vesko-st-muted">
        Vesko answers in that chat once it's connected, and your Teams account is linked to you. Every bot of this workspace is turned on; you can change that here.
      </p>
      <div>
        <Button variant="outline" size="sm" onClick={onDone}>I've sent it</Button>
      </div>
    </div>
  );
}
