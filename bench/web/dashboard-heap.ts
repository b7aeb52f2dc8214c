// What the signed-in, idle dashboard holds in its script heap, in Chromium against the seeded
// stand-in with a crew of 50 bots (as bench/shell/idle.bench.ts signs in the real program): a
// heap snapshot after the page settled, summed by constructor and by the script each object's
// code came from, the largest first; and the scripts the page has loaded. A profile to read, not a
// benchmark with a target.
//
//   cd e2e && node --import tsx ../bench/web/dashboard-heap.ts [rows, default 40]
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { launchChromium, ROOT } from "../../e2e/lib/browser.ts";
import { openSessionPage } from "../../e2e/lib/seeded-page.ts";
import { startService } from "../../e2e/service/main.ts";
import { SEED_EMAIL } from "../../e2e/service/seed.ts";

const WEB_DIST = resolve(ROOT, "web/dist");
const ROWS = Number(process.argv[2] ?? 40);
const BOTS = 50;
const CHARACTERS = ["chief", "expense", "talent", "account", "research", "inbox", "dataops", "sales", "heart", "diamond",
  "hexagon", "ghost", "flower", "shield", "egg", "bean", "mushroom", "cat", "bear", "square", "pentagon", "leaf", "gem", "blob"];
const COLOURS = ["coral", "tangerine", "amber", "lime", "moss", "teal", "sky", "cobalt", "violet", "plum", "pink", "slate"];

interface Snapshot {
  snapshot: { meta: { node_fields: string[]; node_types: [string[], ...unknown[]] } };
  nodes: number[];
  strings: string[];
}

async function main() {
  if (!existsSync(resolve(WEB_DIST, "index.html"))) throw new Error("build the page first: cd web && npx vite build");
  const service = await startService({ port: 0, testMode: true, seed: true, webDist: WEB_DIST });
  const browser = await launchChromium();
  try {
    const store = service.store;
    const user = store.userByEmail(SEED_EMAIL)!;
    const org = [...store.workspaces.values()].find((w) => store.activeMembership(user.id, w.id))!;
    for (let i = store.agentsOf(org.id).length; i < BOTS; i++) {
      store.createAgent(org.id, user, { name: `Bot ${i + 1}`, title: "Helper", icon: `${CHARACTERS[i % CHARACTERS.length]}:${COLOURS[i % COLOURS.length]}` });
    }
    const requests = new Map<string, number>();
    const page = await openSessionPage(browser, service.url, store.issueLogin(user), { width: 1400, height: 700 }, async (context) => {
      context.on("request", (request) => {
        const url = new URL(request.url());
        if (!url.pathname.startsWith("/api/")) return;
        const key = `${request.method()} ${url.pathname.replace(/[0-9a-f]{8}-[0-9a-f-]{27,}|\b[a-z]+_[A-Za-z0-9]{6,}\b/g, ":id")}`;
        requests.set(key, (requests.get(key) ?? 0) + 1);
      });
    });
    await page.waitForTimeout(5_000);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.enable");
    await cdp.send("HeapProfiler.collectGarbage");
    const usage = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number; totalSize: number };
    let text = "";
    cdp.on("HeapProfiler.addHeapSnapshotChunk", (event: { chunk: string }) => (text += event.chunk));
    await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
    const snap = JSON.parse(text) as Snapshot;
    const fields = snap.snapshot.meta.node_fields;
    const types = snap.snapshot.meta.node_types[0];
    const width = fields.length;
    const at = { type: fields.indexOf("type"), name: fields.indexOf("name"), size: fields.indexOf("self_size") };
    const byName = new Map<string, { count: number; bytes: number }>();
    for (let i = 0; i < snap.nodes.length; i += width) {
      const type = types[snap.nodes[i + at.type]!]!;
      const name = snap.strings[snap.nodes[i + at.name]!]!;
      const key = type === "object" || type === "closure" ? `${type} ${name}` : type === "code" ? `code ${name.slice(0, 60)}` : `(${type})`;
      const entry = byName.get(key) ?? { count: 0, bytes: 0 };
      entry.count += 1;
      entry.bytes += snap.nodes[i + at.size]!;
      byName.set(key, entry);
    }
    const kib = (bytes: number) => `${(bytes / 1024).toFixed(0)} KiB`;
    console.log(`heap: used ${kib(usage.usedSize)} of ${kib(usage.totalSize)} after a collection`);
    for (const [key, entry] of [...byName].sort((a, b) => b[1].bytes - a[1].bytes).slice(0, ROWS)) {
      console.log(`  ${kib(entry.bytes).padStart(9)}  ${String(entry.count).padStart(7)}  ${key}`);
    }
    const scripts = await page.evaluate(() =>
      performance.getEntriesByType("resource").filter((e) => e.name.endsWith(".js")).map((e) => ({ name: e.name.split("/").pop()!, bytes: (e as PerformanceResourceTiming).decodedBodySize })),
    );
    const total = scripts.reduce((sum, s) => sum + s.bytes, 0);
    console.log(`scripts loaded: ${scripts.length}, ${kib(total)} decoded`);
    for (const s of scripts.sort((a, b) => b.bytes - a.bytes).slice(0, ROWS)) console.log(`  ${kib(s.bytes).padStart(9)}  ${s.name}`);
    console.log(`API requests until now: ${[...requests.values()].reduce((a, b) => a + b, 0)}`);
    for (const [key, n] of [...requests].sort((a, b) => b[1] - a[1]).slice(0, ROWS)) console.log(`  ${String(n).padStart(5)}  ${key}`);
    const tags = await page.evaluate(() => {
      const counts = new Map<string, number>();
      for (const element of Array.from(document.querySelectorAll("*"))) counts.set(element.tagName, (counts.get(element.tagName) ?? 0) + 1);
      return [...counts].sort((a, b) => b[1] - a[1]);
    });
    console.log(`elements in the document: ${tags.reduce((sum, [, n]) => sum + n, 0)}`);
    for (const [tag, n] of tags.slice(0, 12)) console.log(`  ${String(n).padStart(7)}  ${tag}`);
    const images = await page.evaluate(() =>
      Array.from(document.images).map((img) => ({ src: img.currentSrc.slice(0, 80), natural: `${img.naturalWidth}x${img.naturalHeight}`, shown: `${img.width}x${img.height}` })),
    );
    console.log(`images in the document: ${images.length}`);
    for (const image of images.slice(0, ROWS)) console.log(`  ${image.natural} shown at ${image.shown}  ${image.src}`);
  } finally {
    await browser.close();
    await service.close();
  }
}

main().catch((error: unknown) => {
  console.error(`dashboard heap: ${(error as Error).stack ?? error}`);
  process.exit(1);
});
