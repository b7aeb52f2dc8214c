import { readdirSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { engineChunks } from "./vite.chunks";

// Test-only pages (web/pages/*.html) that render parts of the interface for the browser
// end-to-end tests. They are built into dist-pages/ and never embedded in the program.
const pagesDir = resolve(__dirname, "pages");
const input = Object.fromEntries(
  readdirSync(pagesDir)
    .filter((name) => name.endsWith(".html"))
    .map((name) => [name.replace(/\.html$/, ""), resolve(pagesDir, name)]),
);

export default defineConfig({
  plugins: [react()],
  base: "/",
  resolve: engineChunks.resolve,
  build: {
    outDir: "dist-pages",
    emptyOutDir: true,
    target: "es2022",
    rolldownOptions: { ...engineChunks.rolldownOptions, input },
  },
});
