// @vitest-environment node
// What the page runs at start, from a production build made in memory: the screens a user
// opens now and then are chunks of their own, and the page's HTML names its start files
// without preload links (the program's engine would fetch a preloaded chunk twice).
import { resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import type { Rolldown } from "vite";

type Output = Rolldown.OutputChunk | Rolldown.OutputAsset;
let outputs: Output[] = [];

beforeAll(async () => {
  const { build } = await import("vite");
  const root = resolve(import.meta.dirname, "..");
  const result = await build({ root, configFile: resolve(root, "vite.config.ts"), logLevel: "silent", build: { write: false } });
  outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => ("output" in r ? r.output : []));
}, 120_000);

const html = () => {
  const page = outputs.find((o) => o.fileName === "index.html");
  return page?.type === "asset" ? String(page.source) : "";
};
const startChunks = () => {
  const named = [...html().matchAll(/src="\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]!);
  const chunks = outputs.filter((o): o is Rolldown.OutputChunk => o.type === "chunk");
  // What the browser fetches before the page runs: the named scripts and all they import.
  const start = new Set<string>();
  const walk = (file: string) => {
    if (start.has(file)) return;
    start.add(file);
    chunks.find((c) => c.fileName === file)?.imports.forEach(walk);
  };
  named.forEach(walk);
  return chunks.filter((c) => start.has(c.fileName));
};
const startModules = () =>
  startChunks()
    .flatMap((c) => Object.keys(c.modules).map((id) => id.replace(/\\/g, "/").replace(/.*\/src\//, "src/")))
    .filter((id) => /\.tsx?$/.test(id));

describe("the page's start", () => {
  it.each([
    ["the voice conversation and its panel", /^src\/(screens|lib)\/voice\//],
    ["the computer's screens and views", /^src\/(screens\/computer\/(?!status|logic)|ui\/computer\/)/],
    ["the bot's profile", /^src\/screens\/profile\/(?!Meeting|meetingLink)/],
    ["the pages", /^src\/(screens|lib)\/pages\//],
    ["the plan and billing page", /^src\/screens\/billing\/(BillingPage|PlanPicker|TrialOffer)/],
    ["the marketplace", /^src\/screens\/marketplace\//],
    ["the settings", /^src\/screens\/settings\//],
    ["the routines", /^src\/screens\/routines\//],
    ["the audit log", /^src\/screens\/audit\//],
    ["the sign-in screens", /^src\/screens\/auth\//],
    ["the onboarding and the bot builder", /^src\/screens\/(onboarding|builder)\//],
    ["the cards a bot's request or suggestion shows in a chat", /^src\/screens\/chat\/cards\/(?!lazy\.)/],
    ["the group, department and pin dialogs", /^src\/screens\/crew\/(GroupDialogs|SpaceDialogs|dialogHosts)\./],
    ["the usage limit card and the usage settings' parts", /^src\/screens\/billing\/UsageParts\./],
    ["the charts and diagrams of replies", /^src\/(ui\/content\/(ChartBlock|DiagramBlock)\.|lib\/charts\/)/],
    ["the file viewer and its previews", /^src\/ui\/files\/(FileViewer|previews|PdfPreview)\./],
    ["the command palette", /^src\/screens\/shell\/CommandPalette\./],
    ["the routines' schedule rules", /^src\/lib\/routines\/schedule\./],
  ])("leaves out %s", (_name, pattern) => {
    expect(startModules().filter((id) => pattern.test(id))).toEqual([]);
  });

  it("holds the crew and the chat", () => {
    const modules = startModules();
    for (const id of ["src/screens/crew/CrewScreen.tsx", "src/screens/chat/ChatView.tsx", "src/screens/shell/Dashboard.tsx", "src/screens/chat/cards/lazy.tsx", "src/ui/files/FileCard.tsx"]) {
      expect(modules).toContain(id);
    }
  });

  it("is named by the page without preload links, in at most two files (the module runtime and the page)", () => {
    expect(html()).not.toMatch(/rel="modulepreload"/);
    expect(startChunks().length).toBeLessThanOrEqual(2);
  });
});
