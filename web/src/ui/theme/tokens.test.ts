import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { DesignTokens } from "./tokens";

// Tests run from the web project folder.
const css = readFileSync(resolve(process.cwd(), "src/ui/theme/tokens.css"), "utf8");

// The style sheet and the token record must not drift apart: diagrams and code read the record,
// screens read the properties.
function block(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  const body = css.slice(start, css.indexOf("}", start));
  return Object.fromEntries([...body.matchAll(/(--vesko-[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2]!.trim().toLowerCase()]));
}

const expand = (hex: string) => (hex.length === 4 ? `#${[...hex.slice(1)].map((c) => c + c).join("")}` : hex).toLowerCase();

describe("design tokens", () => {
  const light = block(":root");
  const dark = block(':root[data-theme="dark"]');
  const names: Record<string, string> = { text: "--vesko-text", "text-2": "--vesko-text-2", "text-3": "--vesko-text-3" };

  it.each(Object.entries(DesignTokens.color.light))("light %s matches the style sheet", (name, value) => {
    expect(expand(light[names[name] ?? `--vesko-${name}`] ?? "")).toBe(value.toLowerCase());
  });

  it.each(Object.entries(DesignTokens.color.dark))("dark %s matches the style sheet", (name, value) => {
    expect(expand(dark[names[name] ?? `--vesko-${name}`] ?? "")).toBe(value.toLowerCase());
  });

  it.each(Object.entries(DesignTokens.color.crew))("crew %s matches the style sheet", (name, colour) => {
    expect(light[`--vesko-crew-${name}`]).toBe(colour.value.toLowerCase());
  });

  it.each(["working", "needs-you", "stuck"] as const)("status %s matches in both themes", (name) => {
    const status = DesignTokens.color.status[name];
    expect(light[`--vesko-${name}`]).toBe(status.light.toLowerCase());
    expect(dark[`--vesko-${name}`]).toBe(status.dark.toLowerCase());
    expect(light[`--vesko-${name}-tint`]).toBe(status["tint-light"].toLowerCase());
    expect(dark[`--vesko-${name}-tint`]).toBe(status["tint-dark"].toLowerCase());
  });

  it("switches the ink face but not the crew ink with the theme", () => {
    expect(light["--vesko-crew-ink-face"]).toBe("#1b1b1e");
    expect(dark["--vesko-crew-ink-face"]).toBe("#302d29");
    expect(dark["--vesko-crew-ink"]).toBeUndefined();
  });

  it("stops motion under reduced motion and sets the interface in the serif", () => {
    expect(css).toMatch(/prefers-reduced-motion: reduce\)\s*\{\s*:root\s*\{\s*--vesko-fast: 0s;\s*--vesko-base: 0s;/);
    const lastSans = [...css.matchAll(/--vesko-font-sans:\s*([^;]+);/g)].pop()?.[1];
    expect(lastSans).toMatch(/^"Lora Variable", "Lora", Georgia/);
  });
});
