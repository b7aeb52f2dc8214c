// The page's frame in real Chromium against the stand-in: creating an account, signing out
// and in, a refused refresh, the start-up routes, toasts, the palette and history.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { BrowserContext, Page } from "playwright-core";
import { outputPath, redirectChatSocket } from "../lib/browser.ts";
import { builtPageInChromium } from "../lib/built-page.ts";
import { until } from "../lib/facts.ts";

const PASSWORD = "correct-horse-42";
let serial = 0;
const freshEmail = () => `frame-${process.pid}-${++serial}@example.com`;

interface Login {
  access_token: string;
  refresh_token: string;
  expires_in: number;
  user: { id: string; email: string };
}

describe("the page's frame", () => {
  const suite = builtPageInChromium();

  const api = async (path: string, body?: unknown, token?: string): Promise<any> => {
    const headers: Record<string, string> = { "content-type": "application/json" };
    if (token) headers.authorization = `Bearer ${token}`;
    const response = await fetch(`${suite.service.url}${path}`, {
      method: body === undefined ? "GET" : "POST",
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as { success?: boolean; data?: unknown; error?: unknown };
    if (!response.ok || answer.success === false) throw new Error(`${path}: ${response.status} ${JSON.stringify(answer.error)}`);
    return answer.data;
  };

  const codeFor = async (email: string) => ((await api(`/__test/code?email=${encodeURIComponent(email)}`)) as { code: string }).code;

  /** An account made through the API, optionally with a workspace. */
  const account = async (workspace: string | null = "Frame Studio") => {
    const email = freshEmail();
    await api("/api/v1/auth/register", { name: "Frame Tester", email, password: PASSWORD });
    const login = (await api("/api/v1/auth/verify-otp", { email, code: await codeFor(email) })) as Login;
    if (workspace) await api("/api/v1/organizations", { name: workspace, type: "TEAM" }, login.access_token);
    return { email, login };
  };

  /** A page whose stored login is `login`, and whose chat socket reaches the stand-in's port. */
  const open = async (login: Login | null): Promise<{ context: BrowserContext; page: Page }> => {
    const context = await suite.browser.newContext();
    await redirectChatSocket(context, suite.service.url);
    await context.addInitScript(
      (stored) => {
        if (stored && !sessionStorage.getItem("frame-test-seeded")) {
          sessionStorage.setItem("frame-test-seeded", "1");
          localStorage.setItem("vesko.session", stored);
        }
      },
      login ? JSON.stringify({ ...login, expires_at: Date.now() + login.expires_in * 1000 }) : "",
    );
    const page = await context.newPage();
    await page.goto(suite.service.url);
    return { context, page };
  };


  it("creates an account, reaches the dashboard, signs out to the welcome screen and signs in again", async () => {
    const email = freshEmail();
    const { context, page } = await open(null);
    await page.getByRole("heading", { name: /Meet.*Vesko/ }).waitFor();
    await page.screenshot({ path: outputPath("frame-welcome.png") });
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByLabel("Your name").fill("Frame Tester");
    await page.getByLabel("Work email").fill(email);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Confirm your email").waitFor();
    await page.screenshot({ path: outputPath("frame-code.png") });
    await page.getByLabel("Character 1 of 8").fill(await codeFor(email));
    // No workspace yet: the page stops where onboarding begins.
    await page.getByRole("heading", { name: "Set up your workspace" }).waitFor();

    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem("vesko.session"))) ?? "null") as Login;
    assert.equal(stored.user.email, email);
    await api("/api/v1/organizations", { name: "Frame Studio", type: "TEAM" }, stored.access_token);
    // Forget the cached empty list, so the reloaded page asks the service again before choosing.
    await page.evaluate(() => {
      for (const key of Object.keys(localStorage)) if (key.startsWith("vesko.cache:")) localStorage.removeItem(key);
    });
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    await page.getByRole("button", { name: /^Workspace: Frame Studio/ }).waitFor();
    await page.screenshot({ path: outputPath("frame-dashboard.png") });

    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Settings" }).click();
    await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Profile" }).click();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: /Meet.*Vesko/ }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("vesko.session")), null);

    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByLabel("Work email").fill(email);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    await context.close();
  });

  it("lands on Sign in with the session-ended notice when the refresh is refused", async () => {
    const { login } = await account();
    const { context, page } = await open(login);
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    await api("/__test/unauthorized", { count: 1 });
    await api("/__test/reject-refresh", { count: 1 });
    // Pressing Crew reloads the bot list, which meets the refused refresh.
    await page.getByRole("button", { name: "Crew", exact: true }).click();
    await page.getByText("Sign in to Vesko").waitFor();
    await page.getByText("Your session ended. Sign in again to pick up where you left off.").waitFor();
    await api("/__test/reset", {});
    await context.close();
  });

  it("routes the start by what the workspaces answer", async () => {
    await api("/__test/reset", {});
    const cases: Array<[string, () => Promise<unknown>, string | RegExp]> = [
      ["no workspace", async () => {}, "Set up your workspace"],
      ["a server failure", () => api("/__test/html-502", { count: 5, path: "/organizations" }), "Your workspace didn't load"],
      // Chromium itself retries a reset request on its other pooled connections, as many times as
      // the page has connections open: drop far more than that.
      ["an unreachable service", () => api("/__test/route", { path: "/organizations", drop: true, count: 50 }), "Can't reach Vesko"],
    ];
    for (const [name, arrange, heading] of cases) {
      const { login } = await account(null);
      await arrange();
      const { context, page } = await open(login);
      await page.getByRole("heading", { name: heading }).waitFor({ timeout: 10_000 }).catch(() => {
        throw new Error(`${name}: no heading ${heading}`);
      });
      await api("/__test/reset", {});
      await context.close();
    }
    const { login } = await account("One Studio");
    const { context, page } = await open(login);
    await page.getByRole("button", { name: /^Workspace: One Studio/ }).waitFor();
    await context.close();
    // Without a stored login the welcome screen shows.
    const signedOut = await open(null);
    await signedOut.page.getByRole("heading", { name: /Meet.*Vesko/ }).waitFor();
    await signedOut.context.close();
  });

  it("keeps three of four pushed toasts, opens the palette with Ctrl+K and moves through history", async () => {
    const { login } = await account();
    const { context, page } = await open(login);
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    // The notifications list has loaded once the bell is drawn; the socket opens with it, and
    // the pushes below reach it once the stand-in has heard from it.
    await page.getByRole("button", { name: "Notifications" }).waitFor();
    await until(() => api("/__test/chat/actions") as Promise<{ user_id: string | null }[]>, (log) => log.some((entry) => entry.user_id === login.user.id), "the page's chat socket at the stand-in");
    for (const n of [1, 2, 3, 4]) {
      const notification = { id: `n${n}`, kind: "digest", title: `Summary ${n}`, body: "Done for today.", agent_id: null, org_id: null, data: {}, read_at: null, created_at: new Date().toISOString() };
      await api("/__test/chat/push", { frame: { type: "notification", notification, unread: n }, user_id: login.user.id });
    }
    await page.getByText("Summary 4").waitFor();
    assert.equal(await page.getByText(/^Summary \d$/).count(), 3);
    assert.equal(await page.getByText("Summary 1").count(), 0);

    await page.keyboard.press("Control+k");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor({ state: "detached" });

    const rail = page.getByRole("navigation", { name: "Main" });
    await rail.getByRole("button", { name: "Approvals" }).click();
    await rail.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Back" }).click();
    assert.equal(await rail.getByRole("button", { name: "Approvals" }).getAttribute("aria-current"), "page");
    await page.getByRole("button", { name: "Back" }).click();
    assert.equal(await rail.getByRole("button", { name: "Crew" }).getAttribute("aria-current"), "page");
    await page.getByRole("button", { name: "Forward" }).click();
    assert.equal(await rail.getByRole("button", { name: "Approvals" }).getAttribute("aria-current"), "page");
    await context.close();
  });
});
