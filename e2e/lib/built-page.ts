// For one suite (call it inside `describe`): the stand-in in test mode serving the built page
// (web/dist) and Chromium, started before the first test and stopped after the last.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { after, before } from "node:test";
import type { Browser } from "playwright-core";
import { startService, type RunningService } from "../service/main.ts";
import { launchChromium, ROOT } from "./browser.ts";

export function builtPageInChromium({ seed = false }: { seed?: boolean } = {}): { readonly service: RunningService; readonly browser: Browser } {
  let service: RunningService | undefined;
  let browser: Browser | undefined;
  before(async () => {
    const webDist = resolve(ROOT, "web/dist");
    assert.ok(existsSync(resolve(webDist, "index.html")), "build the page first: cd web && npx vite build");
    service = await startService({ port: 0, testMode: true, seed, webDist });
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await service?.close();
  });
  const started = () => {
    if (!service || !browser) throw new Error("the stand-in and Chromium are not started yet");
    return { service, browser };
  };
  return {
    get service() {
      return started().service;
    },
    get browser() {
      return started().browser;
    },
  };
}
