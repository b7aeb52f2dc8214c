// The row of bots to choose one from, as a radio group of pills (the routine form's "Bot"). It
// carries its own styles, so it looks the same wherever it is drawn.
import type { Agent } from "../../lib/api/records.js";
import { botColour, CrewAvatar } from "../../ui/index.js";
import "./botPicker.css";

export interface BotPickerProps {
  agents: ReadonlyArray<Pick<Agent, "id" | "name" | "icon">>;
  value: string | null;
  onChange(id: string): void;
  disabled?: boolean;
}

export function BotPicker({ agents, value, onChange, disabled = false }: BotPickerProps) {
  if (agents.length === 0) return <p className="vesko-bot-picker-empty">There are no bots in this workspace yet. Hire one first.</p>;
  return (
    <div role="radiogroup" aria-label="Bot" className="vesko-bot-picker">
      {agents.map((agent) => (
        <button key={agent.id} type="button" role="radio" aria-checked={value === agent.id} disabled={disabled}
          className="vesko-bot-pill" onClick={() => onChange(agent.id)}>
          <CrewAvatar color={botColour(agent)} size={26} />
          <span className="vesko-bot-pill-name">{agent.name}</span>
        </button>
      ))}
    </div>
  );
}
