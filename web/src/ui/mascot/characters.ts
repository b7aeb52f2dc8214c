// The mascot's characters, colours and the look text of a bot ("character" or "character:colour").

export interface BotCharacter {
  id: string;
  shape: string;
  /** The outline as one path. */
  outline: string;
  /** Width of a same-coloured stroke with round joins that softens corners; 0 for none. */
  rounding: number;
  tilt: string;
  face: { x: number; y: number };
}

function circles(...list: Array<[number, number, number]>): string {
  return list.map(([x, y, r]) => `M${x - r},${y}A${r},${r} 0 1 0 ${x + r},${y}A${r},${r} 0 1 0 ${x - r},${y}Z`).join("");
}

const NONE = "rotate(0 32 32)";

// The order matters: a character's position picks its lively eye variant.
export const BotCharacters: readonly BotCharacter[] = [
  { id: "chief", shape: "note", outline: "M22,12H44A8,8 0 0 1 52,20V36.5L38.5,50H22A8,8 0 0 1 14,42V20A8,8 0 0 1 22,12Z", rounding: 0, tilt: "rotate(-12 33 31)", face: { x: 31.5, y: 29 } },
  { id: "expense", shape: "circle", outline: circles([32, 32, 20]), rounding: 0, tilt: NONE, face: { x: 33.5, y: 31 } },
  { id: "talent", shape: "triangle", outline: "M32,13L52,48H12Z", rounding: 10, tilt: "rotate(-4 32 32)", face: { x: 32.5, y: 36 } },
  { id: "account", shape: "clover", outline: circles([32, 21, 11.5], [43.5, 32, 11.5], [32, 43, 11.5], [20.5, 32, 11.5], [32, 32, 13]), rounding: 0, tilt: NONE, face: { x: 32.5, y: 32 } },
  { id: "research", shape: "drop", outline: "M32,10C40,19.5 49,29 49,38.5A17,17 0 0 1 15,38.5C15,29 24,19.5 32,10Z", rounding: 3, tilt: "rotate(6 32 34)", face: { x: 32.5, y: 36 } },
  { id: "inbox", shape: "capsule", outline: "M20,19H44A13,13 0 0 1 44,45H20A13,13 0 0 1 20,19Z", rounding: 0, tilt: "rotate(-4 32 32)", face: { x: 34, y: 32 } },
  { id: "dataops", shape: "cloud", outline: circles([21, 31, 12], [43, 31, 12], [32, 22, 13], [21, 42, 10.5], [43, 42, 10.5], [32, 42, 14]), rounding: 0, tilt: NONE, face: { x: 32.5, y: 32 } },
  { id: "sales", shape: "star", outline: "M32,11C35,22.5 41.5,29 53,32C41.5,35 35,41.5 32,53C29,41.5 22.5,35 11,32C22.5,29 29,22.5 32,11Z", rounding: 9, tilt: "rotate(-12 32 32)", face: { x: 32.5, y: 32.5 } },
  { id: "heart", shape: "heart", outline: "M32,51C21,43 11,35.5 11,24.5A10.5,10.5 0 0 1 32,20.5A10.5,10.5 0 0 1 53,24.5C53,35.5 43,43 32,51Z", rounding: 2, tilt: "rotate(-6 32 32)", face: { x: 32, y: 31 } },
  { id: "diamond", shape: "diamond", outline: "M32,10L53,32L32,54L11,32Z", rounding: 8, tilt: NONE, face: { x: 32, y: 32 } },
  { id: "hexagon", shape: "hexagon", outline: "M32,11L50.2,21.5V42.5L32,53L13.8,42.5V21.5Z", rounding: 6, tilt: "rotate(-4 32 32)", face: { x: 32, y: 33 } },
  { id: "ghost", shape: "ghost", outline: "M14,30A18,18 0 0 1 50,30V50L44,46L38,50L32,46L26,50L20,46L14,50Z", rounding: 2, tilt: "rotate(-5 32 32)", face: { x: 32, y: 30 } },
  { id: "flower", shape: "flower", outline: circles([32, 18.5, 9], [45, 27, 9], [40.5, 42, 9], [23.5, 42, 9], [19, 27, 9], [32, 32, 12.5]), rounding: 0, tilt: "rotate(8 32 32)", face: { x: 32, y: 32 } },
  { id: "shield", shape: "shield", outline: "M32,10L50,17V31C50,42 42,50 32,54C22,50 14,42 14,31V17Z", rounding: 3, tilt: NONE, face: { x: 32, y: 31 } },
  { id: "egg", shape: "egg", outline: "M32,10C43,10 50,27 50,37A18,18 0 0 1 14,37C14,27 21,10 32,10Z", rounding: 0, tilt: "rotate(-8 32 32)", face: { x: 32, y: 36 } },
  { id: "bean", shape: "bean", outline: "M24,14C34,10 40,20 46,24C54,30 52,46 40,50C30,53 26,44 20,42C12,39 12,18 24,14Z", rounding: 0, tilt: "rotate(6 32 32)", face: { x: 33, y: 33 } },
  { id: "mushroom", shape: "mushroom", outline: "M11,33A21,19 0 0 1 53,33H41V46A6,6 0 0 1 35,52H29A6,6 0 0 1 23,46V33Z", rounding: 2, tilt: "rotate(-4 32 32)", face: { x: 32, y: 25 } },
  { id: "cat", shape: "cat", outline: "M14,24L15,9L27,16Q32,15 37,16L49,9L50,24C52,40 44,52 32,52C20,52 12,40 14,24Z", rounding: 3, tilt: NONE, face: { x: 32, y: 33 } },
  { id: "bear", shape: "bear", outline: circles([19, 17, 7.5], [45, 17, 7.5], [32, 34, 19]), rounding: 0, tilt: NONE, face: { x: 32, y: 35 } },
  { id: "square", shape: "square", outline: "M18,13H46A5,5 0 0 1 51,18V46A5,5 0 0 1 46,51H18A5,5 0 0 1 13,46V18A5,5 0 0 1 18,13Z", rounding: 0, tilt: "rotate(5 32 32)", face: { x: 32, y: 32 } },
  { id: "pentagon", shape: "pentagon", outline: "M32,12L52,26.5L44.3,50H19.7L12,26.5Z", rounding: 6, tilt: "rotate(-6 32 32)", face: { x: 32, y: 35 } },
  { id: "leaf", shape: "leaf", outline: "M13,51C13,27 29,13 51,13C51,37 37,51 13,51Z", rounding: 2, tilt: NONE, face: { x: 33, y: 31 } },
  { id: "gem", shape: "gem", outline: "M20,14H44L54,26L32,52L10,26Z", rounding: 4, tilt: NONE, face: { x: 32, y: 28 } },
  { id: "blob", shape: "blob", outline: "M33,11C45,11 54,20 52,32C51,44 44,53 31,52C18,51 11,42 12,30C13,18 21,11 33,11Z", rounding: 0, tilt: NONE, face: { x: 32, y: 32 } },
];

const characterById = new Map(BotCharacters.map((character, index) => [character.id, { character, index }]));

export function findCharacter(id: string): BotCharacter | undefined {
  return characterById.get(id)?.character;
}

export function characterIndex(id: string): number {
  return characterById.get(id)?.index ?? 0;
}

/** The label a look picker shows: the shape name with a capital first letter ("Note"). */
export function characterLabel(character: BotCharacter): string {
  return character.shape.charAt(0).toUpperCase() + character.shape.slice(1);
}

/**
 * The one colour every character without a colour of its own is drawn in. The eight crew
 * characters use the crew properties; the chief's is the theme-aware ink face.
 */
export const characterColours: Readonly<Record<string, string>> = {
  chief: "var(--vesko-crew-ink-face)",
  sales: "var(--vesko-crew-tangerine)",
  inbox: "var(--vesko-crew-cobalt)",
  account: "var(--vesko-crew-plum)",
  talent: "var(--vesko-crew-teal)",
  expense: "var(--vesko-crew-saffron)",
  research: "var(--vesko-crew-moss)",
  dataops: "var(--vesko-crew-rose)",
  heart: "#EC4899",
  diamond: "#22D3EE",
  hexagon: "#F59E0B",
  ghost: "#C4B5FD",
  flower: "#F472B6",
  shield: "#6366F1",
  egg: "#FDE68A",
  bean: "#84CC16",
  mushroom: "#EF4444",
  cat: "#FB923C",
  bear: "#A16207",
  square: "#38BDF8",
  pentagon: "#14B8A6",
  leaf: "#22C55E",
  gem: "#A855F7",
  blob: "#F43F5E",
};

/** Hex values of the crew properties, for deciding the face ink (the ink face is dark in both themes). */
export const crewPropertyHex: Readonly<Record<string, string>> = {
  "var(--vesko-crew-ink-face)": "#1B1B1E",
  "var(--vesko-crew-ink)": "#1B1B1E",
  "var(--vesko-crew-tangerine)": "#F26B3A",
  "var(--vesko-crew-cobalt)": "#3E63DD",
  "var(--vesko-crew-plum)": "#8E4EC6",
  "var(--vesko-crew-teal)": "#12A594",
  "var(--vesko-crew-saffron)": "#F5B638",
  "var(--vesko-crew-moss)": "#46A758",
  "var(--vesko-crew-rose)": "#E54666",
};

/** The character each crew colour text belongs to. */
const crewPropertyCharacter: Readonly<Record<string, string>> = {
  "var(--vesko-crew-ink-face)": "chief",
  "var(--vesko-crew-ink)": "chief",
  "var(--vesko-crew-tangerine)": "sales",
  "var(--vesko-crew-cobalt)": "inbox",
  "var(--vesko-crew-plum)": "account",
  "var(--vesko-crew-teal)": "talent",
  "var(--vesko-crew-saffron)": "expense",
  "var(--vesko-crew-moss)": "research",
  "var(--vesko-crew-rose)": "dataops",
};

export interface PaletteColour {
  id: string;
  label: string;
  hex: string;
}

export const BotPalette: readonly PaletteColour[] = [
  { id: "coral", label: "Coral", hex: "#FF6B6B" },
  { id: "tangerine", label: "Tangerine", hex: "#F26B3A" },
  { id: "peach", label: "Peach", hex: "#FDBA74" },
  { id: "amber", label: "Amber", hex: "#FFB224" },
  { id: "lemon", label: "Lemon", hex: "#FDE047" },
  { id: "lime", label: "Lime", hex: "#A3E635" },
  { id: "moss", label: "Moss", hex: "#46A758" },
  { id: "mint", label: "Mint", hex: "#3DD68C" },
  { id: "teal", label: "Teal", hex: "#12A594" },
  { id: "cyan", label: "Cyan", hex: "#22D3EE" },
  { id: "sky", label: "Sky", hex: "#38BDF8" },
  { id: "cobalt", label: "Cobalt", hex: "#3E63DD" },
  { id: "indigo", label: "Indigo", hex: "#6366F1" },
  { id: "violet", label: "Violet", hex: "#8B5CF6" },
  { id: "plum", label: "Plum", hex: "#8E4EC6" },
  { id: "orchid", label: "Orchid", hex: "#D946EF" },
  { id: "pink", label: "Pink", hex: "#EC4899" },
  { id: "rose", label: "Rose", hex: "#E54666" },
  { id: "cherry", label: "Cherry", hex: "#DC2626" },
  { id: "sand", label: "Sand", hex: "#D6C7A1" },
  { id: "cocoa", label: "Cocoa", hex: "#8B5E3C" },
  { id: "slate", label: "Slate", hex: "#64748B" },
  { id: "silver", label: "Silver", hex: "#CBD5E1" },
  { id: "chalk", label: "Chalk", hex: "#F5F2EC" },
];

const paletteById = new Map(BotPalette.map((colour) => [colour.id, colour]));

export interface BotLook {
  character: string;
  colour?: string;
}

export const DEFAULT_CHARACTER = "chief";

/** Reads a look text; nothing for empty text or an unknown character; an unknown colour is dropped. */
export function parseBotLook(text: string | null | undefined): BotLook | undefined {
  const value = (text ?? "").trim();
  if (!value) return undefined;
  const colon = value.indexOf(":");
  const character = colon < 0 ? value : value.slice(0, colon);
  const colour = colon < 0 ? "" : value.slice(colon + 1);
  if (!characterById.has(character)) return undefined;
  return paletteById.has(colour) ? { character, colour } : { character };
}

export function formatBotLook(look: BotLook): string {
  return look.colour ? `${look.character}:${look.colour}` : look.character;
}

/** A character's own colour text (the chief's when the character is unknown). */
export function crewColourOf(character: string): string {
  return characterColours[character] ?? (characterColours[DEFAULT_CHARACTER] as string);
}

/** The palette hex of a look's colour, else the character's own colour. */
export function lookColour(look: BotLook): string {
  const hex = look.colour ? paletteById.get(look.colour)?.hex : undefined;
  return hex ?? crewColourOf(look.character);
}

/**
 * The colour text handed to `CrewAvatar` for a bot. It always keeps the bot's character: the look
 * text itself ("heart", "chief:coral") when the icon parses, else "chief". A look without a colour
 * is therefore drawn as its own character in its own colour wherever it appears.
 */
export function botColour(bot: { icon?: string | null } | null | undefined): string {
  const look = parseBotLook(bot?.icon);
  return look ? formatBotLook(look) : DEFAULT_CHARACTER;
}

/** The look a colour text stands for: a crew colour's character, a look text, else the chief. */
export function lookFromColour(text: string | null | undefined): BotLook {
  const value = (text ?? "").trim();
  const crew = crewPropertyCharacter[value];
  if (crew) return { character: crew };
  return parseBotLook(value) ?? { character: DEFAULT_CHARACTER };
}

function channel(value: number): number {
  const c = value / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** True for a colour whose relative luminance is under .16; text that is no colour is not dark. */
export function isDarkColour(text: string): boolean {
  const value = crewPropertyHex[text.trim()] ?? text.trim();
  const match = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value);
  if (!match) return false;
  let hex = match[1] as string;
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  const r = parseInt(hex.slice(0, 2), 16);
  const g = parseInt(hex.slice(2, 4), 16);
  const b = parseInt(hex.slice(4, 6), 16);
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b) < 0.16;
}

/** A uniformly picked character other than `except`. */
export function randomCharacter(except?: string, random: () => number = Math.random): string {
  const pool = BotCharacters.filter((character) => character.id !== except);
  return (pool[Math.floor(random() * pool.length)] ?? pool[0] ?? BotCharacters[0]!).id;
}

/** Nothing one time in five (the character's own colour), else a palette id other than `except`. */
export function randomColour(except?: string, random: () => number = Math.random): string | undefined {
  if (random() < 0.2) return undefined;
  const pool = BotPalette.filter((colour) => colour.id !== except);
  return (pool[Math.floor(random() * pool.length)] ?? pool[0]!).id;
}

export const BotExpressions = [
  "ready",
  "working",
  "talking",
  "needs-you",
  "done",
  "approved",
  "handed-back",
  "stuck",
  "resting",
] as const;
export type BotExpression = (typeof BotExpressions)[number];
