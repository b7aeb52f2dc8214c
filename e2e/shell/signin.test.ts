// The real program and the real page against the local stand-in of the service: a person signs
// in with the keyboard, and the page's requests travel through the shell's HTTP client (its
// commands, the permission set's scope and the page's side of the protocol all have to agree);
// then the page's own close button ends the program.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { outputPath } from "../lib/browser.ts";
import { startService, type RunningService } from "../service/main.ts";

const ROOT = resolve(process.env.VESKO_ROOT ?? resolve(import.meta.dirname, "../.."));
const BUILD = resolve(process.env.VESKO_BUILD ?? join(ROOT, "build"));
const BINARY = join(BUILD, "src/lib/vesko");

interface Logged {
  method: string;
  path: string;
  status: number;
  authorized: boolean;
}

describe("signing in inside the shell", { timeout: 120_000 }, () => {
  let service: RunningService;
  let home = "";
  let log: Logged[] = [];

  before(async () => {
    assert.ok(existsSync(BINARY), `${BINARY} is missing: build the program first (VESKO_BUILD=${BUILD})`);
    // The page is built for the local environment, whose API lies on port 8080.
    service = await startService({ port: 8080, testMode: true, seed: true });
    home = mkdtempSync(join(tmpdir(), "vesko-signin-"));
    try {
      // Asynchronously: the stand-in answers from this process while the program runs.
      await promisify(execFile)(
        "xvfb-run",
        ["-a", "-s", "-screen 0 1600x900x24", "dbus-run-session", "--",
         join(import.meta.dirname, "signin-session.sh"), BINARY, home, "demo@vesko.test", "vesko-demo-2026",
         outputPath("shell-dashboard.png")],
        { timeout: 90_000 },
      );
    } finally {
      log = (await (await fetch(`${service.url}/__test/requests`)).json()).data as Logged[];
    }
  });

  after(async () => {
    await service?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("the sign-in reaches the service and the dashboard loads the bots", () => {
    const seen = log.map((entry) => `${entry.method} ${entry.path} ${entry.status}`);
    const programLog = existsSync(join(home, "program.log")) ? readFileSync(join(home, "program.log"), "utf8") : "";
    assert.ok(seen.includes("POST /api/v1/auth/login 200"), `requests: ${seen.join(", ")}\n${programLog}`);
    const bots = log.find((entry) => entry.method === "GET" && entry.path === "/api/v1/agents");
    assert.ok(bots, `requests: ${seen.join(", ")}`);
    assert.equal(bots.status, 200);
    assert.equal(bots.authorized, true);
  });

  test("the page's close button ends the program normally", () => {
    const status = readFileSync(join(home, "exit-status"), "utf8").trim();
    assert.equal(status, "0");
  });
});
