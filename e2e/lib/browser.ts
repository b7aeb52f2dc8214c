// Shared helpers for the browser end-to-end tests: Debian's Chromium driven by playwright-core,
// and a small static file server for built pages. No test tool downloads a browser of its own.
import { execFileSync } from "node:child_process";
import { createReadStream, existsSync, mkdirSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join, normalize, resolve, sep } from "node:path";
import { after, before } from "node:test";
import { chromium, type Browser, type BrowserContext } from "playwright-core";
import { contentTypeOf } from "./content-types.ts";

export const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
export const OUTPUT_DIR = resolve(ROOT, "e2e/output");

/** Finds Chromium: the VESKO_CHROMIUM setting, else `chromium` on PATH. */
export function chromiumPath(): string {
  const configured = process.env.VESKO_CHROMIUM;
  if (configured) return configured;
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("Chromium was not found on PATH; set VESKO_CHROMIUM to its full path");
  }
}

/** `extraArgs` add switches for one test (a fake microphone, say). */
export async function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Serves `dir` on a free loopback port. Paths outside `dir` are refused. */
export async function serveDirectory(dir: string): Promise<StaticServer> {
  const root = resolve(dir);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    if (!existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end("not found");
      return;
    }
    res.writeHead(200, { "content-type": contentTypeOf(file) });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

/** Where a test saves its screenshots for review (git ignores the folder). */
export function outputPath(name: string): string {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  return join(OUTPUT_DIR, name);
}

/**
 * For one suite (call it inside `describe`): serves the built test pages (web/dist-pages) and
 * starts Chromium before the first test, and stops both after the last.
 */
export function testPagesInChromium(): { readonly browser: Browser; readonly url: string } {
  let browser: Browser | undefined;
  let server: StaticServer | undefined;
  before(async () => {
    server = await serveDirectory(resolve(ROOT, "web/dist-pages"));
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  const started = () => {
    if (!browser || !server) throw new Error("the test pages are not served yet");
    return { browser, server };
  };
  return {
    get browser() {
      return started().browser;
    },
    get url() {
      return started().server.url;
    },
  };
}

/**
 * The page is built for the local environment, so its chat socket goes to localhost:8080; this
 * sends every page of `context` to the socket of the stand-in at `serviceUrl` instead.
 */
export async function redirectChatSocket(context: BrowserContext, serviceUrl: string): Promise<void> {
  await context.addInitScript((origin) => {
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(url: string | URL, protocols?: string | string[]) {
        super(String(url).replace(/^ws:\/\/localhost:8080/, origin), protocols);
      }
    } as typeof WebSocket;
  }, serviceUrl.replace(/^http/, "ws"));
}
