// The command palette: search and run actions, jump to sections, talk to a bot.
import { useEffect, useMemo, useRef, useState } from "react";
import { filterCommands, type PaletteCommand } from "../../lib/notifications/index.js";
import type { BotExpression } from "../../lib/chat/types.js";
import { Icon } from "../../ui/Icon.js";
import { CrewAvatar } from "../../ui/mascot/CrewAvatar.js";
import { Dialog } from "../../ui/primitives/index.js";

export interface CommandPaletteProps {
  commands: readonly PaletteCommand[];
  paused: boolean;
  onClose(): void;
}

export function CommandPalette({ commands, paused, onClose }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const rows = useMemo(() => filterCommands(commands, query), [commands, query]);
  const current = Math.min(active, Math.max(0, rows.length - 1));

  useEffect(() => input.current?.focus(), []);

  // The active row stays in sight while the keys move it through a long list.
  useEffect(() => {
    list.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [current, rows]);

  const run = (command: PaletteCommand | undefined) => {
    if (!command) return;
    command.run();
    if (command.id === "pause-all") setQuery("");
    else onClose();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setActive(Math.min(rows.length - 1, current + 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setActive(Math.max(0, current - 1));
    } else if (event.key === "Enter") {
      event.preventDefault();
      run(rows[current]);
    }
  };

  return (
    <Dialog label="Command palette" align="top" onClose={onClose} className="vesko-s-palette">
      <div className="vesko-s-palette-body" onKeyDown={onKeyDown}>
        <div className="vesko-s-palette-search">
          <Icon name="search" size={18} />
          <input ref={input} aria-label="Search or run a command" placeholder="Search or run a command" value={query}
            onChange={(event) => { setQuery(event.target.value); setActive(0); }} />
          <kbd>esc</kbd>
        </div>
        {paused && <p className="vesko-s-palette-paused">Every bot is paused. Nothing will run until you resume.</p>}
        <div ref={list} className="vesko-s-palette-list" role="listbox" aria-label="Commands">
          {rows.length === 0 && <p className="vesko-s-muted">Nothing matches “{query.trim()}”.</p>}
          {rows.map((command, index) => (
            <div key={command.id}>
              {(index === 0 || rows[index - 1]!.group !== command.group) && <div className="vesko-s-palette-group">{command.group}</div>}
              <div role="option" aria-selected={index === current} className="vesko-s-palette-row"
                onMouseMove={() => index !== current && setActive(index)} onClick={() => run(command)}>
                {command.bot ? (
                  <CrewAvatar color={command.bot.color ?? null} expression={(command.bot.expression as BotExpression | null) ?? "idle"} size={22} />
                ) : command.icon ? (
                  <Icon name={command.icon} size={18} />
                ) : (
                  <Icon name="chevron-right" size={18} />
                )}
                <span className="vesko-s-palette-label">{command.label}</span>
                {command.hint && <span className="vesko-s-palette-hint">{command.hint}</span>}
              </div>
            </div>
          ))}
        </div>
        <div className="vesko-s-palette-foot">
          <span><kbd>↑↓</kbd> to move</span>
          <span><kbd>↵</kbd> to run</span>
          <span>Type <kbd>@</kbd> to talk to a bot</span>
        </div>
      </div>
    </Dialog>
  );
}
