// Runs inside one virtual X session with its own session bus (started by desktop.test.ts) and
// records what the test checks into a JSON file. On the bus: the stand-in notification server
// and tray watcher (vesko-desktop-standins). The program shows the desktop test page, started
// with one incoming link; then later starts hand over links, the tray's exported menu is read
// and its "Quit Vesko" item activated.
// Usage: node --import tsx shell/desktop-session.ts <binary> <standins> <work dir> <result.json>
import { spawn, spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { jsonLines, programEnv, run, sleep, startProgram, until, type Program } from "./driver.ts";

const [binaryArg, standinsArg, workArg, resultArg] = process.argv.slice(2);
if (!binaryArg || !standinsArg || !workArg || !resultArg)
  throw new Error("usage: desktop-session.ts <binary> <standins> <work dir> <result.json>");
const binary: string = binaryArg;
const work: string = workArg;

const report = join(work, "report.jsonl");
const record = join(work, "standins.jsonl");

interface Line {
  name?: string;
  kind?: string;
  [key: string]: unknown;
}
const lines = (path: string) => jsonLines<Line>(path);

// The REST calls the page makes through the shell arrive here.
const requests: { method?: string; url?: string; accept?: string }[] = [];
const server = createServer((request, response) => {
  requests.push({ method: request.method, url: request.url, accept: request.headers.accept });
  response.writeHead(200, { "Content-Type": "application/json" });
  response.end('{"pong":true}');
});
await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
const port = (server.address() as AddressInfo).port;

const env = programEnv(join(work, "home"), {
  VESKO_TEST_START_PAGE: `__test/desktop.html?port=${port}`,
  VESKO_TEST_REPORT: report,
});

// A later start: it hands its arguments over and ends; its exit status.
function laterStart(args: string[]): number | null {
  return spawnSync(binary, args, { env, stdio: "ignore", timeout: 20_000 }).status;
}

const linksSoFar = () => lines(report).filter((line) => line.name === "link").map((line) => line.value);
const waitForLink = (link: string) =>
  until(`the page to hear ${link}`, () => (JSON.stringify(linksSoFar()).includes(JSON.stringify(link)) ? true : undefined));

const windowId = () => run("xdotool", ["search", "--onlyvisible", "--name", "^Vesko$"])?.trim().split("\n")[0];
const focused = () => run("xdotool", ["getwindowfocus"])?.trim();
const rootId = () => String(Number(run("xwininfo", ["-root"])?.match(/Window id: (0x[0-9a-f]+)/)?.[1]));

function gdbus(dest: string, path: string, method: string, ...args: string[]): string {
  const out = run("gdbus", ["call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args]);
  if (out === undefined) throw new Error(`gdbus ${method} on ${dest}${path} failed`);
  return out;
}

const standins = spawn(standinsArg, [record], { stdio: "inherit" });
let app: Program | undefined;
let result: Record<string, unknown>;
try {
  await until("the stand-in desktop services", () => (lines(record).some((line) => line.kind === "ready") ? true : undefined));
  app = startProgram(binary, ["vesko://mcp?status=connected"], env);
  const appExit = app.exited;
  await until("the desktop page", () => (lines(report).some((line) => line.name === "ready") ? true : undefined));
  const window = await until("the window Vesko", windowId);

  // A later start with one link: the page hears it and the window comes forward.
  run("xdotool", ["windowfocus", rootId()]);
  await sleep(200);
  const focusBefore = focused();
  const secondStatus = laterStart(["vesko://billing?status=paid"]);
  await waitForLink("vesko://billing?status=paid");
  const focusAfter = await until("the window to take the focus", () => (focused() === window ? focused() : undefined), 10_000)
    .catch(() => focused());

  // Starts that carry no single link of ours hand over too, but the page hears nothing; the
  // last link shows that everything before it was delivered.
  const otherStatuses = {
    https: laterStart(["https://example.com/x"]),
    twoLinks: laterStart(["vesko://one", "vesko://two"]),
    marker: laterStart(["vesko://marker"]),
  };
  await waitForLink("vesko://marker");
  await sleep(300);

  // The tray icon registered with the watcher; its exported menu, then "Quit Vesko".
  const item = await until("the tray icon's registration", () => lines(record).find((line) => line.kind === "item"));
  const sender = String(item.sender);
  const menuPath =
    gdbus(sender, String(item.service), "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu")
      .match(/objectpath '([^']+)'/)?.[1] ?? "";
  const layout = gdbus(sender, menuPath, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
  const entries = [...layout.matchAll(/<\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map((m) => ({ id: m[1]!, label: m[2]! }));
  const quit = entries.find((entry) => entry.label === "Quit Vesko");
  if (!quit) throw new Error(`no "Quit Vesko" in the tray menu: ${layout}`);
  gdbus(sender, menuPath, "com.canonical.dbusmenu.Event", quit.id, "clicked", "<0>", "0");
  const quitStatus = await Promise.race([appExit, sleep(15_000).then(() => "still running")]);

  result = {
    reports: lines(report),
    links: linksSoFar(),
    secondStatus,
    otherStatuses,
    focus: { window, before: focusBefore, after: focusAfter, root: rootId() },
    notifications: lines(record).filter((line) => line.kind === "notify"),
    requests,
    tray: { labels: entries.map((entry) => entry.label), quitStatus },
  };
} catch (error) {
  result = { failure: String(error), stderr: app?.stderr(), reports: lines(report), record: lines(record) };
} finally {
  if (app && app.child.exitCode === null) app.child.kill("SIGKILL");
  standins.kill("SIGTERM");
  server.close();
}
writeFileSync(resultArg, JSON.stringify(result, null, 2));
process.exit(0);
