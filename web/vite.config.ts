import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The production build is embedded in the native program: `index.html` at the top, every
// other file hashed under `assets/`, so a changed file always gets a new name.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
