// The row of bots to choose one from (the routine editor's "Bot").
import type { Agent } from "../../lib/api/records.js";
import { botColour, CrewAvatar } from "../../ui/index.js";

export function BotPicker({ agents, value, onChange, disabled }: {
  agents: ReadonlyArray<Pick<Agent, "id" | "name" | "icon">>;
  value: string | null;
  onChange(id: string): void;
  disabled?: boolean;
}) {
  if (agents.length === 0) return <p className="vesko-mk-muted">There are no bots in this workspace yet. Hire one first.</p>;
  return (
    <div role="radiogroup" aria-label="Bot" className="vesko-mk-chips">
      {agents.map((agent) => {
        return (
          <button key={agent.id} type="button" role="radio" aria-checked={value === agent.id} disabled={disabled}
            className="vesko-mk-bot-pill" onClick={() => onChange(agent.id)}>
            <CrewAvatar color={botColour(agent)} size={26} />
            <span className="vesko-mk-clip">{agent.name}</span>
          </button>
        );
      })}
    </div>
  );
}
