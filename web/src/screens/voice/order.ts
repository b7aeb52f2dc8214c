// The order of the entries of the language and voice menus.

import type { VoiceChoice, VoiceChoices, VoiceLanguage } from "../../lib/voice/index.js";

export const FEATURED_LANGUAGES = ["hi-IN", "en-IN"] as const;

/** The name the language button shows: "Auto", the option's name, else the code. */
export function languageName(code: string, options: VoiceChoices): string {
  if (code === "auto") return "Auto";
  return options.languages.find((l) => l.code === code)?.name ?? code;
}

/** After Auto: hi-IN and en-IN when offered, then every other language by name. */
export function languageEntries(options: VoiceChoices): VoiceLanguage[] {
  const featured = FEATURED_LANGUAGES.flatMap((code) => options.languages.filter((l) => l.code === code).slice(0, 1));
  const rest = options.languages
    .filter((l) => !(FEATURED_LANGUAGES as readonly string[]).includes(l.code))
    .sort((a, b) => a.name.localeCompare(b.name));
  return [...featured, ...rest];
}

export interface VoiceGroup {
  language: string;
  voices: VoiceChoice[];
}

/** Groups by language name, in the order each name first occurs. */
function grouped(voices: readonly VoiceChoice[]): VoiceGroup[] {
  const groups: VoiceGroup[] = [];
  for (const voice of voices) {
    let group = groups.find((g) => g.language === voice.language_name);
    if (!group) groups.push((group = { language: voice.language_name, voices: [] }));
    group.voices.push(voice);
  }
  return groups;
}

/**
 * The voices shown first (those of the preferred languages and the bot's current voice) and
 * those behind "More voices". With nothing preferred, every voice is shown first.
 */
export function voiceGroups(options: VoiceChoices, language: string, current: string | null): { first: VoiceGroup[]; more: VoiceGroup[] } {
  const preferred: string[] = language === "auto" || (FEATURED_LANGUAGES as readonly string[]).includes(language) ? [...FEATURED_LANGUAGES] : [language];
  const rank = (v: VoiceChoice) => {
    const at = preferred.indexOf(v.language);
    return at < 0 ? preferred.length : at;
  };
  const isFirst = (v: VoiceChoice) => preferred.includes(v.language) || v.id === current;
  // Sorting is stable, so the options' order holds within a language.
  const first = options.voices.filter(isFirst).sort((a, b) => rank(a) - rank(b));
  if (first.length === 0) return { first: grouped(options.voices), more: [] };
  const more = options.voices
    .filter((v) => !isFirst(v))
    .sort((a, b) => a.language_name.localeCompare(b.language_name) || a.name.localeCompare(b.name));
  return { first: grouped(first), more: grouped(more) };
}
