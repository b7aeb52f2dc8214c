// Runs inside a network namespace of its own where the machine gives one (so the page's port
// 8080 is free whatever else runs on it), one virtual X session and a session bus, all started
// by attach.test.ts: the
// stand-in of the service with its storage origin, and the real program with a fresh home. A
// person signs in with the keyboard (Mira's chat opens first), picks a file through the file
// dialog, pastes a PNG that another program put on the X clipboard, and sends both. The JSON
// result holds what the stand-in saw. Between steps it waits for what the window shows (a new
// picture that holds still), never for a fixed time; input goes through the X server in order,
// so keys and clicks need no pause between them.
// Usage: node --import tsx shell/attach-session.ts <binary> <work dir> <shots dir> <result.json>
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pngOf } from "../lib/file-fixtures.ts";
import { SEED_EMAIL, SEED_PASSWORD } from "../service/seed.ts";
import { findWindow, programEnv, run, sleep, startLocalService, startProgram, stopProgram, until, untilWindowShows } from "./driver.ts";

const [binaryArg, workArg, shotsArg, resultArg] = process.argv.slice(2);
if (!binaryArg || !workArg || !shotsArg || !resultArg)
  throw new Error("usage: attach-session.ts <binary> <work dir> <shots dir> <result.json>");
const work: string = workArg;
const shot = (name: string) => run("import", ["-window", "root", join(shotsArg, name)]);
const key = (...keys: string[]) => run("xdotool", ["key", "--clearmodifiers", ...keys]);
const type = (text: string) => run("xdotool", ["type", "--delay", "10", text]);

// Where the composer's parts lie in the 1400 x 700 window with the bot list open.
const MESSAGE_BOX = [840, 620];
const ATTACH_BUTTON = [529, 657];
// The "Open" button of the second file card of the message sent, the pasted image.
const OPEN_PASTED = [1149, 133];

const PICKED_NAME = "notes.txt";
const PICKED_TEXT = "picked through the file dialog\n";
const PASTED = { width: 48, height: 32 };

const service = await startLocalService({ testMode: true, seed: true });
// A steady caret and no animations (the web view then asks the page for reduced motion, which
// stills its mascots): otherwise the window's picture would never hold still.
mkdirSync(join(work, "home/.config/gtk-3.0"), { recursive: true });
writeFileSync(join(work, "home/.config/gtk-3.0/settings.ini"), "[Settings]\ngtk-cursor-blink = false\ngtk-enable-animations = false\n");
const program = startProgram(binaryArg, [], programEnv(join(work, "home")));
const picked = join(work, PICKED_NAME);
writeFileSync(picked, PICKED_TEXT);
const image = join(work, "copied.png");
writeFileSync(image, pngOf(PASTED.width, PASTED.height));
// Another program owns the clipboard and offers a PNG, as a screenshot tool does.
const clipboard = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", image], { stdio: "ignore" });

const failures: string[] = [];
const userFiles = () => [...service.store.files.values()].filter((file) => file.source === "user");
const chatActions = async () =>
  ((await (await fetch(`${service.url}/__test/chat/actions`)).json()) as { data: { action: Record<string, unknown> }[] }).data.map(
    (entry) => entry.action,
  );
const apiLog = async () =>
  ((await (await fetch(`${service.url}/__test/requests`)).json()) as { data: { method: string; path: string; status: number; authorized: boolean }[] }).data;

/** Polls the asynchronous `probe` every 200 ms until it holds, or fails after `timeoutMs`. */
async function waitFor(what: string, probe: () => Promise<boolean>, timeoutMs = 30_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await probe())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

let sent: Record<string, unknown> | undefined;
try {
  const [window] = await until("the program's window", findWindow, 30_000);
  const click = ([x, y]: number[]) => run("xdotool", ["mousemove", "--window", window, String(x), String(y), "click", "1"]);
  const look = join(work, "look.png");
  const shows = (what: string, before?: string, id = window) => untilWindowShows(what, id, look, before);
  const firstPage = await shows("the first page");
  run("xdotool", ["windowfocus", "--sync", window]);
  key("Tab", "Return");
  // The e-mail field takes the focus when the form shows; keys typed before would be lost.
  await shows("the sign-in form", firstPage);
  type(SEED_EMAIL);
  key("Tab");
  type(SEED_PASSWORD);
  key("Return");
  await waitFor("the bot list", async () => (await apiLog()).some((entry) => entry.method === "GET" && entry.path === "/api/v1/agents" && entry.status === 200));
  await shows("Mira's chat");

  // The file dialog: its location field takes a path, Return picks the file.
  click(ATTACH_BUTTON);
  const dialog = await until("the file dialog", () => run("xdotool", ["search", "--onlyvisible", "--name", "^(Open|Choose|Select).*"])?.trim().split("\n")[0] || undefined, 15_000);
  run("xdotool", ["windowfocus", "--sync", dialog]);
  const dialogShown = await shows("the file dialog's contents", undefined, dialog);
  key("ctrl+l");
  const locationShown = await shows("the dialog's location field", dialogShown, dialog);
  type(picked);
  // Its completion settles before Return picks what the field holds.
  await shows("the typed path", locationShown, dialog);
  key("Return");
  await until("the picked file's upload", () => (userFiles().some((file) => file.name === PICKED_NAME) ? true : undefined), 20_000);

  click(MESSAGE_BOX);
  key("ctrl+v");
  await until("the pasted image's upload", () => (userFiles().some((file) => file.mime === "image/png") ? true : undefined), 20_000);
  const ready = await shows("both attachments");
  shot("shell-attach-ready.png");
  click(MESSAGE_BOX);
  key("Return");
  await waitFor("the message", async () => (sent = (await chatActions()).find((action) => action.action === "message")) !== undefined, 15_000);
  const sentShown = await shows("the message sent", ready);
  shot("shell-attach-sent.png");
  // The pasted image's preview loads it from the storage origin.
  click(OPEN_PASTED);
  await waitFor("the image's download", async () => service.storage.requests.some((entry) => entry.area === "downloads" && entry.status === 200), 15_000);
  await shows("the preview", sentShown);
  shot("shell-attach-preview.png");
} catch (error) {
  failures.push(String(error));
  shot("shell-attach-failed.png");
} finally {
  clipboard.kill();
  await stopProgram(program);
}
const api = await apiLog();
const files = userFiles().map((file) => ({
  ...file,
  content: service.storage.contents.get(file.id)?.toString("base64") ?? null,
}));
writeFileSync(
  resultArg,
  JSON.stringify({ picked: { name: PICKED_NAME, text: PICKED_TEXT }, pasted: PASTED, failures, sent: sent ?? null, files, storage: service.storage.requests, storageOrigin: service.storage.origin, api, stderr: program.stderr().slice(-4000) }),
);
await service.close();
