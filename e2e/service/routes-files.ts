// The direct-upload road of chat attachments and their download addresses. The API hands out an
// upload slot whose address lies on a storage origin of its own (a second server, as real
// upload storage is), the page PUTs the bytes there, and the completion call checks that what
// arrived is what was started (size and type) before the file joins the chat. Downloads go
// through short-lived addresses on the same storage origin.
import { randomUUID } from "node:crypto";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { agentOf, type Route } from "./access.ts";
import { fail, integer, oneOf, text, type Context } from "./http.ts";
import { fileRecord, ownFile } from "./routes-chat.ts";
import { seededContent } from "./seed.ts";
import type { ChatFileRecord, Store } from "./store.ts";

export const MAX_UPLOAD_BYTES = 26_214_400;
const SLOT_LIFETIME_MS = 15 * 60 * 1000;
const LINK_LIFETIME_MS = 5 * 60 * 1000;

interface Slot {
  fileId: string;
  userId: string;
  agentId: string;
  name: string;
  mime: string;
  size: number;
  expiresAt: number;
  received: Buffer | null;
  receivedType: string | null;
}

interface Link {
  fileId: string;
  disposition: "inline" | "attachment";
  expiresAt: number;
}

/** One request the storage origin answered, for the tests: its method, area, Origin and status. */
export interface StorageRequest {
  method: string;
  area: string;
  origin: string | null;
  status: number;
}

/** What the storage origin holds for one store: open slots, file contents and download links. */
export class FileStorage {
  origin = "";
  readonly slots = new Map<string, Slot>();
  readonly contents = new Map<string, Buffer>();
  readonly links = new Map<string, Link>();
  readonly requests: StorageRequest[] = [];

  contentOf(store: Store, fileId: string): Buffer | undefined {
    const own = this.contents.get(fileId);
    if (own) return own;
    // A seeded file's link answers like any other while its record is there, and so does a
    // file a bot made in a scripted turn (its bytes are kept with the store's state).
    if (!store.files.has(fileId)) return undefined;
    const made = store.fileContents.get(fileId);
    return made !== undefined ? Buffer.from(made, "base64") : seededContent(fileId);
  }
}

const storages = new WeakMap<Store, FileStorage>();

function storageOf(store: Store): FileStorage {
  const storage = storages.get(store);
  if (!storage) return fail(503, "SERVICE_UNAVAILABLE", "file storage is not available");
  return storage;
}

function startUpload({ store, user, body }: Context) {
  const agent = agentOf(store, user, text(body, "agent_id"));
  const name = text(body, "name", { max: 255 });
  const mime = typeof body.mime === "string" ? body.mime.trim() : fail(400, "INVALID_REQUEST_BODY", "mime is required");
  if (mime.length > 255) fail(400, "VALIDATION_ERROR", "mime must be at most 255 characters");
  const size = integer(body.size, "size", 0, Number.MAX_SAFE_INTEGER);
  if (size === 0) fail(400, "FILE_EMPTY", "the file is empty");
  if (size > MAX_UPLOAD_BYTES) fail(413, "FILE_TOO_LARGE", "files can be up to 25 MB");
  const storage = storageOf(store);
  const token = randomUUID();
  const fileId = `file-${randomUUID()}`;
  storage.slots.set(token, { fileId, userId: user.id, agentId: agent.id, name, mime, size, expiresAt: Date.now() + SLOT_LIFETIME_MS, received: null, receivedType: null });
  // The type is part of what the slot allows: a PUT with another Content-Type is refused.
  const headers: Record<string, string> = mime === "" ? {} : { "Content-Type": mime };
  return { upload_url: `${storage.origin}/uploads/${token}`, headers, file: { id: fileId } };
}

function completeUpload({ store, user, params }: Context) {
  const storage = storageOf(store);
  const found = [...storage.slots.entries()].find(([, slot]) => slot.fileId === params.file && slot.userId === user.id);
  if (!found) return fail(404, "NOT_FOUND", "file not found");
  const [token, slot] = found;
  const agent = store.agents.get(slot.agentId);
  if (!agent || !store.accessTo(user, agent)) return fail(404, "NOT_FOUND", "file not found");
  if (!slot.received) return fail(409, "FILE_NOT_UPLOADED", "the file has not been uploaded yet");
  if (slot.received.length !== slot.size || (slot.receivedType ?? "") !== slot.mime) {
    storage.slots.delete(token);
    return fail(400, "FILE_UPLOAD_MISMATCH", "the uploaded file does not match the upload that was started");
  }
  storage.slots.delete(token);
  const record: ChatFileRecord = {
    id: slot.fileId,
    agent_id: slot.agentId,
    user_id: user.id,
    name: slot.name,
    mime: slot.mime,
    size: slot.size,
    source: "user",
    expired: false,
    created_at: new Date().toISOString(),
  };
  storage.contents.set(record.id, slot.received);
  store.files.set(record.id, record);
  return fileRecord(record);
}

function fileLink({ store, user, params, query }: Context) {
  const file = ownFile(store, user, params.file ?? "");
  const disposition = oneOf({ disposition: query.get("disposition") ?? "attachment" }, "disposition", ["inline", "attachment"] as const);
  const storage = storageOf(store);
  if (file.expired || !storage.contentOf(store, file.id)) return fail(404, "FILE_EXPIRED", "this file is no longer available");
  const token = randomUUID();
  storage.links.set(token, { fileId: file.id, disposition, expiresAt: Date.now() + LINK_LIFETIME_MS });
  return { url: `${storage.origin}/downloads/${token}` };
}

export const UPLOAD_ROUTES: Route[] = [
  { method: "POST", pattern: "/chat/files", access: "user", handle: startUpload },
  { method: "POST", pattern: "/chat/files/:file/complete", access: "user", handle: completeUpload },
  { method: "GET", pattern: "/chat/files/:file/url", access: "user", handle: fileLink },
];

// ---- the storage origin -----------------------------------------------------------------------

function plain(res: ServerResponse, status: number, message: string, headers: Record<string, string> = {}) {
  res.writeHead(status, { ...headers, "Content-Type": "text/plain; charset=utf-8" });
  res.end(message);
}

/** Reads at most `limit` bytes; null when the body is longer (the rest is dropped). */
export function readUpTo(req: IncomingMessage, limit: number): Promise<Buffer | null> {
  return new Promise((done, failed) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size <= limit) chunks.push(chunk);
    });
    req.on("end", () => done(size <= limit ? Buffer.concat(chunks) : null));
    req.on("error", failed);
  });
}

function contentDisposition(disposition: string, name: string): string {
  const fallback = name.replace(/[^\x20-\x7e]|["\\]/g, "_");
  return `${disposition}; filename="${fallback}"; filename*=UTF-8''${encodeURIComponent(name)}`;
}

/**
 * The page's origins that may PUT and fetch here: the stand-in's own, the development server,
 * and the desktop program's asset scheme.
 */
export function allowedOrigins(servicePort: number): Set<string> {
  return new Set([
    `http://localhost:${servicePort}`,
    `http://127.0.0.1:${servicePort}`,
    `http://[::1]:${servicePort}`,
    "http://localhost:1420",
    "app://localhost",
  ]);
}

async function handleStorage(store: Store, storage: FileStorage, origins: Set<string>, req: IncomingMessage, res: ServerResponse) {
  const url = new URL(req.url ?? "/", "http://storage");
  const origin = req.headers.origin;
  const cors: Record<string, string> =
    origin && origins.has(origin) ? { "Access-Control-Allow-Origin": origin, Vary: "Origin" } : { Vary: "Origin" };
  const [, area = "", token = "", extra] = url.pathname.split("/");
  res.on("finish", () => storage.requests.push({ method: req.method ?? "GET", area, origin: origin ?? null, status: res.statusCode }));
  if (extra !== undefined || (area !== "uploads" && area !== "downloads")) return plain(res, 404, "not found", cors);

  if (req.method === "OPTIONS") {
    res.writeHead(204, { ...cors, "Access-Control-Allow-Methods": "PUT, GET", "Access-Control-Allow-Headers": "Content-Type", "Access-Control-Max-Age": "600" });
    return res.end();
  }
  if (area === "uploads") {
    if (req.method !== "PUT") return plain(res, 405, "method not allowed", { ...cors, Allow: "PUT" });
    const slot = storage.slots.get(token);
    if (!slot || slot.expiresAt < Date.now()) return plain(res, 403, "this upload address is not valid", cors);
    const type = req.headers["content-type"] ?? "";
    if (slot.mime !== "" && type !== slot.mime) return plain(res, 403, "the Content-Type is not the one this upload allows", cors);
    const bytes = await readUpTo(req, slot.size);
    if (!bytes) return plain(res, 413, "the upload is larger than was started", cors);
    slot.received = bytes;
    slot.receivedType = type;
    return plain(res, 200, "", cors);
  }
  if (req.method !== "GET" && req.method !== "HEAD") return plain(res, 405, "method not allowed", { ...cors, Allow: "GET" });
  const link = storage.links.get(token);
  const file = link ? store.files.get(link.fileId) : undefined;
  const content = file ? storage.contentOf(store, file.id) : undefined;
  if (!link || link.expiresAt < Date.now() || !file || !content) return plain(res, 403, "this download address is not valid", cors);
  res.writeHead(200, {
    ...cors,
    "Content-Type": file.mime || "application/octet-stream",
    "Content-Length": String(content.length),
    "Content-Disposition": contentDisposition(link.disposition, file.name),
    "X-Content-Type-Options": "nosniff",
    // Shown inline, a file is inert: no scripts, no plug-ins, its own empty origin.
    "Content-Security-Policy": "default-src 'none'; img-src 'self'; media-src 'self'; style-src 'unsafe-inline'; sandbox",
    "Cache-Control": "private, max-age=300",
  });
  res.end(req.method === "HEAD" ? undefined : content);
}

/**
 * Listens `offset` ports after the service's when it has a fixed port and that one is free,
 * else on any free port; answers the origin it listens on.
 */
export async function listenBeside(server: Server, host: string, servicePort: number, offset: number, fixedPort: boolean): Promise<string> {
  const listen = (port: number) =>
    new Promise<number>((done, failed) => {
      server.once("error", failed);
      server.listen(port, host, () => {
        server.off("error", failed);
        done((server.address() as AddressInfo).port);
      });
    });
  const port = fixedPort ? await listen(servicePort + offset).catch(() => listen(0)) : await listen(0);
  return `http://${host.includes(":") ? `[${host}]` : host}:${port}`;
}

/**
 * Starts the storage origin beside a service listening on `servicePort`: on the next port when
 * the service has a fixed one (8081 beside 8080) and that port is free, else on any free port.
 */
export async function startFileStorage(store: Store, host: string, servicePort: number, fixedPort: boolean) {
  const storage = new FileStorage();
  const origins = allowedOrigins(servicePort);
  const server: Server = createServer((req, res) => {
    handleStorage(store, storage, origins, req, res).catch(() => {
      if (!res.headersSent) plain(res, 500, "storage failed");
      else res.destroy();
    });
  });
  // The next port when it is free, else any free one: the page learns the address from each slot.
  storage.origin = await listenBeside(server, host, servicePort, 1, fixedPort);
  storages.set(store, storage);
  return {
    storage,
    close: () =>
      new Promise<void>((done) => {
        storages.delete(store);
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
