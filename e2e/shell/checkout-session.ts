// Runs inside one virtual X session with its own session bus (started by checkout.test.ts): the
// owner of a personal workspace pays for a plan in the real program, against the stand-in on the local page
// build's port 8080. "Continue to payment" hands the checkout address to the desktop's link
// opener (a stand-in xdg-open first on PATH that records it); this script plays the payment page,
// pays, and starts the program again with the page's return link while another window has the
// focus. The running program takes the link over, comes forward, and the page's wait for the
// payment ends. The window is made tall enough (1400 x 1040) to show the whole plan picker, and
// where the page draws its controls is read from the same page in Chromium at that size. Records
// what the test checks into a JSON file.
// Usage: node --import tsx shell/checkout-session.ts <binary> <standins> <work dir> <shots dir> <result.json>
import { spawn, spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { launchChromium, ROOT } from "../lib/browser.ts";
import {
  jsonLines, pictureOf, programEnv, programWindow, recordingLinkOpener, run, sessionArgs, signInWithKeyboard, startLocalService, startProgram, stopProgram, until, untilWindowShows,
  type Program, type ProgramWindow,
} from "./driver.ts";

const { binary, standins: standinsProgram, work, shots: shotsDir, result: resultPath } = sessionArgs("checkout-session.ts");

const EMAIL = `shell-payer-${process.pid}@example.com`;
const PASSWORD = "correct-horse-42";

const service = await startLocalService({ testMode: true, webDist: resolve(ROOT, "web/dist") });
const { store } = service;
const post = async <T>(path: string, body: unknown, token?: string): Promise<T> => {
  const answer = await fetch(`${service.url}/api/v1${path}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  return ((await answer.json()) as { data: T }).data;
};
interface Logged { method: string; path: string; status: number; at: string }
const requests = async () => ((await (await fetch(`${service.url}/__test/requests`)).json()) as { data: Logged[] }).data;

type Point = [number, number];
const SIZE = { width: 1400, height: 1040 } as const;
/** Where the settings button, the billing tab and "Continue to payment" are at that size. */
async function placesInChromium(): Promise<{ settings: Point; billing: Point; pay: Point }> {
  const login = await post<{ expires_in: number }>("/auth/login", { email: EMAIL, password: PASSWORD });
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: SIZE });
    await context.addInitScript((stored) => localStorage.setItem("vesko.session", stored),
      JSON.stringify({ ...login, expires_at: Date.now() + login.expires_in * 1000 }));
    const page = await context.newPage();
    await page.goto(service.url);
    const centre = async (locator: ReturnType<typeof page.getByRole>): Promise<Point> => {
      await locator.waitFor();
      const box = (await locator.boundingBox())!;
      if (box.y + box.height > SIZE.height) throw new Error(`${await locator.textContent()} is below the window`);
      return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
    };
    const settingsButton = page.getByRole("button", { name: "Settings" }).first();
    const settings = await centre(settingsButton);
    await settingsButton.click();
    const tab = page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Plan and billing", exact: true });
    const billing = await centre(tab);
    await tab.click();
    const pay = await centre(page.getByRole("button", { name: "Continue to payment" }));
    return { settings, billing, pay };
  } finally {
    await browser.close();
  }
}

const browser = recordingLinkOpener(work);
const env = programEnv(join(work, "home"), { PATH: browser.path });

const record = join(work, "standins.jsonl");
const standins = spawn(standinsProgram, [record], { stdio: "inherit" });
let app: Program | undefined;
let result: Record<string, unknown>;
let window: ProgramWindow | undefined;
const shots: string[] = [];
const shoot = (name: string) => window && shots.push(window.shoot(name));
/**
 * Waits until the window holds still, other than `before`: what the last step brought is drawn.
 * A picture that never holds still (a mascot at work) goes on after a while; what follows
 * checks its own fact.
 */
const drawn = (what: string, before?: string) => untilWindowShows(what, window!.id, join(work, "look.png"), before, 3, 20_000).catch(() => undefined);
const focused = () => run("xdotool", ["getwindowfocus"])?.trim();
const rootId = () => String(Number(run("xwininfo", ["-root"])?.match(/Window id: (0x[0-9a-f]+)/)?.[1]));
const isBillingRead = (r: Logged) => r.method === "GET" && /^\/api\/v1\/organizations\/[^/]+\/billing$/.test(r.path);
const billingReads = (all: Logged[], from: number, to = Number.POSITIVE_INFINITY) =>
  all.filter((r) => isBillingRead(r) && Date.parse(r.at) >= from && Date.parse(r.at) < to).length;

try {
  await post("/auth/register", { name: "Shell Payer", email: EMAIL, password: PASSWORD });
  const { code } = ((await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(EMAIL)}`)).json()) as { data: { code: string } }).data;
  const { access_token: token } = await post<{ access_token: string }>("/auth/verify-otp", { email: EMAIL, code });
  const orgId = (await post<{ id: string }>("/organizations", { name: "Shell Solo", type: "INDIVIDUAL" }, token)).id;
  const at = await placesInChromium();

  await until("the stand-in desktop services", () => (jsonLines<{ kind?: string }>(record).some((line) => line.kind === "ready") ? true : undefined));
  app = startProgram(binary, [], env);
  window = await programWindow(shotsDir, "shell-checkout");
  run("xdotool", ["windowmove", "--sync", window.id, "0", "0"]);
  run("xdotool", ["windowsize", "--sync", window.id, String(SIZE.width), String(SIZE.height)]);
  // The first page is drawn and holds still at the new size before the keys go to it.
  // Its mascots move, so the first page never holds still: painted is enough.
  await untilWindowShows("the first page", window.id, join(work, "look.png"), undefined, 1, 60_000);
  run("xdotool", ["windowfocus", "--sync", window.id]);
  await signInWithKeyboard(window, EMAIL, PASSWORD);
  await until("the signed-in page", async () => ((await requests()).some((r) => r.path === "/api/v1/organizations" && r.status === 200) ? true : undefined), 20_000);
  await drawn("the signed-in page drawn");

  const signedIn = pictureOf(window.id, join(work, "look.png"));
  await window.click(at.settings, 0);
  await drawn("the settings", signedIn);
  await window.click(at.billing, 0);
  await until("the billing summary", async () => (billingReads(await requests(), 0) > 0 ? true : undefined), 15_000);
  await drawn("the plan picker drawn");
  shoot("1-picker");
  await window.click(at.pay, 0);
  const checkoutUrl = await until("the checkout in the browser", () => browser.opened()[0], 15_000);

  // While the page waits it reads the summary again every few seconds.
  const waitStarted = Date.now();
  const readsWhileWaiting = await until("two reads of the summary while waiting", async () => {
    const reads = billingReads(await requests(), waitStarted);
    return reads >= 2 ? reads : undefined;
  }, 60_000);
  shoot("2-waiting");

  // The payment page: pay, then the browser hands the return link to the desktop, which starts
  // the program with it while another window has the focus.
  run("xdotool", ["windowfocus", rootId()]);
  const focusBefore = await until("the focus away from the window", () => (focused() !== window?.id ? focused() : undefined), 10_000).catch(() => focused());
  const { return_url: returnLink } = await post<{ return_url: string }>(`/checkout/${new URL(checkoutUrl).pathname.split("/").at(-1)}/finish`, { outcome: "succeeded" });
  const returned = Date.now();
  const laterStart = spawnSync(binary, [returnLink], { env, stdio: "ignore", timeout: 20_000 }).status;
  const focusAfter = await until("the window to take the focus", () => (focused() === window?.id ? focused() : undefined), 10_000).catch(() => focused());
  // The return's own read (however long the second start took to hand the link over), then a
  // stretch of more than two of the page's polls: a page still polling reads again in it.
  const firstRead = await until("the read on the return", async () => (await requests()).find((r) => isBillingRead(r) && Date.parse(r.at) >= returned), 30_000);
  const answeredAt = Date.parse(firstRead.at);
  await until("two polls' time after the return", () => (Date.now() - answeredAt > 10_000 ? true : undefined), 60_000);
  const all = await requests();
  shoot("3-paid");

  result = {
    checkoutUrl,
    opened: browser.opened(),
    readsWhileWaiting,
    returnLink,
    laterStart,
    focus: { window: window.id, before: focusBefore, after: focusAfter },
    // Read again on the return (and on the focus coming back), then no more polling.
    readsRightAfterReturn: billingReads(all, returned, answeredAt + 3_000),
    readsLaterAfterReturn: billingReads(all, answeredAt + 3_000),
    subscription: store.subscriptions.get(orgId)?.status ?? null,
    shots,
  };
} catch (error) {
  shoot("failure");
  result = { failure: String(error), stderr: app?.stderr(), shots };
} finally {
  if (app) await stopProgram(app);
  standins.kill("SIGTERM");
  await service.close();
}
writeFileSync(resultPath, JSON.stringify(result, null, 2));
process.exit(0);
