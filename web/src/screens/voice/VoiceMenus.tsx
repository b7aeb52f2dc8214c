// The two menus of a voice conversation: the language the user speaks and the voice the bot
// speaks with. Both are `useMenu` menus and work from the keyboard.

import { useState } from "react";
import type { VoiceChoices } from "../../lib/voice/index.js";
import { Icon, type IconName } from "../../ui/Icon.js";
import { Menu, menuTrigger, useMenu, type MenuState } from "../../ui/primitives/index.js";
// The radio mark and the group headings are the chat menus' own.
import "../chat/chat.css";
import { languageEntries, languageName, voiceGroups, type VoiceGroup } from "./order.js";

function RadioItem({ checked, label, side, onChoose }: { checked: boolean; label: string; side?: string; onChoose: () => void }) {
  return (
    <li>
      <button type="button" role="menuitemradio" aria-checked={checked} className="vk-menu-item" onClick={onChoose}>
        <span className={checked ? "vesko-radio vesko-radio-on" : "vesko-radio"} aria-hidden="true" />
        <span className="vesko-voice-item">
          <span>{label}</span>
          {side && <span className="vesko-muted">{side}</span>}
        </span>
      </button>
    </li>
  );
}

/** A menu's pill button: disabled and shimmering until the options have loaded. */
function MenuButton(props: { menu: MenuState; loaded: boolean; icon: IconName; name: string; maxWidth: number; label: string; title: string }) {
  return (
    <button
      type="button"
      className={props.loaded ? "vesko-voice-menu-button" : "vesko-voice-menu-button vesko-shimmer"}
      aria-label={props.label}
      title={props.title}
      {...menuTrigger(props.menu)}
      disabled={!props.loaded}
    >
      <Icon name={props.icon} size={14} />
      <span className="vesko-ellipsis" style={{ maxWidth: props.maxWidth }}>
        {props.name}
      </span>
    </button>
  );
}

export interface LanguageMenuProps {
  value: string;
  options: VoiceChoices;
  loaded: boolean;
  onChange: (code: string) => void;
}

export function LanguageMenu({ value, options, loaded, onChange }: LanguageMenuProps) {
  const menu = useMenu({ placement: "below-end" });
  const name = languageName(value, options);
  const choose = (code: string) => {
    if (code !== value) onChange(code);
    menu.close();
  };
  return (
    <div className="vesko-voice-menu">
      <MenuButton menu={menu} loaded={loaded} icon="globe" name={name} maxWidth={130} label={`Language: ${name}`} title="The language you speak" />
      <Menu menu={menu} label="Language you speak" width={280} className="vesko-voice-list">
        <ul>
          <RadioItem
            checked={value === "auto"}
            label="Auto (detects Hindi and English)"
            side="Picking your language is faster and more accurate."
            onChoose={() => choose("auto")}
          />
          {languageEntries(options).map((l) => (
            <RadioItem key={l.code} checked={value === l.code} label={l.name} onChoose={() => choose(l.code)} />
          ))}
        </ul>
      </Menu>
    </div>
  );
}

export interface VoiceMenuProps {
  botName: string;
  value: string | null;
  language: string;
  options: VoiceChoices;
  loaded: boolean;
  onChange: (voiceId: string | null) => void;
}

export function VoiceMenu({ botName, value, language, options, loaded, onChange }: VoiceMenuProps) {
  const menu = useMenu({ placement: "below-end" });
  const [showMore, setShowMore] = useState(false);
  const name = value === null ? "Automatic" : (options.voices.find((v) => v.id === value)?.name ?? value);
  const { first, more } = voiceGroups(options, language, value);
  const choose = (id: string | null) => {
    if (id !== value) onChange(id);
    menu.close();
  };
  const groups = (list: VoiceGroup[]) =>
    list.map((g) => (
      <li key={g.language} role="group" aria-label={g.language}>
        <div className="vesko-menu-heading">{g.language}</div>
        <ul>
          {g.voices.map((v) => (
            <RadioItem key={v.id} checked={v.id === value} label={`${v.name} · ${v.gender}`} onChoose={() => choose(v.id)} />
          ))}
        </ul>
      </li>
    ));
  return (
    <div className="vesko-voice-menu">
      <MenuButton
        menu={menu}
        loaded={loaded}
        icon="mic"
        name={name}
        maxWidth={110}
        label={`Voice for ${botName}: ${name}`}
        title={`The voice ${botName} speaks with`}
      />
      <Menu menu={menu} label={`Voice for ${botName}`} width={300} className="vesko-voice-list">
        <div className="vesko-menu-heading">Voice for {botName}</div>
        <ul>
          <RadioItem
            checked={value === null}
            label="Automatic"
            side={`Follows the language ${botName} answers in.`}
            onChoose={() => choose(null)}
          />
          {groups(first)}
          {more.length > 0 &&
            (showMore ? (
              groups(more)
            ) : (
              <li>
                <button type="button" role="menuitem" className="vk-menu-item" onClick={() => setShowMore(true)}>
                  More voices
                </button>
              </li>
            ))}
        </ul>
      </Menu>
    </div>
  );
}
