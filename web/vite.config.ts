import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { engineChunks } from "./vite.chunks";

type ModuleGraph = { getModuleInfo(id: string): { importers: readonly string[] } | null };
const MAIN = /[\\/]src[\\/]main\.tsx$/;

/**
 * Everything the page runs at start, in one chunk with the page's own entry: every module that
 * `main.tsx` reaches through static imports. The bundler would otherwise split the modules that
 * the start shares with lazily loaded screens into a dozen small chunks, each one more file
 * fetched before the page can start.
 */
function startChunk() {
  const known = new Map<string, boolean>();
  const atStart = (id: string, graph: ModuleGraph): boolean => {
    const seen = known.get(id);
    if (seen !== undefined) return seen;
    known.set(id, false);
    const result = MAIN.test(id) || (graph.getModuleInfo(id)?.importers ?? []).some((by) => atStart(by, graph));
    known.set(id, result);
    return result;
  };
  return (id: string, graph: ModuleGraph) => (atStart(id, graph) ? "index" : null);
}

// The production build is embedded in the native program: `index.html` at the top, every
// other file hashed under `assets/`, so a changed file always gets a new name.
export default defineConfig({
  plugins: [react()],
  base: "/",
  resolve: engineChunks.resolve,
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
    // No preload links, in the page or before lazy chunks: the program's engine keeps almost
    // nothing in its memory cache (the document-viewer cache model), so a preloaded chunk that
    // nothing uses yet is dropped at once and fetched a second time by the import that needs it.
    modulePreload: false,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [...engineChunks.rolldownOptions.output.codeSplitting.groups, { name: startChunk(), priority: -1 }],
        },
      },
    },
  },
  // The development server forwards the API (and its chat socket) to the local stand-in.
  server: {
    port: 1420,
    strictPort: true,
    proxy: { "/api": { target: "http://localhost:8080", ws: true } },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // A test's own waits are short; the limit only has to outlast a machine busy with builds.
    testTimeout: 20_000,
  },
});
