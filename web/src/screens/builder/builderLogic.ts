// The bot builder's draft and the rules that shape it: local drafts when the service cannot
// draft, the proposed schedule, and the request that hires the bot.
import { formatBotLook, randomCharacter, randomColour } from "../../ui/mascot/characters.js";
import type { AppChoice } from "../../lib/apps/index.js";

export const BRIEF_MAX = 2_000;
export const NAME_MAX = 60;
export const BRIEF_MIN_TO_DRAFT = 20;
export const TEXT_MIN_TO_IMPROVE = 10;

export const RUN_DAYS = ["Every day", "Every weekday", "Every Monday", "Every Friday", "When I ask"] as const;
export const RUN_TIMES = ["7:00 AM", "8:00 AM", "9:00 AM", "12:00 PM", "5:00 PM"] as const;
export type RunDay = (typeof RUN_DAYS)[number];
export type RunTime = (typeof RUN_TIMES)[number];

export const BUILDER_STEPS = [
  { id: "look", label: "Look and name" },
  { id: "describe", label: "Describe the job" },
  { id: "shape", label: "Shape it" },
  { id: "access", label: "Apps and tools" },
  { id: "review", label: "Review and hire" },
] as const;
export type NumberedStep = (typeof BUILDER_STEPS)[number]["id"];
export type BuilderStepId = "pick" | NumberedStep | "ready";

export function stepProgress(step: BuilderStepId): { at: number; of: number } | undefined {
  const index = BUILDER_STEPS.findIndex((s) => s.id === step);
  return index < 0 ? undefined : { at: index + 1, of: BUILDER_STEPS.length };
}

export interface DraftQuestion {
  id: string;
  question: string;
  placeholder: string;
  answer: string;
  required: boolean;
}

export interface BotDraft {
  brief: string;
  attachments: string[];
  instruction: string;
  title: string;
  source: "ai" | "fallback" | null;
  name: string;
  bot: string;
  color: string | undefined;
  when: RunDay;
  time: RunTime;
  steps: string[];
  questions: DraftQuestion[];
  apps: AppChoice[];
  toolKeys: string[];
  testRun: boolean;
}

export function newDraft(random: () => number = Math.random): BotDraft {
  return {
    brief: "",
    attachments: [],
    instruction: "",
    title: "",
    source: null,
    name: "",
    bot: randomCharacter(undefined, random),
    color: randomColour(undefined, random),
    when: "Every Monday",
    time: "8:00 AM",
    steps: [],
    questions: [],
    apps: [],
    toolKeys: [],
    testRun: true,
  };
}

interface FallbackRow {
  match: RegExp;
  name: string;
  when: RunDay;
  time: RunTime;
  steps: string[];
  questions: Array<Omit<DraftQuestion, "answer">>;
}

export const FALLBACK_DRAFTS: readonly FallbackRow[] = [
  {
    match: /competitor/i,
    name: "Competitor Watch",
    when: "Every Monday",
    time: "8:00 AM",
    steps: [
      "Open each competitor's website, changelog and pricing page",
      "Compare with the copy it saved last week",
      "Skip wording edits; keep product, pricing and hiring changes",
      "Post a short summary with links to #competitors in Slack",
    ],
    questions: [{ id: "competitors", question: "Which competitors?", placeholder: "Names or website links, separated by commas", required: true }],
  },
  {
    match: /invoice/i,
    name: "Invoice Chaser",
    when: "Every Friday",
    time: "9:00 AM",
    steps: ["List invoices past their due date", "Draft a friendly reminder to each client", "Mark who was chased in the invoices sheet"],
    questions: [{ id: "sheet", question: "Where do you track invoices?", placeholder: "Link to the sheet or app", required: true }],
  },
];

const matchingRow = (brief: string) => FALLBACK_DRAFTS.find((row) => row.match.test(brief));

/** Split after a sentence end followed by white space and at line breaks; at most 6 pieces. */
export function splitSteps(brief: string): string[] {
  return brief
    .split(/(?<=[.!?])\s+|\r?\n/)
    .map((piece) => piece.trim().replace(/[.!?]+$/, "").trim())
    .filter((piece) => piece !== "")
    .slice(0, 6);
}

export interface DraftAnswer {
  name?: string;
  title?: string;
  instruction?: string;
  steps?: string[];
  questions?: Array<{ question: string; placeholder?: string; required?: boolean }>;
}

/** The parts of a draft that a drafting call replaces. */
export type DraftedParts = Pick<BotDraft, "source" | "name" | "title" | "instruction" | "when" | "time" | "steps" | "questions">;

export function draftFromAi(brief: string, answer: DraftAnswer): DraftedParts {
  const row = matchingRow(brief);
  const steps = (answer.steps ?? []).filter((s) => typeof s === "string");
  return {
    source: "ai",
    name: answer.name ?? "",
    title: answer.title ?? "",
    instruction: answer.instruction ?? "",
    when: row?.when ?? "When I ask",
    time: row?.time ?? "8:00 AM",
    steps: steps.length > 0 ? steps : splitSteps(brief),
    questions: (answer.questions ?? []).map((q, index) => ({
      id: `ai-${index}`,
      question: q.question,
      placeholder: q.placeholder ?? "",
      answer: "",
      required: q.required === true,
    })),
  };
}

export function fallbackDraft(brief: string, currentTime: RunTime): DraftedParts {
  const row = matchingRow(brief);
  if (row) {
    return {
      source: "fallback",
      name: row.name,
      title: "",
      instruction: "",
      when: row.when,
      time: row.time,
      steps: [...row.steps],
      questions: row.questions.map((q) => ({ ...q, answer: "" })),
    };
  }
  return { source: "fallback", name: "New bot", title: "", instruction: "", when: "When I ask", time: currentTime, steps: splitSteps(brief), questions: [] };
}

/**
 * A drafting result merged into the draft: the look stays, and so does the name the user typed;
 * only without one the drafted name (else "New bot") is taken.
 */
export function mergeDrafted(draft: BotDraft, parts: DraftedParts): BotDraft {
  const typed = draft.name.trim();
  return { ...draft, ...parts, name: typed || parts.name.trim() || "New bot" };
}

/** Blank steps go whenever the builder moves to another step. */
export const withoutBlankSteps = (draft: BotDraft): BotDraft =>
  draft.steps.some((s) => s.trim() === "") ? { ...draft, steps: draft.steps.filter((s) => s.trim() !== "") } : draft;

export function clipTitle(textValue: string, max = 80): string {
  const trimmed = textValue.trim();
  const end = /[.!?]\s|\n/.exec(trimmed);
  const first = (end ? trimmed.slice(0, end.index + (end[0] === "\n" ? 0 : 1)) : trimmed).trim();
  // Counted and cut by code points, so an emoji or another character outside the basic plane
  // is never split in half.
  const points = [...first];
  if (points.length <= max) return first;
  const cut = points.lastIndexOf(" ", max - 1);
  return `${points.slice(0, cut > 0 ? cut : max - 1).join("").trim()}…`;
}

export const runsLabel = (draft: Pick<BotDraft, "when" | "time">) => (draft.when === "When I ask" ? "When asked" : `${draft.when} at ${draft.time}`);
export const scheduleLine = (draft: Pick<BotDraft, "when" | "time">) => (draft.when === "When I ask" ? "Runs when you ask" : `${draft.when}, ${draft.time}`);

export const unansweredRequired = (draft: Pick<BotDraft, "questions">) => draft.questions.find((q) => q.required && q.answer.trim() === "");

export interface HireRequest {
  org_id: string;
  name: string;
  title: string;
  instruction: string;
  icon: string;
}

export function buildHireRequest(orgId: string, draft: BotDraft): HireRequest {
  const name = draft.name.trim();
  const steps = draft.steps.map((s) => s.trim()).filter((s) => s !== "");
  const titleSource = [draft.title, draft.brief, steps[0] ?? "", name].find((t) => t.trim() !== "") ?? "";
  const answered = draft.questions.filter((q) => q.answer.trim() !== "");
  const parts = [
    draft.instruction.trim() || draft.brief.trim(),
    steps.length > 0 ? ["Steps:", ...steps.map((s) => `- ${s}`)].join("\n") : "",
    `Runs: ${runsLabel(draft)}`,
    answered.length > 0 ? ["Answers:", ...answered.map((q) => `- ${q.question} ${q.answer.trim()}`)].join("\n") : "",
    draft.apps.length > 0 ? ["Apps:", ...draft.apps.map((a) => `- ${a.name}`)].join("\n") : "",
  ];
  return {
    org_id: orgId,
    name,
    title: clipTitle(titleSource, 80),
    instruction: parts.filter((p) => p !== "").join("\n\n"),
    icon: formatBotLook({ character: draft.bot, colour: draft.color }),
  };
}

/** "<n> hire" / "<n> hires"; from 1,000 on "<n>k", one decimal below 10,000, a trailing ".0" dropped. */
export function hiresLabel(count: number): string {
  const unit = count === 1 ? "hire" : "hires";
  if (count < 1000) return `${count} ${unit}`;
  const thousands = count / 1000;
  const shown = count < 10_000 ? (Math.floor(thousands * 10) / 10).toFixed(1).replace(/\.0$/, "") : String(Math.floor(thousands));
  return `${shown}k ${unit}`;
}
