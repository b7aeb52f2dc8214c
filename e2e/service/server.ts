// The stand-in's HTTP side: the REST API, the test controls (test mode only), the built page,
// and the chat socket's upgrade path.
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, resolve, sep } from "node:path";
import { contentTypeOf } from "../lib/content-types.ts";
import { checkWorkspaceScope, matchRoute } from "./api.ts";
import { attachChatSocket, chatTestControl, type ChatSocketControls } from "./chat/index.ts";
import { NO_CONTENT, ServiceError, drainBody, readBody, sendData, sendError, sendJson, type Context } from "./http.ts";
import { keepInFile, type DataFile } from "./persist.ts";
import { SIGN_IN_PATH, handleSignInPage } from "./routes-apps.ts";
import { pagesTestControl } from "./routes-pages.ts";
import { usageTestControl } from "./routes-billing.ts";
import { computerTestControl, startComputerService } from "./routes-computer.ts";
import { SLACK_INSTALL_PATH, handleSlackInstallPage, integrationsTestControl } from "./routes-integrations.ts";
import { startFileStorage, type FileStorage } from "./routes-files.ts";
import { resetVoice, startSpeechEndpoint, voiceTestControl } from "./routes-voice.ts";
import { seedStore } from "./seed.ts";
import { Store } from "./store.ts";

export interface ServiceOptions {
  /** 0 picks any free port. */
  port?: number;
  host?: string;
  /** The built page, served with index.html for every route that is not a file. */
  webDist?: string;
  /** Enables the controls under /__test/. */
  testMode?: boolean;
  seed?: boolean;
  /** There is no mail here: for someone trying the program by hand, codes show on standard output. */
  printMail?: boolean;
  /** Keep the whole state in this JSON file (read at start, written after every change). */
  data?: string;
}

export interface RunningService {
  url: string;
  port: number;
  store: Store;
  /** The storage origin beside the API: upload slots, file contents, the requests it answered. */
  storage: FileStorage;
  close(): Promise<void>;
}

interface LoggedRequest {
  method: string;
  path: string;
  query: string;
  status: number;
  authorized: boolean;
  at: string;
}

interface RouteRule {
  method?: string;
  /** A path below /api/v1 or a prefix of one ending in "*". */
  path: string;
  delay_ms: number;
  drop: boolean;
  /** Answer with this error instead of the route's own answer. */
  fail?: { status: number; code: string; message: string };
  /** How many more calls the rule applies to; null means until reset. */
  remaining: number | null;
}

/** What the test controls have asked for; all of it ends with a reset. */
class Controls {
  unauthorizedLeft = 0;
  rejectRefreshLeft = 0;
  html502Left = 0;
  html502Path: string | null = null;
  rules: RouteRule[] = [];
  log: LoggedRequest[] = [];

  reset(): void {
    this.unauthorizedLeft = 0;
    this.rejectRefreshLeft = 0;
    this.html502Left = 0;
    this.html502Path = null;
    this.rules = [];
    this.log = [];
  }

  ruleFor(method: string, path: string): RouteRule | undefined {
    const rule = this.rules.find(
      (candidate) =>
        (!candidate.method || candidate.method === method) &&
        (candidate.path.endsWith("*") ? path.startsWith(candidate.path.slice(0, -1)) : candidate.path === path),
    );
    if (!rule) return undefined;
    if (rule.remaining !== null) {
      rule.remaining -= 1;
      if (rule.remaining <= 0) this.rules.splice(this.rules.indexOf(rule), 1);
    }
    return rule;
  }
}

function serveStatic(root: string, pathname: string, res: ServerResponse): void {
  let decoded: string;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    res.writeHead(400).end();
    return;
  }
  const candidate = normalize(join(root, decoded));
  const inside = candidate === root || candidate.startsWith(root + sep);
  let file = inside && existsSync(candidate) && statSync(candidate).isFile() ? candidate : null;
  // Routes of the page are not files: they all get the page itself. Missing files with an
  // extension (a stale asset) are a plain 404.
  if (!file && inside && extname(decoded) === "") file = join(root, "index.html");
  if (!file || !existsSync(file)) {
    res.writeHead(404, { "Content-Type": "text/plain" }).end("Not found");
    return;
  }
  res.writeHead(200, {
    "Content-Type": contentTypeOf(file),
    "Cache-Control": file.includes(`${sep}assets${sep}`) ? "public, max-age=31536000, immutable" : "no-cache",
  });
  createReadStream(file).pipe(res);
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

function bearer(req: IncomingMessage): string | null {
  const header = req.headers.authorization ?? "";
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  return match?.[1] ?? null;
}

export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  const store = new Store();
  const seeded = options.seed ?? false;
  // With a data file the seed only fills a state that does not exist yet.
  let dataFile: DataFile | null = null;
  if (options.data) dataFile = keepInFile(store, resolve(options.data), () => seeded && seedStore(store));
  else if (seeded) seedStore(store);
  if (options.printMail) {
    store.on("mail_sent", (sent) => console.log(`vesko service: mail to ${sent.email}: your ${sent.purpose} code is ${sent.code}`));
  }
  const controls = new Controls();
  const testMode = options.testMode ?? false;
  const webRoot = options.webDist ? resolve(options.webDist) : null;
  let chat: ChatSocketControls | null = null;
  let computer: Awaited<ReturnType<typeof startComputerService>> | null = null;

  async function handleTest(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    const body = req.method === "POST" ? await readBody(req) : {};
    const count = (value: unknown, fallback = 1) =>
      typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : fallback;
    switch (`${req.method} ${url.pathname}`) {
      case "GET /__test/code": {
        const email = (url.searchParams.get("email") ?? "").trim().toLowerCase();
        const sent = store.outbox.get(email);
        if (!sent) throw new ServiceError(404, "NOT_FOUND", "no code was sent to this address");
        return sendData(res, sent);
      }
      case "POST /__test/token-lifetime": {
        if (body.access_seconds !== undefined) store.accessTokenSeconds = count(body.access_seconds, store.accessTokenSeconds);
        if (body.refresh_seconds !== undefined) store.refreshTokenSeconds = count(body.refresh_seconds, store.refreshTokenSeconds);
        if (body.code_seconds !== undefined) store.codeSeconds = count(body.code_seconds, store.codeSeconds);
        if (body.long_turn_seconds !== undefined) store.longTurnSeconds = count(body.long_turn_seconds, store.longTurnSeconds);
        if (body.approval_seconds !== undefined) store.approvalSeconds = count(body.approval_seconds, store.approvalSeconds);
        return sendData(res, {
          access_seconds: store.accessTokenSeconds,
          refresh_seconds: store.refreshTokenSeconds,
          code_seconds: store.codeSeconds,
          long_turn_seconds: store.longTurnSeconds,
          approval_seconds: store.approvalSeconds,
        });
      }
      case "POST /__test/unauthorized":
        controls.unauthorizedLeft = count(body.count);
        return sendData(res, { count: controls.unauthorizedLeft });
      case "POST /__test/reject-refresh":
        controls.rejectRefreshLeft = count(body.count);
        return sendData(res, { count: controls.rejectRefreshLeft });
      case "POST /__test/html-502":
        controls.html502Left = count(body.count);
        controls.html502Path = typeof body.path === "string" ? body.path : null;
        return sendData(res, { count: controls.html502Left });
      case "POST /__test/route": {
        if (typeof body.path !== "string" || body.path === "") throw new ServiceError(400, "INVALID_REQUEST_BODY", "path is required");
        const rule: RouteRule = {
          path: body.path,
          delay_ms: count(body.delay_ms, 0),
          drop: body.drop === true,
          remaining: body.count === undefined ? null : count(body.count),
        };
        if (typeof body.method === "string") rule.method = body.method.toUpperCase();
        if (body.fail !== undefined) {
          const fail = body.fail as Record<string, unknown> | null;
          const status = fail?.status;
          if (typeof status !== "number" || !Number.isInteger(status) || status < 400 || status > 599 || typeof fail?.code !== "string") {
            throw new ServiceError(400, "VALIDATION_ERROR", "fail needs an error status (400 to 599) and a code");
          }
          rule.fail = { status, code: fail.code, message: typeof fail.message === "string" ? fail.message : "refused" };
        }
        controls.rules.push(rule);
        return sendData(res, rule);
      }
      case "POST /__test/voice": {
        const answer = voiceTestControl(store, body);
        if ("error" in answer) throw new ServiceError(400, "VALIDATION_ERROR", answer.error);
        return sendData(res, answer);
      }
      case "POST /__test/usage": {
        const answer = usageTestControl(store, body);
        if ("error" in answer) throw new ServiceError(400, "VALIDATION_ERROR", answer.error);
        return sendData(res, answer);
      }
      case "GET /__test/requests":
        return sendData(res, controls.log);
      case "POST /__test/reset":
        chat?.reset();
        computer?.service.reset();
        resetVoice(store);
        store.reset();
        if (seeded) seedStore(store);
        controls.reset();
        store.changed();
        return sendData(res, { reset: true });
      default: {
        const answer = chat && url.pathname.startsWith("/__test/chat/")
          ? chatTestControl(chat, req.method ?? "GET", url.pathname, body)
          : (integrationsTestControl(store, req.method ?? "GET", url.pathname, body) ?? pagesTestControl(store, req.method ?? "GET", url.pathname, body) ?? computerTestControl(store, req.method ?? "GET", url.pathname, body));
        if (!answer) throw new ServiceError(404, "NOT_FOUND", "no such test control");
        if ("error" in answer) throw new ServiceError(400, "VALIDATION_ERROR", answer.error);
        return sendData(res, answer.data);
      }
    }
  }

  async function handleApi(req: IncomingMessage, res: ServerResponse, url: URL): Promise<number> {
    const method = req.method ?? "GET";
    const path = url.pathname.slice("/api/v1".length) || "/";
    const rule = controls.ruleFor(method, path);
    if (rule?.delay_ms) await sleep(rule.delay_ms);
    if (rule?.drop) {
      req.socket.destroy();
      return 0;
    }
    if (rule?.fail) throw new ServiceError(rule.fail.status, rule.fail.code, rule.fail.message);
    if (controls.html502Left > 0 && (!controls.html502Path || path.startsWith(controls.html502Path))) {
      controls.html502Left -= 1;
      res.writeHead(502, { "Content-Type": "text/html" }).end("<html><body><h1>502 Bad Gateway</h1></body></html>");
      return 502;
    }

    const { match, pathKnown } = matchRoute(method, path);
    if (!match) {
      throw pathKnown
        ? new ServiceError(405, "METHOD_NOT_ALLOWED", "method not allowed")
        : new ServiceError(404, "NOT_FOUND", "route not found");
    }
    // The login is checked before the body is read: a caller without one learns nothing more.
    let user: Context["user"] | undefined;
    if (match.route.access === "user") {
      const token = bearer(req);
      if (!token) throw new ServiceError(401, "UNAUTHORIZED", "missing bearer token");
      if (controls.unauthorizedLeft > 0) {
        controls.unauthorizedLeft -= 1;
        throw new ServiceError(401, "UNAUTHORIZED", "token expired");
      }
      const checked = store.checkAccessToken(token);
      if (!("user" in checked)) {
        throw new ServiceError(401, "UNAUTHORIZED", checked.problem === "expired" ? "token expired" : "invalid token");
      }
      user = checked.user;
    }
    const body = method === "GET" || method === "HEAD" ? {} : await readBody(req);

    if (match.route.pattern === "/auth/refresh" && controls.rejectRefreshLeft > 0) {
      controls.rejectRefreshLeft -= 1;
      throw new ServiceError(401, "INVALID_REFRESH_TOKEN", "invalid or expired refresh token");
    }

    const ctx = { store, method, path, params: match.params, query: url.searchParams, body } as Context;
    if (user) {
      ctx.user = user;
      checkWorkspaceScope(ctx);
    }
    const result = await match.route.handle(ctx);
    // A change is on the disk before it is answered, so what a caller was told survives a crash.
    if (method !== "GET" && method !== "HEAD") {
      store.changed();
      dataFile?.flush();
    }
    if (result === NO_CONTENT) {
      res.writeHead(204).end();
      return 204;
    }
    sendData(res, result);
    return 200;
  }

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://localhost");
    const isApi = url.pathname === "/api/v1" || url.pathname.startsWith("/api/v1/");
    let status = 500;
    try {
      if (testMode && url.pathname.startsWith("/__test/")) {
        await handleTest(req, res, url);
        return;
      }
      if (isApi) {
        status = await handleApi(req, res, url);
        return;
      }
      if (url.pathname.startsWith(SIGN_IN_PATH)) {
        status = await handleSignInPage(store, req, res, url);
        return;
      }
      if (url.pathname.startsWith(SLACK_INSTALL_PATH)) {
        status = await handleSlackInstallPage(store, req, res, url);
        return;
      }
      if (webRoot && (req.method === "GET" || req.method === "HEAD")) {
        serveStatic(webRoot, url.pathname, res);
        status = res.statusCode;
        return;
      }
      status = 404;
      res.writeHead(404, { "Content-Type": "text/plain" }).end("Not found");
    } catch (error) {
      const failure =
        error instanceof ServiceError ? error : new ServiceError(500, "INTERNAL_ERROR", "internal error");
      if (!(error instanceof ServiceError)) console.error(error);
      status = failure.status;
      await drainBody(req);
      if (!res.headersSent) sendError(res, failure);
      else res.end();
    } finally {
      // Whatever a call may have changed is kept (a data file is written again).
      if (isApi && req.method !== "GET" && req.method !== "HEAD") store.changed();
      if (isApi) {
        controls.log.push({
          method: req.method ?? "GET",
          path: url.pathname,
          query: url.search,
          status,
          authorized: bearer(req) !== null,
          at: new Date().toISOString(),
        });
      }
    }
  }

  const listener = (req: IncomingMessage, res: ServerResponse) => {
    handle(req, res).catch((error: unknown) => {
      console.error(error);
      if (!res.headersSent) sendJson(res, 500, { success: false, error: { code: "INTERNAL_ERROR", message: "internal error" } });
    });
  };

  const host = options.host ?? "127.0.0.1";
  const servers: Server[] = [];
  const listen = (server: Server, address: string, port: number) =>
    new Promise<number>((done, failed) => {
      server.once("error", failed);
      server.listen(port, address, () => {
        server.off("error", failed);
        done((server.address() as AddressInfo).port);
      });
    });

  const main = createServer(listener);
  // One chat service per store: the loop-back servers below share its threads and controls.
  chat = attachChatSocket(main, store);
  const port = await listen(main, host, options.port ?? 8080);
  servers.push(main);
  // "localhost" may resolve to ::1 first; answer there too when serving the loop-back address.
  if (host === "127.0.0.1") {
    const v6 = createServer(listener);
    try {
      await listen(v6, "::1", port);
      attachChatSocket(v6, store);
      servers.push(v6);
    } catch {
      // No IPv6 loop-back here: 127.0.0.1 alone serves.
    }
  }

  // Uploads and downloads go to a storage origin of their own, as with the real service.
  const files = await startFileStorage(store, host, port, (options.port ?? 8080) !== 0);
  // The workspace computer answers on an origin of its own too, named by its status.
  computer = await startComputerService(store, host, port, (options.port ?? 8080) !== 0);
  // Speech-to-text lives outside the service too: the session hands out its address.
  const speech = await startSpeechEndpoint(store, host);

  const url = `http://${host.includes(":") ? `[${host}]` : host}:${port}`;
  store.serviceUrl = url;
  return {
    url,
    port,
    store,
    storage: files.storage,
    close: async () => {
      chat?.close();
      dataFile?.close();
      await files.close();
      await computer?.close();
      await speech.close();
      await Promise.all(
        servers.map(
          (server) =>
            new Promise<void>((done) => {
              server.closeAllConnections();
              server.close(() => done());
            }),
        ),
      );
    },
  };
}
