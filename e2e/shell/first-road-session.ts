// Runs inside one virtual X session with its own session bus (started by first-road.test.ts): a
// new user's first road in the real program, against the stand-in on the local page build's port
// 8080. Every call of the page goes through the shell's HTTP client. The account is made through
// the service beforehand; the person signs in with the keyboard, then clicks through onboarding
// (a team workspace, the free trial, a ready-made bot) at the places the page draws its controls
// in a 1400 x 700 window. Connecting Mail opens the sign-in in the "system browser" (a stand-in
// xdg-open first on PATH that records the address); this script plays the browser, allows it
// there, and starts the program again with the page's return link, which the running program
// hands to the page. Then the bot is hired, and its chat is asked something. Records what the
// test checks into a JSON file.
// Usage: node --import tsx shell/first-road-session.ts <binary> <standins> <work dir> <shots dir> <result.json>
import { spawn, spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  jsonLines, pictureOf, programEnv, programWindow, recordingLinkOpener, run, sessionArgs, signInWithKeyboard, sleep, startLocalService, startProgram, stopProgram, until, untilWindowShows,
  type Program, type ProgramWindow,
} from "./driver.ts";

const { binary, standins: standinsProgram, work, shots: shotsDir, result: resultPath } = sessionArgs("first-road-session.ts");

const EMAIL = `shell-road-${process.pid}@example.com`;
const PASSWORD = "correct-horse-42";
const WORKSPACE = "Shell Studio";

// Where the page draws each control in the program's 1400 x 700 window (the same page in
// Chromium at that size puts them there too).
const AT = {
  team: [700, 361],
  workspaceName: [700, 558],
  typeContinue: [923, 636],
  aboutContinue: [923, 630],
  startTrial: [338, 339],
  hireFirst: [1084, 668],
  template: [468, 328],
  lookContinue: [934, 668],
  connectMail: [789, 264],
  start: [895, 666],
  messageBox: [844, 621],
} as const;

// The page is built for the local environment, whose API lies on port 8080.
const service = await startLocalService({ testMode: true });
const { store } = service;
const api = async <T>(path: string, body: unknown): Promise<T> => {
  const answer = await fetch(`${service.url}/api/v1${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  return ((await answer.json()) as { data: T }).data;
};

const browser = recordingLinkOpener(work);
const env = programEnv(join(work, "home"), { PATH: browser.path });

const record = join(work, "standins.jsonl");
const standins = spawn(standinsProgram, [record], { stdio: "inherit" });
let app: Program | undefined;
let result: Record<string, unknown>;
let programWin: ProgramWindow | undefined;
let window = "";
const shots: string[] = [];

const click = (at: readonly [number, number], settle = 1_000) => programWin!.click(at, settle);
const type = (text: string) => programWin!.type(text);
const key = (name: string) => programWin!.key(name);
const shoot = (name: string) => programWin && shots.push(programWin.shoot(name));
const look = join(work, "look.png");
/**
 * Waits until the window holds still: what the last step brought is drawn. A step whose picture
 * never holds still (a mascot at work) goes on after a while; what follows checks its own fact.
 */
const drawn = (what: string, before?: string) => untilWindowShows(what, window, look, before, 3, 20_000).catch(() => undefined);
/** Clicks, then waits until the window shows something new and holds still. */
const clickThrough = async (what: string, at: readonly [number, number]) => {
  const before = pictureOf(window, look);
  await click(at, 0);
  await drawn(what, before);
};
type Logged = { method: string; path: string; status: number };
const requests = async () => ((await (await fetch(`${service.url}/__test/requests`)).json()) as { data: Logged[] }).data;
/**
 * Waits until a part of the window stops changing: under load the page takes its keystrokes
 * later than they were typed, and a click before it caught up would act on half a text.
 */
const settled = async (x: number, y: number, width: number, height: number) => {
  let last = "";
  for (let tries = 0; tries < 40; tries++) {
    const grab = run("sh", ["-c", `import -window ${window} -crop ${width}x${height}+${x}+${y} rgb:- | sha1sum`]) ?? "";
    if (grab !== "" && grab === last) return;
    last = grab;
    await sleep(400);
  }
};
// The stand-in starts empty: the first workspace is the one onboarding made.
const workspace = () => [...store.workspaces.values()][0];

try {
  await api("/auth/register", { name: "Shell Tester", email: EMAIL, password: PASSWORD });
  const { code } = ((await (await fetch(`${service.url}/__test/code?email=${encodeURIComponent(EMAIL)}`)).json()) as { data: { code: string } }).data;
  await api("/auth/verify-otp", { email: EMAIL, code });

  await until("the stand-in desktop services", () => (jsonLines<{ kind?: string }>(record).some((line) => line.kind === "ready") ? true : undefined));
  app = startProgram(binary, [], env);
  programWin = await programWindow(shotsDir, "shell-first-road");
  window = programWin.id;
  // Its mascots move, so the first page never holds still: painted is enough.
  await untilWindowShows("the first page", window, look, undefined, 1, 60_000);
  run("xdotool", ["windowfocus", "--sync", window]);
  await signInWithKeyboard(programWin, EMAIL, PASSWORD);
  await until("the signed-in page", async () => ((await requests()).some((r) => r.path === "/api/v1/organizations" && r.status === 200) ? true : undefined), 30_000);
  await drawn("the workspace step");
  shoot("1-workspace");

  // The name field shows only once Team is picked; under load it comes later, and keys typed
  // before it is there are lost.
  const nameArea = () => run("sh", ["-c", `import -window ${window} -crop 560x55+420+530 rgb:- | sha1sum`]) ?? "";
  const withoutField = nameArea();
  await click(AT.team, 0);
  await until("the workspace name field", () => {
    const now = nameArea();
    return now !== "" && now !== withoutField ? true : undefined;
  }, 20_000);
  await settled(420, 530, 560, 55);
  await click(AT.workspaceName, 300);
  type(WORKSPACE);
  await settled(420, 530, 560, 55);
  shoot("1-workspace-named");
  await click(AT.typeContinue);
  // The questions about the person run below the window: the wheel brings up their Continue.
  // Under load the step may still be coming in when the wheel turns, so scroll and press again
  // until the workspace is made.
  let made: ReturnType<typeof workspace> | undefined;
  for (let attempt = 0; attempt < 5 && !made; attempt++) {
    await drawn("the questions about the person");
    run("xdotool", ["mousemove", "--window", window, "700", "400"]);
    for (let i = 0; i < 10; i++) run("xdotool", ["click", "5"]);
    await drawn("the questions scrolled to their Continue");
    await click(AT.aboutContinue, 0);
    made = await until("the team workspace", workspace, 10_000).catch(() => undefined);
  }
  if (!made) made = await until("the team workspace", workspace, 1_000);
  await drawn("the plan step");
  shoot("2-plan");
  await click(AT.startTrial, 0);
  await until("the trial", () => (store.subscriptions.get(made.id)?.status === "TRIALING" ? true : undefined), 15_000);
  await drawn("the trial started");
  await clickThrough("the templates", AT.hireFirst);
  await clickThrough("the template picked", AT.template);
  await clickThrough("the setup step", AT.lookContinue);
  shoot("3-setup");

  // Connect Mail: its sign-in opens in the browser, which this script plays.
  await click(AT.connectMail, 0);
  const signInUrl = await until("the sign-in in the browser", () => browser.opened()[0], 15_000);
  const form = await (await fetch(signInUrl)).text();
  const allowed = await (await fetch(signInUrl, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ decision: "allow", account: "shell@mail.test" }),
  })).text();
  const returnLink = (/id="return" href="([^"]+)"/.exec(allowed)?.[1] ?? "").replaceAll("&amp;", "&");
  // The browser hands the link to the desktop, which starts the program with it; the running
  // program takes it over and the later start ends.
  const laterStart = spawnSync(binary, [returnLink], { env, stdio: "ignore", timeout: 20_000 }).status;
  await until("the mail account connected", () => ([...store.mcpConnections.values()].some((c) => c.server_id === "srv-mail") ? true : undefined), 20_000).catch(() => undefined);
  await drawn("the connected app");
  shoot("4-connected");

  await click(AT.start, 0);
  const bot = await until("the hired bot", () => [...store.agents.values()].find((agent) => agent.org_id === made.id), 15_000);
  // The hiring lines, then the warp finale, then the chat, which asks for the bot's history.
  const user = store.userByEmail(EMAIL)!;
  await until("the bot's chat", () => (store.histories.has(`${user.id}|${bot.id}`) ? true : undefined), 30_000);
  await drawn("the bot's chat drawn");
  shoot("5-chat");
  await click(AT.messageBox, 300);
  type("Show me the steps");
  await settled(506, 600, 700, 40);
  key("Return");
  const answered = await until("the answer", () => {
    for (const list of store.histories.values()) {
      if (list.some((item) => JSON.stringify(item).includes("All facts check out."))) return true;
    }
    return undefined;
  }, 20_000).catch(() => false);
  await drawn("the answer drawn");
  shoot("6-answered");

  const mail = store.agentApps.get(bot.id)?.find((entry) => entry.server_id === "srv-mail") ?? null;
  const account = [...store.mcpConnections.values()].find((c) => c.server_id === "srv-mail" && c.org_id === made.id) ?? null;
  result = {
    workspace: { type: made.type, name: made.name },
    trial: store.subscriptions.get(made.id)?.status ?? null,
    opened: browser.opened(),
    signInPage: form.includes("Sign in to Mail"),
    returnLink,
    laterStart,
    bot: { name: bot.name, template: bot.source_template_id ?? null },
    account: account && { status: account.status, owner: account.owner_type, label: account.account_label },
    mail: mail && { enabled: mail.enabled, usesAccount: mail.connection_id === account?.id },
    answered,
    requests: ((await (await fetch(`${service.url}/__test/requests`)).json()) as { data: unknown[] }).data,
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
