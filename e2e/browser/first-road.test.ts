// A new user's first road in real Chromium against the stand-in: an account made with the
// e-mailed code, onboarding into a team workspace, the free trial, a template bot made their
// own with an app connected through its sign-in page and return link, the hiring sequence and that bot's chat answering; and a second road through the bot
// builder (describe a job, answer the drafted questions, hire). Every step is saved at two
// window sizes for review.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { Page } from "playwright-core";
import { outputPath, redirectChatSocket } from "../lib/browser.ts";
import { builtPageInChromium } from "../lib/built-page.ts";
import { lastReply, sendMessage } from "../lib/chat-page.ts";
import { framesDrawn } from "../lib/facts.ts";

const PASSWORD = "correct-horse-42";
const SIZES = [
  { width: 900, height: 600 },
  { width: 1400, height: 700 },
] as const;

describe("a new user's first road", () => {
  const suite = builtPageInChromium();
  let serial = 0;

  const control = async (path: string) => ((await (await fetch(`${suite.service.url}${path}`)).json()) as { data: any }).data;

  /** Saves the step at both sizes; nothing may make the page wider than its window. */
  async function shoot(page: Page, name: string): Promise<void> {
    const before = page.viewportSize();
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await framesDrawn(page);
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= size.width, `${name} is ${wide} px wide in a ${size.width} px window`);
      await page.screenshot({ path: outputPath(`first-road-${name}-${size.width}.png`) });
    }
    if (before) await page.setViewportSize(before);
  }

  async function newAccount(page: Page): Promise<string> {
    const email = `road-${process.pid}-${++serial}@example.com`;
    await page.goto(suite.service.url);
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByLabel("Your name").fill("Road Tester");
    await page.getByLabel("Work email").fill(email);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Confirm your email").waitFor();
    const { code } = await control(`/__test/code?email=${encodeURIComponent(email)}`);
    await page.getByLabel("Character 1 of 8").fill(code);
    return email;
  }

  async function teamWorkspace(page: Page, name: string, shots: boolean): Promise<void> {
    await page.getByRole("heading", { name: "Set up your workspace" }).waitFor();
    const team = page.getByRole("radio", { name: /Team/ });
    await team.waitFor();
    if (shots) await shoot(page, "1-type");
    await team.click();
    const field = page.getByLabel("Workspace name");
    await field.fill("A");
    assert.equal(await page.getByRole("button", { name: "Continue" }).isDisabled(), true, "a one-letter name cannot continue");
    await field.fill(name);
    if (shots) await shoot(page, "2-type-named");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "A little about you" }).waitFor();
    await page.getByRole("button", { name: "LinkedIn" }).click();
    await page.getByRole("button", { name: /Research/ }).click();
    if (shots) await shoot(page, "3-about");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Choose a plan" }).waitFor();
  }

  it("sets up a team, starts the trial, hires a template bot and lands in its chat", async () => {
    const context = await suite.browser.newContext({ viewport: SIZES[1] });
    await redirectChatSocket(context, suite.service.url);
    const page = await context.newPage();
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));

    await newAccount(page);
    await teamWorkspace(page, "Road Studio", true);

    await page.getByRole("region", { name: "Free trial" }).waitFor();
    await page.getByRole("heading", { name: "Pick a plan for Road Studio" }).waitFor();
    await shoot(page, "4-plan");
    // Back shows the created workspace read-only; Continue returns without making another.
    await page.getByRole("button", { name: "Back" }).click();
    assert.equal(await page.getByLabel("Workspace name").inputValue(), "Road Studio");
    assert.equal(await page.getByLabel("Workspace name").isDisabled(), true);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("region", { name: "Free trial" }).waitFor();
    await page.getByRole("button", { name: "Start free trial" }).click();
    await page.getByText("Your free trial has started. Welcome to Vesko!").waitFor();
    await shoot(page, "5-trial-started");

    await page.getByRole("button", { name: "Hire your first bot" }).click();
    await page.getByRole("heading", { name: "Hire your first bot" }).waitFor();
    await page.getByRole("button", { name: "Lead Finder" }).waitFor();
    await shoot(page, "6-hire");
    await page.getByRole("group", { name: "Filter by category" }).getByRole("button", { name: "Research" }).click();
    await page.getByRole("button", { name: "Market Scout" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Lead Finder" }).count(), 0);
    await page.getByRole("group", { name: "Filter by category" }).getByRole("button", { name: "All" }).click();
    await page.getByRole("button", { name: "Lead Finder" }).click();

    await page.getByRole("heading", { name: "Make Lead Finder yours" }).waitFor();
    await page.getByLabel("Name").fill("Lena");
    // A look without a colour of its own.
    await page.getByRole("radio", { name: "Heart" }).click();
    await page.getByRole("radio", { name: "Its own colour" }).click();
    await shoot(page, "7-look");
    await page.getByRole("button", { name: "Continue" }).click();

    await page.getByRole("heading", { name: "Set up Lena" }).waitFor();
    const mail = page.getByRole("list", { name: "Apps" }).getByRole("listitem").filter({ hasText: "Mail" });
    await mail.getByText("Not connected yet").waitFor();
    await shoot(page, "8-setup");

    // Mail is connected through its sign-in page in the browser; the return link finishes it,
    // and the app comes back switched on for Lena.
    const opened = context.waitForEvent("page");
    await mail.getByRole("button", { name: "Connect", exact: true }).click();
    const signIn = await opened;
    await signIn.getByRole("heading", { name: "Sign in to Mail" }).waitFor();
    await page.getByText("Finish signing in to Mail in your browser. You'll come back here after.").waitFor();
    await signIn.getByLabel("Account").fill("road@mail.test");
    await signIn.getByRole("button", { name: "Allow" }).click();
    const link = new URL((await signIn.getByRole("link", { name: "Return to Vesko" }).getAttribute("href"))!);
    assert.equal(link.href, "vesko://mcp?status=connected&server=mail");
    await signIn.close();
    // What the desktop's incoming-link handling does with the link: the page's window event.
    await page.evaluate(
      (detail) => window.dispatchEvent(new CustomEvent("vesko:mcp-connected", { detail })),
      { status: link.searchParams.get("status") ?? "", server: link.searchParams.get("server") ?? "" },
    );
    await page.getByText("Mail is connected.").waitFor();
    await page.getByRole("status", { name: "Link to open in your browser" }).waitFor({ state: "detached" });
    const giveMail = mail.getByRole("switch", { name: "Give it Mail" });
    await giveMail.waitFor();
    assert.equal(await giveMail.getAttribute("aria-checked"), "true", "the app just connected is picked");
    await shoot(page, "8-setup-connected");
    await page.getByRole("button", { name: "Start Lena" }).click();
    await page.getByText("Hiring Lena…").waitFor();
    await shoot(page, "9-hiring");

    // The hiring sequence opens the new bot's chat by itself.
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 15_000 });
    const box = page.getByRole("textbox", { name: /^Message Lena/ });
    await box.waitFor();
    await shoot(page, "10-chat");
    await sendMessage(page, "Show me the steps");
    await lastReply(page).getByText("All facts check out.").waitFor();
    await shoot(page, "11-answered");

    // The service has the bot as the user made it.
    const session = JSON.parse((await page.evaluate(() => localStorage.getItem("vesko.session"))) ?? "null") as { access_token: string };
    const workspaces = await (await fetch(`${suite.service.url}/api/v1/organizations`, { headers: { authorization: `Bearer ${session.access_token}` } })).json() as { data: Array<{ id: string; name: string; type: string }> };
    const made = workspaces.data.find((w) => w.name === "Road Studio");
    assert.equal(made?.type, "TEAM");
    assert.equal(workspaces.data.length, 1, "going back made no second workspace");
    const bots = await (await fetch(`${suite.service.url}/api/v1/agents?org_id=${made!.id}`, { headers: { authorization: `Bearer ${session.access_token}` } })).json() as { data: Array<{ name: string; icon: string; instruction: string }> };
    assert.deepEqual(bots.data.map((b) => [b.name, b.icon]), [["Lena", "heart"]]);
    assert.match(bots.data[0]!.instruction, /^Find ten companies/);
    const lena = [...suite.service.store.agents.values()].find((agent) => agent.name === "Lena")!;
    const account = [...suite.service.store.mcpConnections.values()].find((c) => c.server_id === "srv-mail" && c.org_id === made!.id);
    assert.deepEqual([account?.status, account?.owner_type, account?.account_label], ["ACTIVE", "USER", "road@mail.test"]);
    const given = suite.service.store.agentApps.get(lena.id)?.find((entry) => entry.server_id === "srv-mail");
    assert.deepEqual([given?.enabled, given?.connection_id], [true, account!.id], "Lena uses the account just connected");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("drafts a bot from a described job, with the answers to its questions, and hires it", async () => {
    const context = await suite.browser.newContext({ viewport: SIZES[1] });
    await redirectChatSocket(context, suite.service.url);
    const page = await context.newPage();
    await newAccount(page);
    await teamWorkspace(page, "Brief Studio", false);
    await page.getByRole("button", { name: "Hire your first bot" }).click();
    await page.getByRole("button", { name: "Start from scratch" }).click();

    await page.getByRole("heading", { name: "Meet your new bot" }).waitFor();
    await page.getByLabel("Name").fill("Scout");
    await shoot(page, "b1-look");
    await page.getByRole("button", { name: "Continue" }).click();

    await page.getByRole("heading", { name: "What should this bot do?" }).waitFor();
    const brief = page.getByLabel("The job, in your own words");
    await brief.fill("x".repeat(19));
    assert.equal(await page.getByRole("button", { name: "Draft my bot" }).isDisabled(), true, "19 characters cannot be drafted");
    await brief.fill("Every Monday, check our competitors' websites. Send me a short summary in Slack.");
    await shoot(page, "b2-describe");
    await page.getByRole("button", { name: "Draft my bot" }).click();

    await page.getByRole("heading", { name: "Here's your bot" }).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Step 1" }).inputValue(), "Every Monday, check our competitors' websites");
    assert.equal(await page.getByLabel("Days").inputValue(), "Every Monday");
    await page.getByLabel("Where should the results go?").fill("#competitors");
    await shoot(page, "b3-shape");
    await page.getByRole("button", { name: "Change look" }).click();
    const dialog = page.getByRole("dialog", { name: "Choose a look" });
    await dialog.getByRole("radio", { name: "Cat" }).click();
    await shoot(page, "b3-shape-look");
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Continue" }).click();

    await page.getByRole("heading", { name: "Give it apps" }).waitFor();
    await shoot(page, "b4-access");
    await page.getByRole("button", { name: "Continue" }).click();

    await page.getByRole("heading", { name: "Ready to hire Scout?" }).waitFor();
    await page.getByText("Every Monday, 8:00 AM").waitFor();
    await shoot(page, "b5-review");
    await page.getByRole("button", { name: "Hire Scout" }).click();
    await page.getByText("Hiring Scout…").waitFor();
    await page.getByRole("button", { name: "Open chat now" }).click();
    await page.getByRole("textbox", { name: /^Message Scout/ }).waitFor();
    await shoot(page, "b6-chat");
    await context.close();
  });

  it("joins a workspace it was invited to instead, then hires from the New menu and adds a workspace", async () => {
    // Someone else's team, which invites the new user before they sign up.
    const api = async (path: string, body: unknown, token?: string) => {
      const headers: Record<string, string> = { "content-type": "application/json" };
      if (token) headers.authorization = `Bearer ${token}`;
      const answer = (await (await fetch(`${suite.service.url}/api/v1${path}`, { method: "POST", headers, body: JSON.stringify(body) })).json()) as { data: any };
      return answer.data;
    };
    const owner = `owner-${process.pid}-${++serial}@example.com`;
    await api("/auth/register", { name: "Owen Owner", email: owner, password: PASSWORD });
    const { code: ownerCode } = await control(`/__test/code?email=${encodeURIComponent(owner)}`);
    const login = await api("/auth/verify-otp", { email: owner, code: ownerCode });
    const team = await api("/organizations", { name: "Invite Studio", type: "TEAM" }, login.access_token);
    const invited = `road-${process.pid}-${serial + 1}@example.com`;
    await api(`/organizations/${team.id}/members`, { email: invited, role: "MEMBER" }, login.access_token);

    const context = await suite.browser.newContext({ viewport: SIZES[1] });
    await redirectChatSocket(context, suite.service.url);
    const page = await context.newPage();
    assert.equal(await newAccount(page), invited);
    await page.getByRole("region", { name: "You're invited" }).waitFor();
    await page.getByText("Invited you as member").waitFor();
    await shoot(page, "c1-invited");
    await page.getByRole("button", { name: "Join" }).click();
    await page.getByRole("button", { name: /^Workspace: Invite Studio/ }).waitFor();

    // New → New bot opens the builder's list; a ready-made bot is hired with its own name.
    await page.getByRole("button", { name: "New", exact: true }).click();
    await page.getByRole("menuitem", { name: "New bot" }).click();
    await page.getByRole("heading", { name: "Hire a new bot" }).waitFor();
    await page.getByRole("button", { name: "Market Scout" }).waitFor();
    await shoot(page, "c2-pick");
    await page.getByLabel("Search bots").fill("papers");
    await page.getByRole("button", { name: "Paper Digest" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Market Scout" }).count(), 0);
    await page.getByLabel("Search bots").fill("");
    await page.getByRole("button", { name: "Market Scout" }).click();
    await page.getByRole("heading", { name: "Make Market Scout yours" }).waitFor();
    await shoot(page, "c3-pick-look");
    await page.getByRole("button", { name: "Hire Market Scout" }).click();
    await page.getByText("Hiring Market Scout…").waitFor();
    await page.getByRole("textbox", { name: /^Message Market Scout/ }).waitFor({ timeout: 15_000 });

    // New workspace from the switcher: the wizard in its own mode, cancelled back to the dashboard.
    await page.getByRole("button", { name: /^Workspace: Invite Studio/ }).click();
    await page.getByRole("menuitem", { name: "New workspace" }).click();
    await page.getByRole("heading", { name: "Set up a new workspace" }).waitFor();
    await shoot(page, "c4-new-workspace");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: /^Workspace: Invite Studio/ }).waitFor();
    await context.close();
  });

  it("sends a personal workspace to checkout in the browser and hears the payment's return", async () => {
    const context = await suite.browser.newContext({ viewport: SIZES[1] });
    await redirectChatSocket(context, suite.service.url);
    // The outside payment page, as the system browser would show it.
    await context.route("https://pay.vesko.test/**", (route) => route.fulfill({ contentType: "text/html", body: "<title>Checkout</title><p>Pay here</p>" }));
    const page = await context.newPage();
    await newAccount(page);
    await page.getByRole("heading", { name: "Set up your workspace" }).waitFor();
    await page.getByRole("radio", { name: /Just me/ }).click();
    await page.getByText("You won't be able to invite people to it.").waitFor();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Pick a plan for My workspace" }).waitFor();
    assert.equal(await page.getByRole("region", { name: "Free trial" }).count(), 0, "no trial for a personal workspace");
    await page.getByRole("radio", { name: /Yearly/ }).click();
    await shoot(page, "d1-plan-personal");

    const opened = context.waitForEvent("page");
    await page.getByRole("button", { name: "Continue to payment" }).click();
    const checkout = await opened;
    const id = new URL(checkout.url()).pathname.split("/").pop();
    await checkout.close();

    // The payment is cancelled on the outside page; its return link reaches the page.
    const finished = await fetch(`${suite.service.url}/api/v1/checkout/${id}/finish`, {
      method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ outcome: "cancelled" }),
    });
    const { data } = (await finished.json()) as { data: { return_url: string } };
    assert.equal(data.return_url, "vesko://billing?status=cancelled");
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("vesko:billing-return", { detail: { status: "cancelled" } })));
    await page.getByText("The payment didn't go through, so nothing was charged. Try again or use another payment method.").waitFor();
    await shoot(page, "d2-payment-cancelled");
    await context.close();
  });
});
