// Bundling rules that the program's build and the test pages' build share, so the browser
// tests load the content engines in the very chunks the program ships.
import type { UserConfig } from "vite";

// Each highlighter grammar and theme is a chunk of its own: a grammar that embeds others (C++
// its macro grammar, HTML its script and style grammars) imports their chunks instead of
// carrying copies, so every grammar is downloaded and parsed once, whoever asks for it first.
// The highlighter's own re-exports of a file join the file's chunk.
const HIGHLIGHTER_FILE = /[\\/](?:@shikijs[\\/](langs|themes)[\\/]dist|shiki[\\/]dist[\\/](langs|themes))[\\/]([\w.+-]+)\.mjs$/;

function highlighterChunk(id: string): string | null {
  const match = HIGHLIGHTER_FILE.exec(id);
  if (!match) return null;
  return `${(match[1] ?? match[2]) === "langs" ? "grammar" : "theme"}-${match[3]}`;
}

/** Resolve and output settings for the content engines' chunks. */
export const engineChunks = {
  // One math engine for the page and the diagram engine, which asks for an older one of its own.
  resolve: { dedupe: ["katex"] },
  rolldownOptions: {
    output: {
      codeSplitting: {
        groups: [{ name: highlighterChunk, debugName: "highlighter files", includeDependenciesRecursively: false }],
      },
    },
  },
} satisfies { resolve: UserConfig["resolve"]; rolldownOptions: NonNullable<UserConfig["build"]>["rolldownOptions"] };
