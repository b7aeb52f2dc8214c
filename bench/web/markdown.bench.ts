// Parser throughput: parseMarkdown against markdown-it's parse on the same corpus of
// bot-style replies (about 1 MB, built here), and the chat's streaming pattern (re-parse every
// prefix of a 20 KB reply). Prints each time and the ratio (baseline / ours; above 1 is
// faster than the baseline). A script, not a test: run it and read the numbers.
//
//   cd /work/main/e2e && node --import tsx ../bench/web/markdown.bench.ts
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { parseMarkdown } from "../../web/src/lib/markdown/index.ts";

const require = createRequire(resolve(import.meta.dirname, "../../web/package.json"));
const MarkdownIt = require("markdown-it") as new (opts?: object) => { parse(src: string, env: object): unknown[] };
const md = new MarkdownIt({ linkify: true });

function reply(seed: number): string {
  const n = seed % 7;
  return [
    `## Step ${seed}: what I found`,
    `I looked at **${n + 3} sources** and the *most useful* was [the report](https://example.com/r/${seed}). ` +
      `Use \`fetch()\` with a timeout; the cost was $${n}.50 per call and see https://example.com/docs/${seed}.`,
    `- First point with some _emphasis_ and a \`code\` chip\n- Second point\n  - nested detail ${seed}\n- [x] done item`,
    `1. Open the settings\n2. Choose **Apps**\n3. Press *Connect*`,
    `> [!TIP] Keep the key in the vault, never in the chat.`,
    `| Region | Q1 | Q2 |\n|:--|--:|--:|\n| North | ${seed} | ${seed * 2} |\n| South | ${n} | ${n * 3} |`,
    "```ts\n" + `export function step${seed}(x: number): number {\n  return x * ${n} + 1;\n}\n` + "```",
    `The total is $x^2 + ${n}$ and that is all for step ${seed}.`,
  ].join("\n\n");
}

function corpus(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const r = reply(i);
    parts.push(r);
    size += r.length + 2;
  }
  return parts.join("\n\n");
}

function time(fn: () => void, rounds: number): number {
  fn(); // warm-up
  const samples: number[] = [];
  for (let r = 0; r < rounds; r++) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)]!;
}

function report(name: string, ours: number, base: number): void {
  console.log(`${name.padEnd(34)} parseMarkdown ${ours.toFixed(1).padStart(8)} ms   markdown-it ${base.toFixed(1).padStart(8)} ms   ratio ${(base / ours).toFixed(2)}x`);
}

const big = corpus(1 << 20);
report(`whole corpus (${(big.length / 1024).toFixed(0)} KB)`, time(() => parseMarkdown(big), 7), time(() => md.parse(big, {}), 7));

const small = corpus(20 * 1024);
const step = 8; // characters per streamed token, roughly
const streamOurs = () => {
  for (let n = step; n <= small.length; n += step) parseMarkdown(small.slice(0, n));
};
const streamBase = () => {
  for (let n = step; n <= small.length; n += step) md.parse(small.slice(0, n), {});
};
report(`streaming prefixes (${(small.length / 1024).toFixed(0)} KB)`, time(streamOurs, 3), time(streamBase, 3));
