// The workspace computer. The API (on the service's origin) reports each workspace's computer,
// turns it on and off, opens and closes tabs and lists its files; the computer itself answers
// on an origin of its own, named by the status's socket_url, as the real computer service does:
// the live screen of each tab (JPEG frames at a set rate, with the page's input recorded), a
// terminal that runs a fixed echo program of ours (never a shell of this machine), and raw file
// download and upload with a bearer token. Files live in a private temporary folder, one
// folder per workspace, and no path may leave it.
import { createHash, randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, existsSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve, sep } from "node:path";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import { route, workspaceOf, type Route } from "./access.ts";
import { fail, type Context } from "./http.ts";
import { allowedOrigins, listenBeside, readUpTo } from "./routes-files.ts";
import type { Store, User } from "./store.ts";
// The tab record is the page's own: the stand-in answers exactly what the page reads.
import type { ComputerTab } from "../../web/src/lib/api/records.ts";


interface Machine {
  state: string;
  tabs: ComputerTab[];
}

interface ScreenConnection {
  ws: WebSocket;
  org: string;
  tab: string;
  timer: ReturnType<typeof setInterval>;
}

interface TerminalConnection {
  ws: WebSocket;
  org: string;
  line: string;
}

/** What the page sent on a computer socket, in order, for the tests to read. */
export interface RecordedMessage {
  socket: "screen" | "terminal";
  org: string;
  tab: string | null;
  message: unknown;
}

const FRAMES = [1, 2, 3].map((n) => readFileSync(new URL(`./computer/frame-${n}.jpg`, import.meta.url)));
/** The frame interval when the page asks for none. */
export const DEFAULT_FRAME_MS = 100;
const MAX_UPLOAD_BYTES = 25 * 1024 * 1024;
const PROMPT = "\x1b[1;32mcomputer\x1b[0m:\x1b[1;34m~\x1b[0m$ ";

export class ComputerService {
  origin = "";
  /** The private folder that holds every workspace's files. */
  readonly root = mkdtempSync(join(tmpdir(), "vesko-computer-"));
  readonly machines = new Map<string, Machine>();
  readonly screens = new Set<ScreenConnection>();
  readonly terminals = new Set<TerminalConnection>();
  recorded: RecordedMessage[] = [];
  frameMs = DEFAULT_FRAME_MS;
  /** The JPEG frames the screens cycle through; a test may give its own. */
  frames: readonly Buffer[] = FRAMES;
  /** Raw-file answers forced by the tests: the next `count` calls of a method get `status`. */
  rawFailures: Array<{ method: string; status: number; count: number }> = [];

  machine(org: string): Machine {
    let machine = this.machines.get(org);
    if (!machine) {
      machine = { state: "stopped", tabs: [] };
      this.machines.set(org, machine);
    }
    return machine;
  }

  status(org: string) {
    const machine = this.machine(org);
    return {
      state: machine.state,
      socket_url: machine.state === "running" ? this.origin.replace(/^http/, "ws") : null,
      tabs: structuredClone(machine.tabs),
    };
  }

  addTab(org: string, fields: Partial<ComputerTab>): ComputerTab {
    const tab: ComputerTab = {
      id: fields.id ?? `tab-${randomUUID().slice(0, 8)}`,
      owner: fields.owner ?? "user",
      controller: fields.controller ?? null,
      label: fields.label ?? "You",
      short: fields.short ?? "",
      url: fields.url ?? "about:blank",
      title: fields.title ?? "",
      last_active: fields.last_active ?? new Date().toISOString(),
    };
    this.machine(org).tabs.push(tab);
    return tab;
  }

  /**
   * A bot opens a page in its browser: the computer starts when it is off (not when computers
   * are switched off here), and the bot's own tab goes to the page, opened first when it has
   * none. Answers the tab, or null when the computer cannot run.
   */
  botBrowses(org: string, bot: { id: string; name: string }, page: { url: string; title: string }): ComputerTab | null {
    const machine = this.machine(org);
    if (machine.state === "offline") return null;
    machine.state = "running";
    const now = new Date().toISOString();
    const own = machine.tabs.find((tab) => tab.owner === bot.id);
    if (own) {
      Object.assign(own, { url: page.url, title: page.title, last_active: now });
      return own;
    }
    return this.addTab(org, { owner: bot.id, label: bot.name, url: page.url, title: page.title, last_active: now });
  }

  /** Sends a JSON message to every screen socket of a tab; answers how many got it. */
  tellScreens(org: string, tab: string, message: unknown): number {
    let sent = 0;
    for (const screen of this.screens) {
      if (screen.org === org && screen.tab === tab) {
        screen.ws.send(JSON.stringify(message));
        sent += 1;
      }
    }
    return sent;
  }

  closeTab(org: string, tabId: string): boolean {
    const machine = this.machine(org);
    const index = machine.tabs.findIndex((tab) => tab.id === tabId);
    if (index < 0) return false;
    machine.tabs.splice(index, 1);
    this.tellScreens(org, tabId, { type: "closed" });
    return true;
  }

  stop(org: string): void {
    for (const tab of [...this.machine(org).tabs]) this.closeTab(org, tab.id);
    for (const terminal of this.terminals) if (terminal.org === org) terminal.ws.close(1000, "computer turned off");
    this.machine(org).state = "stopped";
  }

  /** The workspace's own folder inside the private one, made on first use. */
  folderOf(org: string): string {
    const folder = join(this.root, createHash("sha256").update(org).digest("hex").slice(0, 24));
    mkdirSync(folder, { recursive: true, mode: 0o700 });
    return folder;
  }

  /**
   * Where a computer path lies on this machine. The path is absolute on the computer ("/" is
   * the workspace folder); one that would leave the workspace folder is refused.
   */
  locate(org: string, path: string | null): string {
    if (path === null || !path.startsWith("/") || path.includes("\0")) {
      return fail(400, "VALIDATION_ERROR", "path must be an absolute path on the computer");
    }
    const folder = this.folderOf(org);
    const full = resolve(folder, `.${path}`);
    if (full !== folder && !full.startsWith(folder + sep)) return fail(400, "VALIDATION_ERROR", "path is outside the computer's files");
    return full;
  }

  reset(): void {
    for (const screen of this.screens) screen.ws.terminate();
    for (const terminal of this.terminals) terminal.ws.terminate();
    this.machines.clear();
    this.recorded = [];
    this.frameMs = DEFAULT_FRAME_MS;
    this.frames = FRAMES;
    this.rawFailures = [];
    rmSync(this.root, { recursive: true, force: true });
    mkdirSync(this.root, { recursive: true, mode: 0o700 });
  }
}

const services = new WeakMap<Store, ComputerService>();

/** The store's workspace computers, once the computer service runs beside it. */
export function computersOf(store: Store): ComputerService | undefined {
  return services.get(store);
}

function serviceOf(store: Store): ComputerService {
  const service = services.get(store);
  if (!service) return fail(503, "COMPUTER_UNAVAILABLE", "computers are not available");
  return service;
}

function running(service: ComputerService, org: string): Machine {
  const machine = service.machine(org);
  if (machine.state !== "running") fail(409, "COMPUTER_NOT_RUNNING", "the computer is not running");
  return machine;
}

function entryOf(full: string, path: string, name: string) {
  const info = statSync(full);
  return { name, path, dir: info.isDirectory(), size: info.isDirectory() ? 0 : info.size, modified: info.mtime.toISOString() };
}

function joinPath(folder: string, name: string): string {
  return `${folder.replace(/\/+$/, "")}/${name}`;
}

const orgOf = ({ store, user, params }: Context) => {
  workspaceOf(store, user, params.org ?? "");
  return { service: serviceOf(store), org: params.org ?? "" };
};

export const COMPUTER_ROUTES: Route[] = [
  route("GET", "/computers/:org", (ctx) => {
    const { service, org } = orgOf(ctx);
    return service.status(org);
  }),
  route("POST", "/computers/:org", (ctx) => {
    const { service, org } = orgOf(ctx);
    const machine = service.machine(org);
    if (machine.state === "offline") fail(409, "COMPUTER_UNAVAILABLE", "computers are switched off in this environment");
    machine.state = "running";
    return service.status(org);
  }),
  route("DELETE", "/computers/:org", (ctx) => {
    const { service, org } = orgOf(ctx);
    if (service.machine(org).state !== "offline") service.stop(org);
    return service.status(org);
  }),
  route("POST", "/computers/:org/tabs", (ctx) => {
    const { service, org } = orgOf(ctx);
    running(service, org);
    const url = ctx.body.url === undefined ? "" : ctx.body.url;
    if (typeof url !== "string" || url.length > 2048) return fail(400, "VALIDATION_ERROR", "url must be text of at most 2048 characters");
    return service.addTab(org, { url: url === "" ? "about:blank" : url });
  }),
  route("DELETE", "/computers/:org/tabs/:tab", (ctx) => {
    const { service, org } = orgOf(ctx);
    if (!service.closeTab(org, ctx.params.tab ?? "")) fail(404, "NOT_FOUND", "tab not found");
    return { closed: true };
  }),
  route("GET", "/computers/:org/files", (ctx) => {
    const { service, org } = orgOf(ctx);
    const path = ctx.query.get("path") ?? "/";
    const full = service.locate(org, path);
    if (!existsSync(full) || !statSync(full).isDirectory()) return fail(404, "NOT_FOUND", "folder not found");
    return readdirSync(full)
      .sort((a, b) => a.localeCompare(b))
      .map((name) => entryOf(join(full, name), joinPath(path, name), name))
      .sort((a, b) => Number(b.dir) - Number(a.dir));
  }),
  route("POST", "/computers/:org/files/folder", (ctx) => {
    const { service, org } = orgOf(ctx);
    const path = ctx.query.get("path");
    const full = service.locate(org, path);
    if (full === service.folderOf(org)) return fail(400, "VALIDATION_ERROR", "the root folder exists already");
    if (existsSync(full)) return fail(409, "ALREADY_EXISTS", "a file or folder of that name exists already");
    mkdirSync(full, { recursive: true, mode: 0o700 });
    return entryOf(full, path ?? "/", full.split(sep).at(-1) ?? "");
  }),
  route("DELETE", "/computers/:org/files", (ctx) => {
    const { service, org } = orgOf(ctx);
    const full = service.locate(org, ctx.query.get("path"));
    if (full === service.folderOf(org)) return fail(400, "VALIDATION_ERROR", "the root folder cannot be deleted");
    if (!existsSync(full)) return fail(404, "NOT_FOUND", "file not found");
    rmSync(full, { recursive: true, force: true });
    return { deleted: true };
  }),
];

// ---- test controls ------------------------------------------------------------------------------

/** The controls under /__test/computer/; undefined for a path that is none of them. */
export function computerTestControl(store: Store, method: string, pathname: string, body: Record<string, unknown>):
  | { data: unknown }
  | { error: string }
  | undefined {
  const service = services.get(store);
  if (!service || !pathname.startsWith("/__test/computer/")) return undefined;
  const org = typeof body.org === "string" ? body.org : "";
  switch (`${method} ${pathname}`) {
    case "POST /__test/computer/state":
      if (typeof body.state !== "string") return { error: "state is required" };
      service.machine(org).state = body.state;
      return { data: service.status(org) };
    case "POST /__test/computer/tabs":
      return { data: service.addTab(org, (body.tab ?? {}) as Partial<ComputerTab>) };
    case "POST /__test/computer/screen":
      return { data: { sent: service.tellScreens(org, String(body.tab ?? ""), body.message) } };
    case "POST /__test/computer/frames":
      if (typeof body.every_ms !== "number" || body.every_ms < 10) return { error: "every_ms must be at least 10" };
      service.frameMs = body.every_ms;
      if (body.jpeg_base64 !== undefined) {
        const given = Array.isArray(body.jpeg_base64) ? body.jpeg_base64.filter((item: unknown) => typeof item === "string") : [];
        if (given.length === 0) return { error: "jpeg_base64 must be a list of frames" };
        service.frames = given.map((item: string) => Buffer.from(item, "base64"));
      }
      return { data: { every_ms: service.frameMs, frames: service.frames.length } };
    case "POST /__test/computer/raw-failure":
      if (typeof body.status !== "number") return { error: "status is required" };
      service.rawFailures.push({ method: String(body.method ?? "GET").toUpperCase(), status: body.status, count: typeof body.count === "number" ? body.count : 1 });
      return { data: { queued: service.rawFailures.length } };
    case "POST /__test/computer/terminal/close": {
      let closed = 0;
      for (const terminal of service.terminals) {
        if (terminal.org === org) {
          terminal.ws.close(1000, "closed by the test");
          closed += 1;
        }
      }
      return { data: { closed } };
    }
    case "GET /__test/computer/recorded":
      return { data: service.recorded };
    default:
      return undefined;
  }
}

// ---- the computer's own origin ------------------------------------------------------------------

const RAW = /^\/api\/v1\/computers\/([^/]+)\/files\/raw$/;
const SCREEN = /^\/api\/v1\/computers\/([^/]+)\/tabs\/([^/]+)\/screen$/;
const TERMINAL = /^\/api\/v1\/computers\/([^/]+)\/terminal$/;

function decoded(segment: string): string | null {
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

function answer(res: ServerResponse, status: number, code: string, message: string, headers: Record<string, string>) {
  res.writeHead(status, { ...headers, "Content-Type": "application/json" });
  res.end(JSON.stringify({ success: false, error: { code, message } }));
}

/** The user of a token and the workspace they are a member of, or the HTTP answer refusing them. */
function admit(store: Store, token: string | null, org: string | null): { user: User } | { status: number; code: string; message: string } {
  if (!token) return { status: 401, code: "UNAUTHORIZED", message: "missing bearer token" };
  const checked = store.checkAccessToken(token);
  if (!("user" in checked)) return { status: 401, code: "UNAUTHORIZED", message: checked.problem === "expired" ? "token expired" : "invalid token" };
  if (org === null) return { status: 404, code: "NOT_FOUND", message: "organization not found" };
  try {
    workspaceOf(store, checked.user, org);
  } catch (error) {
    const failure = error as { status: number; code: string; message: string };
    return { status: failure.status, code: failure.code, message: failure.message };
  }
  return { user: checked.user };
}

async function handleRaw(store: Store, service: ComputerService, req: IncomingMessage, res: ServerResponse, url: URL, cors: Record<string, string>) {
  const match = RAW.exec(url.pathname);
  if (!match) return answer(res, 404, "NOT_FOUND", "route not found", cors);
  if (req.method !== "GET" && req.method !== "PUT") return answer(res, 405, "METHOD_NOT_ALLOWED", "method not allowed", { ...cors, Allow: "GET, PUT" });
  const header = /^Bearer\s+(\S+)$/i.exec(req.headers.authorization ?? "");
  const org = decoded(match[1] ?? "");
  const admitted = admit(store, header?.[1] ?? null, org);
  if (!("user" in admitted)) return answer(res, admitted.status, admitted.code, admitted.message, cors);
  const forced = service.rawFailures.find((failure) => failure.method === req.method && failure.count > 0);
  if (forced) {
    forced.count -= 1;
    return answer(res, forced.status, "INTERNAL_ERROR", "the computer could not do that", cors);
  }
  let full: string;
  try {
    full = service.locate(org!, url.searchParams.get("path"));
  } catch (error) {
    return answer(res, 400, "VALIDATION_ERROR", (error as Error).message, cors);
  }
  if (req.method === "GET") {
    if (!existsSync(full) || !statSync(full).isFile()) return answer(res, 404, "NOT_FOUND", "file not found", cors);
    const content = readFileSync(full);
    res.writeHead(200, { ...cors, "Content-Type": "application/octet-stream", "Content-Length": String(content.length), "X-Content-Type-Options": "nosniff" });
    return res.end(content);
  }
  if (req.headers["content-type"] !== "application/octet-stream") return answer(res, 415, "UNSUPPORTED_MEDIA_TYPE", "uploads are application/octet-stream", cors);
  const bytes = await readUpTo(req, MAX_UPLOAD_BYTES);
  if (!bytes) return answer(res, 413, "FILE_TOO_LARGE", "files can be up to 25 MB", cors);
  if (existsSync(full) && statSync(full).isDirectory()) return answer(res, 409, "ALREADY_EXISTS", "a folder of that name exists", cors);
  const parent = resolve(full, "..");
  if (!existsSync(parent) || !statSync(parent).isDirectory()) return answer(res, 404, "NOT_FOUND", "folder not found", cors);
  writeFileSync(full, bytes, { mode: 0o600 });
  res.writeHead(204, cors);
  return res.end();
}

function refuseUpgrade(socket: Duplex, status: number, reason: string) {
  socket.end(`HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

/** A text message that is a JSON object; null for anything else. */
function jsonMessage(data: unknown, binary: boolean): Record<string, unknown> | null {
  if (binary) return null;
  try {
    const message: unknown = JSON.parse(String(data));
    return typeof message === "object" && message !== null ? (message as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function runScreen(service: ComputerService, ws: WebSocket, org: string, tab: ComputerTab, every: number) {
  let next = 0;
  const timer = setInterval(() => {
    if (ws.bufferedAmount > 4 * 1024 * 1024) return; // a slow page skips frames rather than queueing them
    ws.send(service.frames[next % service.frames.length]!);
    next += 1;
  }, every);
  const connection: ScreenConnection = { ws, org, tab: tab.id, timer };
  service.screens.add(connection);
  ws.send(JSON.stringify({ type: "tab", tab }));
  ws.on("message", (data, binary) => {
    const message = jsonMessage(data, binary);
    if (!message) return;
    service.recorded.push({ socket: "screen", org, tab: tab.id, message });
    const current = service.machine(org).tabs.find((candidate) => candidate.id === tab.id);
    if (!current) return;
    const mine = current.owner === "user";
    if (message.type === "takeover" && !mine) current.controller = "user";
    else if (message.type === "release" && !mine) current.controller = null;
    else if (message.type === "navigate" && typeof message.url === "string") {
      if (!mine && current.controller !== "user") {
        ws.send(JSON.stringify({ type: "error", error: "Take over the tab to use it." }));
        return;
      }
      current.url = message.url;
      current.title = message.url;
    } else return;
    current.last_active = new Date().toISOString();
    service.tellScreens(org, tab.id, { type: "tab", tab: current });
  });
  ws.on("close", () => {
    clearInterval(timer);
    service.screens.delete(connection);
  });
}

/** The terminal's program: echoes what is typed and answers each line in colour. */
function runTerminal(service: ComputerService, ws: WebSocket, org: string) {
  const connection: TerminalConnection = { ws, org, line: "" };
  service.terminals.add(connection);
  ws.send(`\x1b[1mWelcome to your workspace computer.\x1b[0m\r\n${PROMPT}`);
  ws.on("message", (data, binary) => {
    const message = jsonMessage(data, binary);
    if (!message) return;
    service.recorded.push({ socket: "terminal", org, tab: null, message });
    if (message.type !== "input" || typeof message.data !== "string") return;
    let out = "";
    for (const char of message.data) {
      if (char === "\r") {
        const line = connection.line;
        connection.line = "";
        out += `\r\n${line === "" ? "" : `\x1b[33mecho:\x1b[0m ${line}\r\n`}${PROMPT}`;
      } else if (char === "\x7f") {
        if (connection.line !== "") {
          connection.line = Array.from(connection.line).slice(0, -1).join("");
          out += "\b \b";
        }
      } else if (char >= " ") {
        connection.line += char;
        out += char;
      }
    }
    if (out !== "") ws.send(Buffer.from(out, "utf8"));
  });
  ws.on("close", () => service.terminals.delete(connection));
}

/**
 * Starts the computer's origin beside a service on `servicePort`: the port after the file
 * storage's (8082 beside 8080) when the service has a fixed one and it is free, else any port.
 */
export async function startComputerService(store: Store, host: string, servicePort: number, fixedPort: boolean) {
  const service = new ComputerService();
  const origins = allowedOrigins(servicePort);
  const corsFor = (req: IncomingMessage): Record<string, string> => {
    const origin = req.headers.origin;
    return origin && origins.has(origin) ? { "Access-Control-Allow-Origin": origin, Vary: "Origin" } : { Vary: "Origin" };
  };
  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://computer");
    const cors = corsFor(req);
    if (req.method === "OPTIONS") {
      res.writeHead(204, { ...cors, "Access-Control-Allow-Methods": "GET, PUT", "Access-Control-Allow-Headers": "Authorization, Content-Type", "Access-Control-Max-Age": "600" });
      res.end();
      return;
    }
    handleRaw(store, service, req, res, url, cors).catch(() => {
      if (!res.headersSent) answer(res, 500, "INTERNAL_ERROR", "internal error", cors);
      else res.destroy();
    });
  });
  const sockets = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://computer");
    const origin = req.headers.origin;
    // A page of another site may not drive the computer with the user's token.
    if (origin !== undefined && !origins.has(origin)) return refuseUpgrade(socket, 403, "Forbidden");
    const screen = SCREEN.exec(url.pathname);
    const terminal = TERMINAL.exec(url.pathname);
    if (!screen && !terminal) return refuseUpgrade(socket, 404, "Not Found");
    const org = decoded((screen ?? terminal)![1] ?? "");
    const admitted = admit(store, url.searchParams.get("access_token"), org);
    if (!("user" in admitted)) return refuseUpgrade(socket, admitted.status, admitted.code);
    const machine = service.machine(org!);
    if (machine.state !== "running") return refuseUpgrade(socket, 409, "Conflict");
    if (screen) {
      const tabId = decoded(screen[2] ?? "");
      const tab = machine.tabs.find((candidate) => candidate.id === tabId);
      if (!tab) return refuseUpgrade(socket, 404, "Not Found");
      const asked = Number(url.searchParams.get("every"));
      const every = Number.isFinite(asked) && asked > 0 ? Math.min(5000, Math.max(10, asked)) : service.frameMs;
      sockets.handleUpgrade(req, socket, head, (ws) => runScreen(service, ws, org!, tab, every));
    } else {
      sockets.handleUpgrade(req, socket, head, (ws) => runTerminal(service, ws, org!));
    }
  });
  service.origin = await listenBeside(server, host, servicePort, 2, fixedPort);
  services.set(store, service);
  return {
    service,
    close: () =>
      new Promise<void>((done) => {
        services.delete(store);
        service.reset();
        rmSync(service.root, { recursive: true, force: true });
        sockets.close();
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
