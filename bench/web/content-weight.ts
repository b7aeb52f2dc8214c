// Weight of the content renderer: what a page that draws replies loads at start, against the
// lazy chunks (highlighter, grammars, diagram and math engines) it loads only on first use.
// Reads the built test pages (cd web && npm run build:pages), prints sizes and the ratio, and
// names any heavy engine found in an eager chunk.
//
//   cd /work/main/e2e && node --import tsx ../bench/web/content-weight.ts
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

const dist = resolve(import.meta.dirname, "../../web/dist-pages");
const html = readFileSync(join(dist, "pages/content-gallery.html"), "utf8");
const eager = [...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]!);
const all = readdirSync(join(dist, "assets")).map((f) => `assets/${f}`);

function size(files: string[]): { raw: number; gzip: number } {
  let raw = 0;
  let gzip = 0;
  for (const f of files) {
    const bytes = readFileSync(join(dist, f));
    raw += bytes.length;
    gzip += gzipSync(bytes).length;
  }
  return { raw, gzip };
}

const kb = (n: number) => `${(n / 1024).toFixed(1)} KB`;
const eagerSize = size(eager);
const lazy = all.filter((f) => !eager.includes(f) && /\.(js|css)$/.test(f) && !/content-xss/.test(f));
const lazySize = size(lazy);
console.log(`eager (page start): ${eager.length} files, ${kb(eagerSize.raw)} raw, ${kb(eagerSize.gzip)} gzip`);
for (const f of eager) console.log(`  ${f.padEnd(44)} ${kb(size([f]).raw).padStart(10)}`);
console.log(`lazy (first use):   ${lazy.length} files, ${kb(lazySize.raw)} raw, ${kb(lazySize.gzip)} gzip`);
console.log(`ratio lazy / eager: ${(lazySize.raw / eagerSize.raw).toFixed(1)}x`);

// Strings that only the engines' own code holds.
const MARKERS = ["katex-mathml", "mermaid-parser", "flowchart-v2", "createOnigurumaEngine", "tokenizeWithTheme"];
for (const f of eager.filter((e) => e.endsWith(".js"))) {
  const text = readFileSync(join(dist, f), "utf8");
  for (const m of MARKERS) if (text.includes(m)) console.log(`HEAVY: ${f} holds ${m}`);
}
