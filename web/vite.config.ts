import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { engineChunks } from "./vite.chunks";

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
    rolldownOptions: engineChunks.rolldownOptions,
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
