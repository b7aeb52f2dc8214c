// Chunk sizes of the program's web build (web/dist, as embedded): the page's start, the
// largest lazy chunks, how many chunks carry each heavy engine (target: one each), and for
// every chunk holding grammars of the code highlighter its size, what loading it costs with
// the chunks it imports, and the grammars inside (target: no chunk carries a second grammar).
// A script, not a test: build first (cd web && npx vite build), then run it and read it.
//
//   cd /work/main/e2e && node --import tsx ../bench/web/chunk-sizes.ts [dist folder]
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

const dist = resolve(process.argv[2] ?? resolve(import.meta.dirname, "../../web/dist"));
const assets = join(dist, "assets");
const files = readdirSync(assets).filter((f) => f.endsWith(".js") || f.endsWith(".css"));
const text = new Map(files.map((f) => [f, readFileSync(join(assets, f), "utf8")]));
const bytes = (f: string) => Buffer.byteLength(text.get(f) ?? "");
const kb = (n: number) => `${(n / 1024).toFixed(1)} KB`.padStart(10);

// Static imports between chunks (what the browser fetches before a chunk runs).
const imports = new Map(
  files.map((f) => [f, [...(text.get(f) ?? "").matchAll(/(?:from|import)\s*"\.\/([^"]+\.js)"/g)].map((m) => m[1]!)]),
);
function closure(start: string): Set<string> {
  const seen = new Set<string>();
  const walk = (f: string) => {
    if (seen.has(f) || !text.has(f)) return;
    seen.add(f);
    for (const next of imports.get(f) ?? []) walk(next);
  };
  walk(start);
  return seen;
}
const total = (set: Iterable<string>) => [...set].reduce((sum, f) => sum + bytes(f), 0);

// The page's start: what index.html names, with everything those chunks import.
const html = readFileSync(join(dist, "index.html"), "utf8");
const named = [...html.matchAll(/(?:src|href)="\/assets\/([^"]+\.(?:js|css))"/g)].map((m) => m[1]!);
const eager = new Set(named.flatMap((f) => [...closure(f)]));
const eagerGzip = [...eager].reduce((sum, f) => sum + gzipSync(text.get(f) ?? "").length, 0);
console.log(`page start: ${eager.size} files, ${kb(total(eager)).trim()} (${kb(eagerGzip).trim()} gzip)`);

// The page's own entry against the original's main bundle, which held every screen met at
// start (1,324,168 bytes unpacked). Target: at most 0.4 of it.
const ORIGINAL_MAIN_BUNDLE = 1_324_168;
const startJs = [...eager].filter((f) => f.endsWith(".js"));
const entryJs = startJs.reduce((sum, f) => sum + bytes(f), 0);
console.log(`page start JS: ${startJs.length} files, ${entryJs} B, ${(entryJs / ORIGINAL_MAIN_BUNDLE).toFixed(3)} x the original's main bundle (target <= 0.4); CSS ${total([...eager].filter((f) => f.endsWith(".css")))} B`);

const lazy = files.filter((f) => !eager.has(f));
console.log(`lazy: ${lazy.length} files, ${kb(total(lazy)).trim()}; the largest:`);
for (const f of [...lazy].sort((a, b) => bytes(b) - bytes(a)).slice(0, 12)) console.log(`  ${f.padEnd(52)}${kb(bytes(f))}`);

// Screens a user meets once in a while load on demand: the chunk holding each one's own text
// must not be part of the page's start (target: lazy, so the start stays as it was).
const SCREENS: [string, string][] = [
  ["onboarding", "Hire your first bot"],
  ["bot builder", "Draft my bot"],
];
for (const [screen, marker] of SCREENS) {
  const holders = files.filter((f) => f.endsWith(".js") && (text.get(f) ?? "").includes(marker));
  const where = holders.map((f) => `${f} ${kb(bytes(f)).trim()}${eager.has(f) ? " <- in the page's start" : " lazy"}`).join(", ");
  console.log(`screen ${screen}: ${where || "not found"}`);
}

// Strings only each engine's own code holds; a second chunk holding one is a second copy.
const ENGINES: [string, string][] = [
  ["math (KaTeX)", "KaTeX parse error"],
  ["diagrams (mermaid)", "No diagram type detected"],
  ["highlighter core", "tokenizeWithTheme"],
  ["sanitiser", "DOMPurify"],
];
for (const [engine, marker] of ENGINES) {
  const holders = files.filter((f) => f.endsWith(".js") && (text.get(f) ?? "").includes(marker));
  const size = holders.map((f) => kb(bytes(f)).trim()).join(", ");
  console.log(`engine ${engine}: ${holders.length} chunk(s)${holders.length ? ` (${size})` : ""}${holders.length > 1 ? "  <- more than one copy" : ""}`);
}

// Grammars: a grammar is a JSON text that starts with its display name and its name.
const grammarsIn = (f: string) => [...(text.get(f) ?? "").matchAll(/"displayName":"[^"]*","name":"([^"]+)"/g)].map((m) => m[1]!);
const grammars = files.filter((f) => grammarsIn(f).length > 0).sort();
let mixed = 0;
console.log(`grammars: ${grammars.length} chunks, ${kb(total(grammars)).trim()}`);
console.log(`  ${"chunk".padEnd(40)}${"own".padStart(10)}${"with imports".padStart(14)}  grammars inside`);
for (const f of grammars) {
  const inside = grammarsIn(f);
  if (inside.length > 1) mixed += 1;
  const note = inside.length > 1 ? "  <- carries another grammar" : "";
  console.log(`  ${f.padEnd(40)}${kb(bytes(f))}${kb(total(closure(f))).padStart(14)}  ${inside.join(", ")}${note}`);
}
console.log(`grammar chunks carrying another grammar: ${mixed} (target 0)`);
