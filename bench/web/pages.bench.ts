// Typing into a long page in Chromium against the stand-in service, one run, ratios:
//
// A page of 200 KB of markdown (headings, tasks, points, paragraphs, tables, code) against one
// of 2 KB, each opened from the Pages tab and edited by typing 10 characters a second for 20 s
// into one of its lines, then left alone for 2 s; the same again in Markdown mode (the text
// area beside its preview). For each: the longest task and the frame rate while typing (ratio
// 200 KB / 2 KB), the time until its first lines show after opening, and the saves sent; then
// the long page scrolled from top to bottom, a screen at a time, with the longest task.
// Targets: no task over 50 ms while typing; saves no more often than autosave allows: one 800 ms
// after the last key, so steady typing (a key every 100 ms) sends exactly one, at the end.
//
// Uses the built page (web/dist, built when missing). A script, not a test: run it and read the numbers.
//
//   cd /work/main/e2e && VESKO_ROOT=/work/main node --import tsx ../bench/web/pages.bench.ts
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { ROOT } from "../../e2e/lib/browser.ts";
import { openSignedInPage } from "../../e2e/lib/seeded-page.ts";
import { SEED_MIRA_ID } from "../../e2e/service/seed.ts";

const TYPE_MS = 20_000;
const KEY_EVERY_MS = 100;
const QUIET_MS = 2_000;

if (!existsSync(resolve(ROOT, "web/dist/index.html"))) {
  execFileSync("npx", ["vite", "build"], { cwd: resolve(ROOT, "web"), stdio: "inherit" });
}

/** About `bytes` of markdown of every kind a page holds; its last line says "the end of <name>". */
function markdown(bytes: number, name: string): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const piece = [
      `## Section ${i}`,
      "",
      `- [ ] Task ${i}: check the numbers with Otto and send the summary`,
      `- [x] Done ${i}: booked the room for the review`,
      `- Point ${i} with **bold**, _emphasis_, \`code\` and a [link](https://example.com/${i})`,
      "",
      `Paragraph ${i}. ${"The plan moves along as agreed, with the open questions listed below. ".repeat(3)}`,
      "",
      ...(i % 5 === 0 ? ["| Item | Owner | Due |", "|---|---|---|", `| Report ${i} | Mira | Friday |`, `| Review ${i} | Otto | Monday |`, ""] : []),
      ...(i % 7 === 0 ? ["```ts", `const total${i} = items.reduce((sum, item) => sum + item.amount, 0);`, "```", ""] : []),
    ].join("\n");
    parts.push(piece);
    size += piece.length + 1;
  }
  parts.push(`The end of ${name}.`);
  return parts.join("\n");
}

/** Longest task and frames per second in the page while `during` runs. */
async function measure(page: Page, during: () => Promise<void>) {
  await page.evaluate(`(() => {
    window.__bench = { longest: 0, frames: 0, start: performance.now(), running: true };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__bench.longest = Math.max(window.__bench.longest, entry.duration);
    }).observe({ type: "longtask", buffered: false });
    const tick = () => { if (!window.__bench.running) return; window.__bench.frames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  })()`);
  await during();
  return (await page.evaluate(`(() => {
    const b = window.__bench;
    b.running = false;
    return { longest: b.longest, fps: (b.frames * 1000) / (performance.now() - b.start) };
  })()`)) as { longest: number; fps: number };
}

async function main() {
  const { service, browser, page, api } = await openSignedInPage({ width: 1400, height: 700 });
  const control = async (body: unknown) => {
    const response = await fetch(`${service.url}/__test/pages/bot-create`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    return ((await response.json()) as { data: { id: string; content: string } }).data;
  };
  let saves = 0;
  page.on("request", (request) => {
    if (request.method() === "PATCH" && /\/api\/v1\/pages\//.test(request.url())) saves++;
  });

  try {
    const pages = {
      small: await control({ agent_id: SEED_MIRA_ID, title: "Small page", content: markdown(2_000, "the small page") }),
      large: await control({ agent_id: SEED_MIRA_ID, title: "Large page", content: markdown(199_000, "the large page") }),
    };
    console.log(`pages: small ${pages.small.content.length} characters, large ${pages.large.content.length} characters`);

    await page.getByRole("navigation", { name: "Crew" }).getByRole("button", { name: /^Mira/ }).first().click();
    await page.getByRole("button", { name: /'s profile and memory$/ }).click();
    const panel = page.getByRole("complementary", { name: "Agent panel" });
    await panel.getByRole("tab", { name: "Pages" }).click();
    const editor = page.getByRole("dialog", { name: "Page" });

    const longest = (ms: number) => (ms === 0 ? "no task over 50 ms" : `longest task ${ms.toFixed(0)} ms`);
    const results: Record<string, { fps: number; longest: number }> = {};

    for (const mode of ["lines", "markdown"] as const) {
      for (const size of ["small", "large"] as const) {
        await panel.getByRole("button", { name: new RegExp(`^${size === "small" ? "Small" : "Large"} page`) }).click();
        const began = Date.now();
        const opening = await measure(page, async () => {
          await editor.getByText("Task 0: check the numbers").first().waitFor({ timeout: 60_000 });
        });
        const drawn = Date.now() - began;

        if (mode === "lines") {
          await editor.getByText("Task 0: check the numbers").click();
          await editor.getByRole("textbox", { name: "Edit this line" }).press("End");
        } else {
          await editor.getByRole("button", { name: "Markdown" }).click();
          const source = editor.getByRole("textbox", { name: "Page content (Markdown)" });
          await source.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(40, 40));
        }
        const before = saves;
        const typing = await measure(page, async () => {
          const start = Date.now();
          for (let i = 0; Date.now() - start < TYPE_MS; i++) {
            const due = start + i * KEY_EVERY_MS;
            await new Promise((r) => setTimeout(r, Math.max(0, due - Date.now())));
            await page.keyboard.type("abcdefghij"[i % 10]!);
          }
        });
        const duringTyping = saves - before;
        await page.waitForTimeout(QUIET_MS);
        const total = saves - before;
        results[`${mode}:${size}`] = typing;
        console.log(
          `${mode === "lines" ? "line editor" : "Markdown mode"}, ${size} page: shown ${drawn} ms after opening (${longest(opening.longest)}); typing 10 characters/s for ${TYPE_MS / 1000} s: ${longest(typing.longest)} at ${typing.fps.toFixed(1)} fps; saves ${duringTyping} while typing, ${total} in all (allowed: 0 while typing, 1 in all)`,
        );
        if (mode === "lines" && size === "large") {
          // The whole page, a screen at a time, as a reader scrolls it.
          const began = Date.now();
          const scrolling = await measure(page, async () => {
            for (;;) {
              const done = await page.evaluate(`(() => {
                const body = document.querySelector(".vesko-page-body");
                body.scrollTop += body.clientHeight;
                return body.scrollTop + body.clientHeight >= body.scrollHeight - 2;
              })()`);
              await page.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
              if (done) break;
            }
            await editor.getByText("The end of the large page.").waitFor({ timeout: 10_000 });
          });
          console.log(`line editor, large page: scrolled to its end a screen at a time in ${Date.now() - began} ms, ${longest(scrolling.longest)} at ${scrolling.fps.toFixed(1)} fps`);
        }
        if (mode === "markdown") await editor.getByRole("button", { name: "Done" }).click();
        await editor.getByRole("button", { name: "Close page" }).click();
        await editor.waitFor({ state: "detached" });
        const stored = await api("GET", `/api/v1/pages/${pages[size].id}`);
        if (!String(stored.content).includes("abcdefghij")) throw new Error(`the ${size} page did not keep the typing`);
      }
      const [s, l] = [results[`${mode}:small`]!, results[`${mode}:large`]!];
      console.log(`${mode === "lines" ? "line editor" : "Markdown mode"}: frame-rate ratio large/small ${(l.fps / s.fps).toFixed(2)}, longest task ${l.longest.toFixed(0)} ms against ${s.longest.toFixed(0)} ms (target: no task over 50 ms)`);
    }
  } finally {
    await browser.close();
    await service.close();
  }
}

void main();
